#pragma once
// The byte order of object keys, as the canonical text has it. Keys are short and compared
// on every object read, built and searched, so the comparison is inline and takes eight
// bytes at a time rather than calling into the library for each pair.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vkr::json {

// Negative, zero or positive as `a` sorts before, with or after `b` (unsigned bytes, a
// prefix first).
inline int compare_keys(std::string_view a, std::string_view b) noexcept {
    const std::size_t common = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= common; i += 8) {
        std::uint64_t x;
        std::uint64_t y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) {
            if constexpr (std::endian::native == std::endian::little) {
                x = std::byteswap(x);
                y = std::byteswap(y);
            }
            return x < y ? -1 : 1;
        }
    }
    for (; i < common; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

inline bool key_before(std::string_view a, std::string_view b) noexcept { return compare_keys(a, b) < 0; }

}  // namespace vkr::json
