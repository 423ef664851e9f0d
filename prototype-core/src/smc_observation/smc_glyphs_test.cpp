/*
 * Checks which characters the glyph repair replaces and at which byte offsets, then which tokens
 * parse as numbers up to the 64-bit limit.
 */
#include "smc_observation/smc_glyphs.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vkr::smc {
namespace {

TEST(SmcGlyphs, OnlyTheClosedSetIsReplacedWithItsByteIndex) {
    const NormalizedGlyphs glyphs = smc_normalize_numeric_glyphs("O\xC3\xA9l|iLSo");
    // The literal is split because a hex escape takes every hex digit after it: unsplit, the two
    // 1s would join \xA9. The accented letter fills bytes 1 and 2, which puts the 'l' at index 3.
    EXPECT_EQ(glyphs.token, "0\xC3\xA9" "11iLS0");
    EXPECT_EQ(json::compact_json_text(json::Value(glyphs.substitutions)),
              R"([{"from":"O","index":0,"to":"0"},{"from":"l","index":3,"to":"1"},)"
              R"({"from":"|","index":4,"to":"1"},{"from":"o","index":8,"to":"0"}])");
    const NormalizedGlyphs untouched = smc_normalize_numeric_glyphs("0x1F");
    EXPECT_EQ(untouched.token, "0x1F");
    EXPECT_TRUE(untouched.substitutions.empty());
}

TEST(SmcGlyphs, ExactNumericSyntaxAndItsRange) {
    struct Case {
        std::string_view token;
        std::optional<std::uint64_t> number;
    };
    const Case cases[] = {
        {"007", 7},
        {"0x00ff", 255},
        {"0XaB", 171},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"0x10000000000000000", std::nullopt},
        {"0x", std::nullopt},
        {"", std::nullopt},
        {"+5", std::nullopt},
        {"1F", std::nullopt},
        {"0x1G", std::nullopt},
        {"\xD9\xA3", std::nullopt},  // an Arabic-Indic digit is not ASCII
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(smc_parse_numeric_token(c.token), c.number);
    }
    // Syntax and range are separate questions: this token is well formed, yet one too large to
    // parse above.
    EXPECT_TRUE(has_exact_numeric_syntax("18446744073709551616"));
}

}  // namespace
}  // namespace vkr::smc
