#pragma once
// The closed set of characters that OCR confuses with digits in a numeric context
// ("smc-numeric-glyph-v1"): O and o read as 0; I, l and | read as 1. Nothing else is ever
// replaced - not i, L or S - so a reconciled reading says exactly which characters moved.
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
