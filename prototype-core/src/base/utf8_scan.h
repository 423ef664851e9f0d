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

// Decodes the sequence at `i` (i < size). Inline: the JSON reader calls it for every
// non-ASCII character of a string. The second byte's range is narrowed for the lead
// bytes that would otherwise admit overlongs (E0, F0), surrogates (ED) or values above
// U+10FFFF (F4), so a sequence is rejected at the first byte that cannot belong to it and
// the bytes before that form the maximal subpart.
inline Decoded decode_at(std::string_view s, std::size_t i) {
    const std::uint8_t lead = byte_at(s, i);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t needed;
    char32_t value;
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return {kReplacement, 1, false};
    }
    std::size_t length = 1;
    for (std::size_t k = 0; k < needed; ++k) {
        if (i + length >= s.size()) return {kReplacement, length, false};
        const std::uint8_t b = byte_at(s, i + length);
        if (b < low || b > high) return {kReplacement, length, false};
        low = 0x80;
        high = 0xBF;
        value = (value << 6) | (b & 0x3F);
        ++length;
    }
    return {value, length, true};
}

// The offset of the first byte that does not belong to well-formed UTF-8, if any.
std::optional<std::size_t> first_invalid_offset(std::string_view bytes);

}  // namespace vkr::utf8_scan
