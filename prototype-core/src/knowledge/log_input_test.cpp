/*
 * Checks which JSON shapes read as a LogInput and the exact failure text of those that do not.
 * Each text is first parsed into a JSON value, as the reader under test takes values only.
 */
#include "knowledge/log_input.h"

#include <gtest/gtest.h>

#include "json/reader.h"

namespace vkr::knowledge {
namespace {

TEST(LogInput, ReadsAnObjectOrAPairAndNothingElse) {
    struct Case {
        std::string_view text;
        std::string_view failure;  // empty: reads as ("a.ips", "t")
    };
    // The shapes that read are an object, also with unknown keys of any type, and an array of
    // exactly two texts. Keys are matched by case, so "Filename" is skipped as unknown and the
    // failure names the missing `filename`.
    const Case cases[] = {
        {R"({"filename":"a.ips","raw_text":"t"})", ""},
        {R"({"size":1,"filename":"a.ips","raw_text":"t","x":{"y":[]}})", ""},
        {R"(["a.ips","t"])", ""},
        {R"({"filename":null,"raw_text":"t"})", "invalid type: null, expected a string"},
        {R"({"filename":"a.ips"})", "missing field `raw_text`"},
        {R"({"Filename":"a.ips","raw_text":"t"})", "missing field `filename`"},
        {R"(["a.ips"])", "invalid length 1, expected struct LogInput with 2 elements"},
        {R"(["a.ips","t","u"])", "invalid length 3, expected fewer elements in array"},
        {R"(["a.ips",7])", "invalid type: integer `7`, expected a string"},
        {R"("a.ips")", "invalid type: string \"a.ips\", expected struct LogInput"},
    };
    for (const Case& c : cases) {
        // The parse result is dereferenced untested, so each case must be valid JSON even when it
        // is no LogInput.
        const Result<LogInput> read = log_input_from_json_value(*json::json_value_from_str(c.text));
        if (c.failure.empty()) {
            ASSERT_TRUE(read) << c.text << ": " << read.error().code;
            EXPECT_EQ(*read, (LogInput{"a.ips", "t"}));
        } else {
            ASSERT_FALSE(read) << c.text;
            EXPECT_EQ(read.error().code, c.failure) << c.text;
        }
    }
    // An empty text reads; the analysis refuses it later.
    const Result<LogInput> empty = log_input_from_json_value(*json::json_value_from_str(R"(["pasted-log.txt",""])"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->raw_text.empty());
}

}  // namespace
}  // namespace vkr::knowledge
