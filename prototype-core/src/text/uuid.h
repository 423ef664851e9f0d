#pragma once
// Random version-4 UUID texts and the check for any UUID text.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::text {

// 36 lower-case characters, 8-4-4-4-12, from the operating system's CSPRNG (through
// OpenSSL). "RANDOM_UNAVAILABLE" when no random bytes can be had; never a weaker fallback.
Result<std::string> new_uuid_v4();

// The text of the given 16 bytes with the version nibble set to 4 and the variant to 10xx.
std::string format_uuid_v4(const std::array<std::uint8_t, 16>& random_bytes);

// The same as new_uuid_v4 with the random source passed in; the source returns false when
// it could not fill the buffer.
using RandomFill = bool (*)(std::span<std::uint8_t> out);
Result<std::string> new_uuid_v4_from(RandomFill fill);
// The operating system's CSPRNG (through OpenSSL): the source new_uuid_v4 uses.
bool fill_from_system_random(std::span<std::uint8_t> out);

// 36 bytes, hyphens at 8, 13, 18 and 23, hexadecimal digits (either case) elsewhere; the
// version and variant digits are not checked.
bool is_uuid_text(std::string_view text);

}  // namespace vkr::text
