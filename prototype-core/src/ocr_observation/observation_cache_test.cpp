/*
 * Checks that one cache observes a text a single time, and pins the small readers and predicates
 * that other code applies to observations: digit look-alikes, complete sensor arrays, whole-value
 * matches and the iOS version of a pass layout. Inputs are written as JSON text, parsed by one
 * helper and compared by value. The tests that need a cache build a fresh one, so the counts they
 * check start from nothing.
 */
#include "ocr_observation/observation_cache.h"

#include <string>

#include <gtest/gtest.h>

#include "json/reader.h"

namespace vkr::ocr {
namespace {

// The result is unwrapped at once, so each fixture has to be well-formed JSON.
json::Value parse(std::string_view text) { return json::json_value_from_str(text).value(); }

TEST(ObservationCache, ObservesEachDistinctTextOncePerCache) {
    ObservationCache cache(recognition_db::PackSource::compiled_in_only());
    const json::Value first = cache.observe("Product: iPhone14,2").value();
    const json::Value again = cache.observe("Product: iPhone14,2").value();
    // The repeated text gives an equal value and leaves the count at 1; the next, different text
    // raises it to 2. The count therefore follows distinct texts, not calls.
    EXPECT_EQ(first, again);
    EXPECT_EQ(cache.computed_count(), 1u);
    ASSERT_TRUE(cache.observe("Product: iPhone14,3").has_value());
    EXPECT_EQ(cache.computed_count(), 2u);
    // A second cache counts the same text as its own first work, so its count is 1 and not 0:
    // caches share no observations.
    ObservationCache other(recognition_db::PackSource::compiled_in_only());
    ASSERT_TRUE(other.observe("Product: iPhone14,2").has_value());
    EXPECT_EQ(other.computed_count(), 1u);
}

TEST(GlyphNormalizedNumber, ReadsDigitLookAlikesOnlyFromStrings) {
    struct Case {
        std::string_view object;
        std::optional<std::uint64_t> value;
    };
    // The letter O reads as 0 and l as 1, so "l5" is 15; outer spaces and a leading plus are
    // accepted. The largest 64-bit value still fits, while one more gives no value instead of
    // wrapping round. The JSON number 7 is refused because only strings are read.
    const Case cases[] = {
        {R"({"k":"O"})", 0},
        {R"({"k":"l5"})", 15},
        {R"({"k":" +7 "})", 7},
        {R"({"k":"18446744073709551615"})", UINT64_MAX},
        {R"({"k":"18446744073709551616"})", std::nullopt},
        {R"({"k":"0x0F"})", std::nullopt},
        {R"({"k":"-1"})", std::nullopt},
        {R"({"k":"+"})", std::nullopt},
        {R"({"k":""})", std::nullopt},
        {R"({"k":7})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(glyph_normalized_u64_field(parse(c.object), "k"), c.value) << c.object;
}

// The argument is spliced in as raw JSON, so it must be one array object or several separated by
// commas.
std::string observation_with_array(std::string_view array) {
    return std::string(R"({"recognition":{"smc_observation":{"arrays":[)") + std::string(array) + "]}}}";
}

TEST(CompleteSmcSensorArray, NeedsExactLabelOrderedBoundsAndEveryValue) {
    // Bounds are inclusive: 0 to 7 needs 7 - 0 + 1 = 8 values, which makes the list of seven one
    // short.
    const std::string eight = R"([{"value":1},{"value":2},{"value":3},{"value":4},{"value":5},{"value":6},{"value":7},{"value":8}])";
    const std::string seven = R"([{"value":1},{"value":2},{"value":3},{"value":4},{"value":5},{"value":6},{"value":7}])";
    // The first value is null, but its reconciliation supplies 3, so the entry still counts as
    // read.
    const std::string reconciled =
        R"([{"value":null,"ocr_reconciliation":{"value":3}},{"value":2},{"value":3},{"value":4},{"value":5},{"value":6},{"value":7},{"value":8}])";
    // The same null without a reconciliation leaves a gap, and one gap makes the whole array
    // incomplete.
    const std::string unreadable = R"([{"value":null},{"value":2},{"value":3},{"value":4},{"value":5},{"value":6},{"value":7},{"value":8}])";
    // Both bounds are passed as JSON literals with their own quotes, so that a case can also give
    // the number 0 or null.
    auto array = [](std::string_view kind, std::string_view status, std::string_view start, std::string_view end,
                    const std::string& values, std::string_view reconciliation = "null") {
        return std::string(R"({"kind":")") + std::string(kind) + R"(","label_status":")" + std::string(status) +
               R"(","ocr_reconciliation":)" + std::string(reconciliation) + R"(,"range_start_literal":)" +
               std::string(start) + R"(,"range_end_literal":)" + std::string(end) + R"(,"values":)" + values + "}";
    };
    struct Case {
        std::string array;
        bool complete;
    };
    // The first row is the complete array and most of the others change one thing in it. A
    // hexadecimal, numeric or null bound fails, and so does the reversed range 5 to 3 with an
    // empty list. GLYPH_RANGE is accepted only together with a reconciliation that is not null.
    const Case cases[] = {
        {array("S", "EXACT_RANGE_SYNTAX", R"("0")", R"("7")", eight), true},
        {array("S", "EXACT_RANGE_SYNTAX", R"("0")", R"("7")", seven), false},
        {array("S", "EXACT_RANGE_SYNTAX", R"("0")", R"("7")", reconciled), true},
        {array("S", "EXACT_RANGE_SYNTAX", R"("0")", R"("7")", unreadable), false},
        {array("S", "EXACT_RANGE_SYNTAX", R"("O")", R"("7")", eight), true},
        {array("S", "EXACT_RANGE_SYNTAX", R"("0x0")", R"("7")", eight), false},
        {array("S", "EXACT_RANGE_SYNTAX", "0", R"("7")", eight), false},
        {array("S", "EXACT_RANGE_SYNTAX", R"("0")", "null", eight), false},
        {array("S", "EXACT_RANGE_SYNTAX", R"("5")", R"("3")", "[]"), false},
        {array("F", "EXACT_RANGE_SYNTAX", R"("0")", R"("7")", eight), false},
        {array("S", "GLYPH_RANGE", R"("0")", R"("7")", eight), false},
        {array("S", "GLYPH_RANGE", R"("0")", R"("7")", eight, R"({"rule":"x"})"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_complete_smc_sensor_array(parse(observation_with_array(c.array))), c.complete) << c.array;
    }
    // Bounds O and l5 (glyph forms) read as 0 and 15.
    std::string sixteen = "[";
    // The comma goes before every entry but the first. Sixteen entries are needed because 0 to 15
    // includes both ends.
    for (int i = 0; i < 16; ++i) sixteen += std::string(i ? "," : "") + R"({"value":1})";
    sixteen += "]";
    EXPECT_TRUE(has_complete_smc_sensor_array(
        parse(observation_with_array(array("S", "EXACT_RANGE_SYNTAX", R"("O")", R"("l5")", sixteen)))));
    EXPECT_FALSE(has_complete_smc_sensor_array(parse(R"({"recognition":{"smc_observation":{"arrays":[]}}})")));
}

TEST(ObservationPredicates, MatchWholeValuesOnly) {
    EXPECT_TRUE(contains_dorer_preamble(parse(R"(["MODEL","DORER_PREAMBLE"])").as_array()));
    // A string nested inside an object does not count as an element, and letter case matters.
    EXPECT_FALSE(contains_dorer_preamble(parse(R"([{"x":"DORER_PREAMBLE"},"dorer_preamble"])").as_array()));
    EXPECT_TRUE(any_model_identifier_field(parse(R"([{"field":"ios_version"},{"field":"model_identifier"}])").as_array()));
    EXPECT_FALSE(any_model_identifier_field(parse(R"(["model_identifier",{"field":"MODEL_IDENTIFIER"}])").as_array()));
    EXPECT_EQ(first_catalog_known_identifier({"iPhone14,2", "iPhone99,9"}), "iPhone14,2");
    // Both identifiers are in the catalog; the answer is the first in sorted order, not the first
    // in the order written here.
    EXPECT_EQ(first_catalog_known_identifier({"iPhone14,3", "iPhone14,2"}), "iPhone14,2");
    EXPECT_EQ(first_catalog_known_identifier({"iPhone99,9"}), std::nullopt);
}

TEST(LayoutIosVersion, ReadsTheCachedObservationOfThePassText) {
    ObservationCache cache(recognition_db::PackSource::compiled_in_only());
    EXPECT_EQ(ocr_layout_ios_version(cache, parse(R"({"layout_text":"iOS 17.4 here"})")).value(), "17.4");
    // The outer value is the success of the call and the inner one the version, so an unusable
    // layout text is an empty answer and not an error.
    EXPECT_EQ(ocr_layout_ios_version(cache, parse(R"({"layout_text":7})")).value(), std::nullopt);
    EXPECT_EQ(ocr_layout_ios_version(cache, parse(R"({})")).value(), std::nullopt);
    EXPECT_EQ(cache.computed_count(), 2u);  // the number and the absent text are both the empty text
}

}  // namespace
}  // namespace vkr::ocr
