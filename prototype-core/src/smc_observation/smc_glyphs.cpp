/*
 * Replaces digit look-alikes in a token and, as a separate step, reads a token as a 64-bit number.
 * The syntax check and the parser repair nothing, so a caller who wants a repaired number
 * normalizes first and parses the resulting token. Each replacement swaps one byte for one byte,
 * so offsets are the same before and after.
 */
#include "smc_observation/smc_glyphs.h"

#include <algorithm>
#include <charconv>

#include "glyph_repair/glyph_repair.h"

namespace vkr::smc {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool has_hex_prefix(std::string_view token) {
    // Requiring a third character sends a bare "0x" to the decimal check, where the 'x' fails it.
    return token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X');
}

}  // namespace

NormalizedGlyphs smc_normalize_numeric_glyphs(std::string_view token) {
    NormalizedGlyphs out;
    out.token.reserve(token.size());
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        const std::optional<char> glyph_digit = dorer::digit_for_glyph(c);
        if (!glyph_digit) {
            // Bytes of a multi-byte character are never ASCII, so they are copied whole.
            out.token.push_back(c);
            continue;
        }
        const char digit = *glyph_digit;
        out.token.push_back(digit);
        json::Object substitution;
        substitution.insert("from", std::string(1, c));
        substitution.insert("index", i);
        substitution.insert("to", std::string(1, digit));
        out.substitutions.push_back(json::Value(std::move(substitution)));
    }
    return out;
}

bool has_exact_numeric_syntax(std::string_view token) {
    if (has_hex_prefix(token)) return std::all_of(token.begin() + 2, token.end(), is_hex_digit);
    return !token.empty() && std::all_of(token.begin(), token.end(), is_digit);
}

std::optional<std::uint64_t> smc_parse_numeric_token(std::string_view token) {
    if (!has_exact_numeric_syntax(token)) return std::nullopt;
    const bool hex = has_hex_prefix(token);
    const std::string_view digits = hex ? token.substr(2) : token;
    std::uint64_t value = 0;
    // std::from_chars accepts no "0x", hence the stripped prefix. It reports overflow as an error,
    // so 18446744073709551616 has valid syntax but yields no number.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace vkr::smc
