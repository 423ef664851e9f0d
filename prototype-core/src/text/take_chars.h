#pragma once
// Bounding a text by characters before it is stored or reported (case sync, signature
// recognition and knowledge packs all bound their texts this way).
#include <cstddef>
#include <string>
#include <string_view>

namespace vkr::text {

// The first `limit` characters (Unicode scalar values, never bytes) of `text`, or all of it
// when it is shorter; nothing is changed, escaped or dropped.
std::string take_chars(std::string_view text, std::size_t limit);

}  // namespace vkr::text
