#include "base/utf8_scan.h"

#include <cstring>

namespace vkr::utf8_scan {
namespace {
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

}  // namespace

// Skips a run of ASCII eight bytes at a time; most report text is ASCII, and checking it a
// byte at a time dominated validation of large texts.
std::size_t skip_ascii(std::string_view s, std::size_t i) {
    while (i + 8 <= s.size()) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + i, 8);
        if (word & kHighBits) break;
        i += 8;
    }
    while (i < s.size() && byte_at(s, i) < 0x80) ++i;
    return i;
}

// Decodes the sequence at `i` (i < size). The second byte's range is narrowed for the lead
// bytes that would otherwise admit overlongs (E0, F0), surrogates (ED) or values above
// U+10FFFF (F4), so a sequence is rejected at the first byte that cannot belong to it and
// the bytes before that form the maximal subpart.
Decoded decode_at(std::string_view s, std::size_t i) {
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

std::optional<std::size_t> first_invalid_offset(std::string_view bytes) {
    std::size_t i = 0;
    while (true) {
        i = skip_ascii(bytes, i);
        if (i >= bytes.size()) return std::nullopt;
        const Decoded d = decode_at(bytes, i);
        if (!d.valid) return i;
        i += d.length;
    }
}

}  // namespace vkr::utf8_scan
