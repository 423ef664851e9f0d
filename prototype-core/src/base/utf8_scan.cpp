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
