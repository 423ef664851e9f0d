/*
 * Pins down the sensor-array reader through the JSON it produces: which tokens get a value, where
 * a list of values ends, what counts as a label, how offsets are counted and what happens at the
 * caps. Most tests go through two helpers, one that wraps the observations as a JSON array and one
 * that reduces them to raw tokens per label. The last test also calls insert_numeric_observations,
 * because the flag for unread labels is stored beside the observations in the record and not
 * inside the array.
 */
#include "recognition_db/sensor_array_semantics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json/writer.h"
#include "record_lists/capped_list_for_tests.h"

namespace vkr::recognition_db {
namespace {

// The observations as the array a caller stores.
json::Value semantics(std::string_view text) { return json::Value(sensor_array_numeric_semantics(text).take()); }

// The raw tokens read after each label, or "AMBIGUOUS:" + raw for ambiguous ones.
std::vector<std::vector<std::string>> tokens_by_label(std::string_view text) {
    // Each label adds one entry even when no value was read after it. An expected {{}} therefore
    // means a label with an empty list, while {} means that no label was found.
    std::vector<std::vector<std::string>> out;
    const json::Value result = semantics(text);
    for (const json::Value& observation : result.as_array()) {
        std::vector<std::string> tokens;
        for (const json::Value& value : observation.get("values")->as_array()) {
            const std::string raw(*value.get("raw")->get_string());
            tokens.push_back(*value.get("status") == json::Value("AMBIGUOUS") ? "AMBIGUOUS:" + raw : raw);
        }
        out.push_back(std::move(tokens));
    }
    return out;
}

using Labels = std::vector<std::vector<std::string>>;

TEST(SensorArraySemantics, ExactValueCarriesItsArithmeticAndNoMeaning) {
    const json::Value result = semantics("sensor array 0 is 0x3F");
    ASSERT_EQ(result.as_array().size(), 1u);
    const json::Value& observation = result.as_array()[0];
    EXPECT_EQ(*observation.get("raw"), json::Value("sensor array 0 is "));
    // Comparing the whole record as text also fixes its set of keys and their order. The label
    // takes 18 bytes, so the four-byte token spans 18 to 22, and 0x3F is 63, which sets bits 0 to
    // 5.
    EXPECT_EQ(json::compact_json_text(observation.get("values")->as_array().at(0)),
              R"({"component_meaning":null,"end_byte":22,"hex":"0x3F","raw":"0x3F",)"
              R"("set_bit_positions_arithmetic_only":[0,1,2,3,4,5],"start_byte":18,)"
              R"("status":"EXACT_SYNTAX_NOT_VERIFIED","value":63})");
}

TEST(SensorArraySemantics, AmbiguousTokensAreKeptUnrepaired) {
    const json::Value result = semantics("sensor array 1 is 0x3F, 12, O, foo");
    const json::Array& values = result.as_array().at(0).get("values")->as_array();
    // "foo" starts with neither a digit nor a capital O, so it ends the list unrecorded and three
    // values remain. The 12 among them is 8 + 4, hence 0xC and bits 2 and 3.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(*values[1].get("hex"), json::Value("0xC"));
    EXPECT_EQ(json::compact_json_text(*values[1].get("set_bit_positions_arithmetic_only")), "[2,3]");
    EXPECT_EQ(json::compact_json_text(values[2]),
              R"({"component_meaning":null,"end_byte":29,"hex":null,"raw":"O",)"
              R"("set_bit_positions_arithmetic_only":null,"start_byte":28,"status":"AMBIGUOUS","value":null})");
}

TEST(SensorArraySemantics, NumberSyntaxDecidesExactAmbiguousOrEndOfList) {
    struct Case {
        std::string_view token;
        std::string_view hex;  // "" for ambiguous; "end" when the token ends the list unrecorded
    };
    // The long numbers sit on either side of the 64-bit limit: 18446744073709551615 is the largest
    // value that fits, and one more is ambiguous. Leading zeros don't count towards overflow, so
    // the 20-digit hex token still has a value. "0x" has no digits after its prefix and is tried
    // as decimal, where the x spoils it; it stays ambiguous because it starts with a digit.
    const Case cases[] = {
        {"0x3f", "0x3F"},
        {"0X3F", "0x3F"},
        {"007", "0x7"},
        {"0", "0x0"},
        {"18446744073709551615", "0xFFFFFFFFFFFFFFFF"},
        {"0xFFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
        {"0x0000FFFFFFFFFFFFFFFF", "0xFFFFFFFFFFFFFFFF"},
        {"18446744073709551616", ""},
        {"0x1FFFFFFFFFFFFFFFF", ""},
        {"O", ""},
        {"OxFF", ""},
        {"0x3G", ""},
        {"12abc", ""},
        {"0x", ""},
        {"0x3F.", ""},
        {"o", "end"},
        {"x3F", "end"},
        {"-1", "end"},
        {"+5", "end"},
        {"abc", "end"},
    };
    for (const Case& c : cases) {
        const std::string text = "sensor array 0 is " + std::string(c.token);
        const json::Value result = semantics(text);
        // The label is found whatever follows it, so at(0) also holds for the "end" cases, whose
        // values array is simply empty.
        const json::Array& values = result.as_array().at(0).get("values")->as_array();
        if (c.hex == "end") {
            EXPECT_TRUE(values.empty()) << c.token;
            continue;
        }
        ASSERT_EQ(values.size(), 1u) << c.token;
        EXPECT_EQ(*values[0].get("raw"), json::Value(c.token));
        if (c.hex.empty()) {
            EXPECT_EQ(*values[0].get("status"), json::Value("AMBIGUOUS")) << c.token;
            EXPECT_TRUE(values[0].get("value")->is_null() && values[0].get("hex")->is_null()) << c.token;
        } else {
            EXPECT_EQ(*values[0].get("hex"), json::Value(c.hex)) << c.token;
        }
    }
    // Zero still gets the hex text "0x0" but has no set bits, so its positions are an empty array
    // and not null as for an ambiguous token. The observation is copied out because the array
    // belongs to a temporary.
    const json::Value zero = semantics("sensor array 0 is 0").as_array()[0];
    EXPECT_TRUE(zero.get("values")->as_array()[0].get("set_bit_positions_arithmetic_only")->as_array().empty());
    const json::Value all = semantics("sensor array 0 is 0xFFFFFFFFFFFFFFFF").as_array()[0];
    EXPECT_EQ(all.get("values")->as_array()[0].get("set_bit_positions_arithmetic_only")->as_array().size(), 64u);
}

TEST(SensorArraySemantics, CommasLineBreaksAndBackslashesEndLists) {
    struct Case {
        std::string_view text;
        Labels labels;
    };
    // A value is recorded before the text after it is examined, so the token in front of a stray
    // word, line break or backslash is kept. A line break on either side of a token marks its
    // piece: in "0x3F,\n0x40, 0x41" the 0x40 is read and the list stops there, and in "0x3F\n,
    // 0x40" it stops before the comma. Nothing between two commas is an empty token, which ends
    // the list too.
    const Case cases[] = {
        {"sensor array 0 is 0x3F 0x40", {{"0x3F"}}},
        {"sensor array 0 is 0x3F,0x40\n0x41", {{"0x3F", "0x40"}}},
        {"sensor array 0 is 0x3F,\n0x40, 0x41", {{"0x3F", "0x40"}}},
        {"sensor array 0 is 0x3F\n, 0x40", {{"0x3F"}}},
        {"sensor array 0 is , 0x3F", {{}}},
        {"sensor array 0 is missing, 0x3F", {{}}},
        {"sensor array 0 is 0x3F\\n0x40", {{"0x3F"}}},
        {"sensor array 0 is \\0x3F", {{}}},
        {"sensor array 0 is 5, , 6", {{"5"}}},
        {"sensor array 0 is 5,   6  ,7 ", {{"5", "6", "7"}}},
        // Unicode white space separates and pads values like ASCII blanks.
        {"sensor array 0 is\u00A05,\u30006\u2003", {{"5", "6"}}},
        // The first value may stand on the next line: the label takes the line break.
        {"sensor array 0 is\n0x3F, 7", {{"0x3F", "7"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens_by_label(c.text), c.labels) << c.text;
}

TEST(SensorArraySemantics, LabelGrammar) {
    struct Case {
        std::string_view text;
        Labels labels;
    };
    const std::string sixty_one(61, 'x');
    // With the blanks on both sides, 63 characters stand between "array" and "is", more than the
    // 60 the label allows.
    const std::string far_is = "sensor array " + sixty_one + " is 5";
    // White space is required after "is" or its colon, so "is:5" is no label. A line break may
    // separate "sensor" from "array", but neither a line break nor a backslash may stand between
    // "array" and "is". The search for the next label resumes at the end of the previous label,
    // not of its values, which is how a second label on the same line is found.
    const Case cases[] = {
        {"", {}},
        {"no label here 5, 6", {}},
        {"sensor array 0 is:5", {}},
        {"sensor array 0 is: 5", {{"5"}}},
        {"SENSOR ARRAY 0 IS 5", {{"5"}}},
        {"multisensor array 0 is 5", {{"5"}}},
        {"sensor\narray 0 is 5", {{"5"}}},
        {"sensor array 0\n is 5", {}},
        {"sensor array 0\\ is 5", {}},
        {far_is, {}},
        // A token with more text after it in its piece is still read, and ends the list.
        {"sensor array 0 is 1, 2 sensor array 1 is 3", {{"1", "2"}, {"3"}}},
        {"sensor array 0 is 1\nsensor array 1 is 0x2, O3", {{"1"}, {"0x2", "AMBIGUOUS:O3"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(tokens_by_label(c.text), c.labels) << c.text;

    // The label runs to an "is" that starts a word.
    const json::Value this_is = semantics("sensor array this is 5").as_array().at(0);
    // Were the "is" inside "this" accepted, the label would stop at "sensor array this " and the
    // following "is" would end the list with no values.
    EXPECT_EQ(*this_is.get("raw"), json::Value("sensor array this is "));
}

TEST(SensorArraySemantics, OffsetsCountBytesNotCharacters) {
    const std::string text = "Cảm biến: sensor array 0 is 0x3F";
    const json::Value value = semantics(text).as_array().at(0).get("values")->as_array().at(0);
    // std::string::find and size count bytes, and the accented letters before the label take more
    // than one byte each in UTF-8, so offsets counted in characters would come out too small.
    EXPECT_EQ(*value.get("start_byte"), json::Value(text.find("0x3F")));
    EXPECT_EQ(*value.get("end_byte"), json::Value(text.size()));
}

TEST(SensorArraySemantics, ReadsTheFirstLabelsAndValuesUpToTheirCapsAndSaysWhenThereWereMore) {
    // The loop below builds its counts around one cap and applies them to labels and values alike.
    // If the caps differed, the values half would no longer test its own limit.
    static_assert(kMaxSensorArrayLabels == kMaxSensorArrayLabelValues, "one table serves both caps");
    for (const records::CapCase& c : records::cases_around_cap(kMaxSensorArrayLabels)) {
        SCOPED_TRACE(c.count);
        std::string labels;
        for (std::size_t i = 0; i < c.count; ++i) labels += "sensor array " + std::to_string(i) + " is 1\n";
        json::Object record;
        insert_numeric_observations(record, labels);
        const json::Array& observations = record.find(kNumericObservationsKey)->as_array();
        ASSERT_EQ(observations.size(), std::min(c.count, kMaxSensorArrayLabels));
        // The numbered labels show which ones were kept: with more than 64 in the text, the last
        // observation must be "sensor array 63 is ", so the surplus is cut from the end.
        EXPECT_EQ(*observations.back().get("raw"),
                  json::Value("sensor array " + std::to_string(observations.size() - 1) + " is "));
        EXPECT_EQ(record.contains("numeric_observations_limit_reached"), c.limit_reached);

        // Each value equals its index in the list, so the last one read must be the list's size
        // minus one. That would expose a skipped value or a list cut at the wrong end.
        std::string values = "sensor array 0 is 0";
        for (std::size_t i = 1; i < c.count; ++i) values += ", " + std::to_string(i);
        const json::Value label = semantics(values).as_array().at(0);
        const json::Array& read = label.get("values")->as_array();
        ASSERT_EQ(read.size(), std::min(c.count, kMaxSensorArrayLabelValues));
        EXPECT_EQ(*read.back().get("value"), json::Value(read.size() - 1));
        // The flag is expected to be absent, not false, when every value was read, so the test is
        // for the key itself.
        EXPECT_EQ(label.get("values_limit_reached") != nullptr, c.limit_reached);
    }
}

}  // namespace
}  // namespace vkr::recognition_db
