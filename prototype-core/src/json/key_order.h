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

// The first eight bytes of a key as one big-endian number, zero after a shorter key's end.
// Two keys whose prefixes differ sort as their prefixes do (a key that ends early has a zero
// where the other has a byte, or the same byte zero); only equal prefixes need compare_keys.
// No byte outside the key is read.
inline std::uint64_t key_prefix(std::string_view key) noexcept {
    const auto* bytes = reinterpret_cast<const unsigned char*>(key.data());
    const std::size_t size = key.size();
    const auto big_endian = [](auto word) {
        if constexpr (std::endian::native == std::endian::little) return std::byteswap(word);
        return word;
    };
    if (size >= 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        return big_endian(word);
    }
    if (size >= 4) {
        // Two four-byte loads that overlap in the middle; the bytes they share agree.
        std::uint32_t head;
        std::uint32_t tail;
        std::memcpy(&head, bytes, 4);
        std::memcpy(&tail, bytes + size - 4, 4);
        return (std::uint64_t{big_endian(head)} << 32) | (std::uint64_t{big_endian(tail)} << (64 - 8 * size));
    }
    if (size == 0) return 0;
    const std::size_t middle = size / 2;
    return (std::uint64_t{bytes[0]} << 56) | (std::uint64_t{bytes[middle]} << (56 - 8 * middle)) |
           (std::uint64_t{bytes[size - 1]} << (56 - 8 * (size - 1)));
}

}  // namespace vkr::json
