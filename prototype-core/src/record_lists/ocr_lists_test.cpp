/*
 * Runs the list operations on small literal inputs whose results can be worked out by hand. JSON
 * inputs go through `parse`, which takes the value straight out of the result and so expects
 * well-formed text. The named locals that hold the parsed values must outlive the views and
 * pointers that the operations return into them.
 */
#include "record_lists/ocr_lists.h"

#include <map>

#include <gtest/gtest.h>

#include "json/reader.h"
#include "json/writer.h"

namespace vkr::records {
namespace {

json::Value parse(std::string_view text) { return json::json_value_from_str(text).value(); }

TEST(OcrLists, GlyphSubstitutionsInTheIgnoredTailAreLeftOut) {
    std::vector<GlyphSubstitution> list{{7, "O", "0"}, {9, ";", ","}, {10, "l", "1"}};
    // The match covers positions 6 up to but not including 6 + 4 = 10, so 7 and 9 stay and 10
    // falls in the tail.
    const std::vector<json::Value> kept = collect_ocr_observation_values(std::move(list), 6, 4);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(json::compact_json_text(kept[0]), R"({"from":"O","index":7,"to":"0"})");
}

TEST(OcrLists, SmallProjections) {
    EXPECT_EQ(collect_set_bit_positions(0x8000000000000001ull, 0, 64), (std::vector<std::uint32_t>{0, 63}));
    EXPECT_TRUE(collect_set_bit_positions(0, 0, 64).empty());
    // Bit 0 is set, but the half-open range [5, 5) holds no position at all.
    EXPECT_TRUE(collect_set_bit_positions(1, 5, 5).empty());

    const json::Value passes = parse(R"([{"layout_text":"a"},{"layout_text":null},{}])");
    EXPECT_EQ(collect_layout_texts(passes.as_array()), (std::vector<std::string_view>{"a", "", ""}));

    const std::map<std::string, int> table{{"a", 1}, {"c", 3}};
    const std::vector<std::string> ids{"a", "b", "c", "a"};
    // "b" is not in the table and "a" is asked for twice, so the sources point at 1, 3, 1.
    const auto sources = collect_signature_sources(std::span<const std::string>(ids), table);
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(*sources[1], 3);

    const std::set<std::string> identifiers{"iPhone14,2", "iPhone99,9"};
    EXPECT_EQ(collect_catalog_known_identifiers(identifiers, [](std::string_view id) { return id == "iPhone14,2"; }),
              std::vector<std::string>{"iPhone14,2"});

    // The second entry has the right value under another field, and the third has the right field
    // but an extra dot, so one entry is left.
    const json::Value observations =
        parse(R"([{"field":"ios_version","value":"17.41"},{"field":"ios_build","value":"17.41"},{"field":"ios_version","value":"17.4.1"}])");
    EXPECT_EQ(collect_field_value_pairs(observations.as_array(), "17.41").size(), 1u);

    const std::optional<std::string_view> texts[] = {"ARRAY_WORD_MISSING", std::nullopt, "RANGE_DASH_MISSING"};
    EXPECT_EQ(collect_present_strs(texts), (std::vector<std::string_view>{"ARRAY_WORD_MISSING", "RANGE_DASH_MISSING"}));
}

TEST(OcrLists, LayoutFieldSetIsOrderedAndStopsAtTheFirstFault) {
    const json::Value passes = parse(R"([{"v":"17.4"},{},{"v":"16.1"},{"v":"17.4"}])");
    const LayoutFieldReader read = [](const json::Value& pass) -> Result<std::optional<std::string>> {
        const json::Value* v = pass.get("v");
        if (!v) return std::nullopt;
        return std::string(v->as_string());
    };
    // The second pass yields nothing, the repeated 17.4 collapses, and the set puts 16.1 first
    // although it was read later.
    EXPECT_EQ(collect_layout_field_set(passes.as_array(), read).value(), (std::set<std::string>{"16.1", "17.4"}));
    const LayoutFieldReader faulty = [](const json::Value&) -> Result<std::optional<std::string>> { return fail("FAULT"); };
    EXPECT_EQ(collect_layout_field_values(passes.as_array(), faulty).error().code, "FAULT");
}

}  // namespace
}  // namespace vkr::records
