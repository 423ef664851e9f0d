/*
 * Checks the list helpers on small literal inputs, mostly at their edges: empty text, missing
 * members, cut-off JSON and null against absent. The helpers keep no state, so the tests can run
 * in any order.
 */
#include "record_lists/dorer_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vkr::records {
namespace {

using Views = std::vector<std::string_view>;

TEST(CollectDorerTextLines, CutsAtLineFeedsAndDropsOneCarriageReturnBeforeThem) {
    struct Case {
        std::string_view text;
        Views lines;
    };
    // "\n" gives one empty line and "" gives none, so a caller can tell the two apart.
    const Case cases[] = {
        {"a\r\nb\n\nc\r", {"a", "b", "", "c\r"}},
        {"x\n", {"x"}},
        {"", {}},
        {"a\r\r\nb", {"a\r", "b"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(collect_dorer_text_lines(c.text), c.lines) << c.text;
}

TEST(CollectLinesTrimCr, RemovesEveryTrailingCarriageReturnOnly) {
    const Views lines{"a\r\r", "\r", "b", "\rc"};
    EXPECT_EQ(collect_lines_trim_cr(lines), (Views{"a", "", "b", "\rc"}));
}

TEST(CollectNormalizedValueTexts, KeepsOnlyTextValuesOfObjects) {
    const std::vector<json::Value> values{
        json::Object{{"normalized_value", "TG0B"}},
        json::Object{{"normalized_value", 180}},
        json::Value("bare text"),
        json::Object{{"raw_value", "x"}},
    };
    EXPECT_EQ(collect_normalized_value_texts(values), std::vector<std::string>{"TG0B"});
    // Unlike the call above, this one keeps one entry per input. Texts keep their quotes, so the
    // text "180" and the number 180 would count as different values.
    EXPECT_EQ(collect_normalized_values(values),
              (std::vector<std::string>{"\"TG0B\"", "180", "null", "null"}));
}

TEST(CollectDeviceInfoValues, ReadsAtMostThreeValuesAndStopsAtTheFirstStretchThatIsNotOne) {
    EXPECT_EQ(collect_device_info_values(R"({"a":1} {"b":2} stray)").size(), 2u);
    EXPECT_EQ(collect_device_info_values("{}{}{}{}").size(), 3u);
    // The unfinished second object is dropped whole, and the value read before it is kept.
    EXPECT_EQ(collect_device_info_values("{} {\"truncated\":").size(), 1u);
    EXPECT_TRUE(collect_device_info_values("Incident Identifier: x").empty());
}

TEST(JsonValueOptionToVec, HoldsAPresentNullButNotAnAbsentValue) {
    EXPECT_TRUE(json_value_option_to_vec(std::nullopt).empty());
    // A default json::Value is null, yet the optional around it is filled.
    const auto one = json_value_option_to_vec(json::Value());
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].is_null());
}

}  // namespace
}  // namespace vkr::records
