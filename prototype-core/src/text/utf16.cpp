/*
 * Turns UTF-16 bytes into UTF-8 in a single pass. Each step reads one code unit in the given byte
 * order, joins it with the next one when it opens a surrogate pair, and passes the resulting
 * scalar to encode_utf8. The first unpaired surrogate ends the pass with an error, and the output
 * built so far is dropped.
 */
#include "text/utf16.h"

#include <cstdint>

#include "text/utf8.h"

namespace vkr::text {
namespace {

std::uint16_t unit_at(std::string_view bytes, size_t offset, ByteOrder order) {
    const auto first = static_cast<std::uint8_t>(bytes[offset]);
    const auto second = static_cast<std::uint8_t>(bytes[offset + 1]);
    return order == ByteOrder::LittleEndian ? static_cast<std::uint16_t>(first | (second << 8))
                                            : static_cast<std::uint16_t>((first << 8) | second);
}

bool is_high_surrogate(std::uint16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(std::uint16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::unexpected<Error> unpaired_at(size_t offset) { return fail("INVALID_UTF16", std::to_string(offset)); }

}  // namespace

Result<std::string> utf16_to_utf8(std::string_view bytes, ByteOrder order) {
    // An even size lets unit_at read offset + 1 unchecked, here and for the second half of a pair.
    if (bytes.size() % 2 != 0) return fail("INVALID_UTF16", "length");
    std::string out;
    // Every code unit becomes at most three UTF-8 bytes (a pair of four bytes is two units).
    out.reserve(bytes.size() / 2 * 3);
    for (size_t offset = 0; offset < bytes.size(); offset += 2) {
        const std::uint16_t unit = unit_at(bytes, offset, order);
        char32_t scalar = unit;
        if (is_low_surrogate(unit)) return unpaired_at(offset);
        if (is_high_surrogate(unit)) {
            if (offset + 2 >= bytes.size()) return unpaired_at(offset);
            const std::uint16_t low = unit_at(bytes, offset + 2, order);
            if (!is_low_surrogate(low)) return unpaired_at(offset);
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            scalar = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
            offset += 2;
        }
        encode_utf8(scalar, out);
    }
    return out;
}

}  // namespace vkr::text
