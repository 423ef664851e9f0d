/*
 * Checks two helpers against fixed inputs. The digit test compares each rewritten text with its
 * expected form, including texts that must stay as they are. The signature tests pass a list with
 * a position the caller owns: the search starts there and moves it on, so repeated calls walk
 * through the matches.
 */
#include "glyph_repair/glyph_repair.h"

#include <gtest/gtest.h>

#include <vector>

namespace vkr::dorer {
namespace {

TEST(NormalizeDigitGlyphs, RewritesOnlyTheFiveLookAlikes) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"lOl", "101"},
        {"I0|", "101"},
        {"l O", "1 0"},
        {"SB", "SB"},
        {"", ""},
        {"nhiệt độ 42°C", "nhiệt độ 42°C"},
        {"ÖlÓ", "Ö1Ó"},  // accented capitals share no byte with the ASCII glyphs
    };
    for (const Case& c : cases) EXPECT_EQ(normalize_digit_glyphs(c.input), c.expected) << c.input;
}

TEST(FindOwnerAudioTimeoutSignature, YieldsEveryExactIdInOrderAndCopiesTheWholeObject) {
    // Near misses stand between the two matches: another letter case, a bare string and a trailing
    // space.
    const std::vector<json::Value> matches{
        json::Object{{"signature_id", "SIG-OWNER-AUDIO-POWER-TIMEOUT"}, {"rank", 1}},
        json::Object{{"signature_id", "sig-owner-audio-power-timeout"}},
        json::Value("SIG-OWNER-AUDIO-POWER-TIMEOUT"),
        json::Object{{"signature_id", "SIG-OWNER-AUDIO-POWER-TIMEOUT "}},
        json::Object{{"signature_id", "SIG-OWNER-AUDIO-POWER-TIMEOUT"},
                     {"evidence", json::Array{json::Object{{"text", "x"}}}}},
    };
    size_t position = 0;
    auto first = find_owner_audio_timeout_signature(matches, position);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, matches[0]);
    EXPECT_EQ(position, 1u);
    // The position is still 1 from the first call, so this search passes indexes 1 to 3 and yields
    // index 4.
    auto second = find_owner_audio_timeout_signature(matches, position);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, matches[4]);
    EXPECT_FALSE(find_owner_audio_timeout_signature(matches, position));
    // A search that finds nothing leaves the position at the list's size, here 5.
    EXPECT_EQ(position, matches.size());
}

TEST(FindOwnerAudioTimeoutSignature, IgnoresValuesThatAreNotObjects) {
    const std::vector<json::Value> values{json::Value("text"), json::Value(29), json::Value()};
    size_t position = 0;
    EXPECT_FALSE(find_owner_audio_timeout_signature(values, position));
}

}  // namespace
}  // namespace vkr::dorer
