#pragma once
// Standard Base64 (alphabet A-Z a-z 0-9 + /) with "=" padding.
//
// Decoding is strict so that one byte sequence has exactly one accepted text: the length is
// a multiple of four, "=" appears only as the last one or two characters, the unused low
// bits of the last data character are zero, and no white space or other character passes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::text {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// The decoded bytes, or "BASE64_INVALID" (detail: the offset of the offending character, or
// "length" when the length is not a multiple of four).
Result<std::string> base64_decode(std::string_view text);

}  // namespace vkr::text
