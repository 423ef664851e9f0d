#pragma once
// The digit-glyph repair of the sensor-array numbers ("smc-numeric-glyph-v1"): the closed
// glyph set of glyph_repair, each replaced character recorded.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::smc {

inline constexpr std::string_view kGlyphRule = "smc-numeric-glyph-v1";

struct NormalizedGlyphs {
    std::string token;
    // One {"from", "index", "to"} object per replaced character, in text order; `index` is
    // the byte offset of that character in the given token.
    json::Array substitutions;
};

NormalizedGlyphs smc_normalize_numeric_glyphs(std::string_view token);

// The whole token is "0x"/"0X" and hexadecimal digits, or ASCII decimal digits.
bool has_exact_numeric_syntax(std::string_view token);

// The number a token of exact numeric syntax denotes; none for any other token and for a
// number beyond 64 bits.
std::optional<std::uint64_t> smc_parse_numeric_token(std::string_view token);

}  // namespace vkr::smc
