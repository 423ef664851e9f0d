#pragma once
// The UTF-8 scanning core shared by every module: the lowest module checks text files with
// it and the text module builds its iteration and lossy decoding on it, so there is one
// definition of well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vkr::utf8_scan {

inline constexpr char32_t kReplacement = 0xFFFD;

inline std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

inline bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// Skips a run of ASCII eight bytes at a time from `i`; returns the first non-ASCII offset.
std::size_t skip_ascii(std::string_view s, std::size_t i);

struct Decoded {
    char32_t value;
    std::size_t length;  // of the sequence, or of the maximal invalid subpart
    bool valid;
};

// Decodes the sequence at `i` (i < size).
Decoded decode_at(std::string_view s, std::size_t i);

// The offset of the first byte that does not belong to well-formed UTF-8, if any.
std::optional<std::size_t> first_invalid_offset(std::string_view bytes);

}  // namespace vkr::utf8_scan
