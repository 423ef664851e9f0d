#pragma once
// Two small closed operations on OCR-read values: the digit-glyph repair applied before a
// number is read from OCR text, and the filter that picks the owner audio power time-out
// signature out of a list of recognition matches.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::dorer {

inline constexpr std::string_view kOwnerAudioTimeoutSignatureId = "SIG-OWNER-AUDIO-POWER-TIMEOUT";

// "I", "l" and "|" become "1"; "O" and "o" become "0"; every other character stays.
std::string normalize_digit_glyphs(std::string_view text);

// A copy of the next value at or after `position` that is an object whose "signature_id"
// is exactly the owner audio time-out id, with `position` moved past it; none when no
// further value qualifies (then `position` is the end of the list).
std::optional<json::Value> find_owner_audio_timeout_signature(std::span<const json::Value> values,
                                                              size_t& position);

}  // namespace vkr::dorer
