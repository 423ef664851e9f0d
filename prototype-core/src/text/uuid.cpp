/*
 * Builds version-4 UUID texts from 16 random bytes and checks the shape of any UUID text.
 * new_uuid_v4 passes the OpenSSL source to new_uuid_v4_from, which formats the bytes only after
 * the source reports success.
 */
#include "text/uuid.h"

#include <openssl/rand.h>

#include <climits>

namespace vkr::text {
namespace {

constexpr size_t kUuidTextLength = 36;

constexpr bool is_hyphen_position(size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

constexpr bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool fill_from_system_random(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int length, so a larger size would not survive the cast below.
    if (out.size() > static_cast<size_t>(INT_MAX)) return false;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::string format_uuid_v4(const std::array<std::uint8_t, 16>& random_bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::array<std::uint8_t, 16> bytes = random_bytes;
    // Only the high nibble is replaced: 0xFF becomes 0x4F. In byte 8 the top two bits are, so 0xFF
    // becomes 0xBF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    out.reserve(kUuidTextLength);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Two digits per byte put these hyphens at text offsets 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(kHex[bytes[i] >> 4]);
        out.push_back(kHex[bytes[i] & 0x0F]);
    }
    return out;
}

Result<std::string> new_uuid_v4_from(RandomFill fill) {
    std::array<std::uint8_t, 16> bytes{};
    if (fill == nullptr || !fill(bytes)) return fail("RANDOM_UNAVAILABLE");
    return format_uuid_v4(bytes);
}

Result<std::string> new_uuid_v4() { return new_uuid_v4_from(&fill_from_system_random); }

bool is_uuid_text(std::string_view text) {
    if (text.size() != kUuidTextLength) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_hyphen_position(i) ? text[i] != '-' : !is_hex_digit(text[i])) return false;
    }
    return true;
}

}  // namespace vkr::text
