#pragma once
// Small text helpers shared by the panic-family classifier, the rule matcher and the
// watchdog reader. All of them take valid UTF-8 and return views into their input, except
// `evidence_excerpt`, which returns a copy that outlives the text it was cut from.
#include <cstddef>
#include <string>
#include <string_view>

namespace vkr::dorer {

// The leading part of a panic text before its first trailing section (debugger message,
// last started kext, backtrace, kext lists). The markers are compared byte for byte, so a
// caller that wants any capitalisation hands in a lower-cased text.
std::string_view dorer_headline(std::string_view text);

// The hit [start, end) with 25 characters before it and 24 after it, clipped at the ends of
// the text. Offsets must be character boundaries; nothing is added or trimmed.
std::string evidence_excerpt(std::string_view text, size_t start, size_t end);

// The text after its leading run of White_Space characters, commas and semicolons.
std::string_view trim_start_separators(std::string_view text);

// The text after its leading White_Space characters.
std::string_view str_trim_start(std::string_view text);

}  // namespace vkr::dorer
