// The check that lets a stored text into a reply unread: it must never vouch for a text
// that the writer would write differently.
#include "json/canonical_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/writer.h"

namespace vkr::json {
namespace {

// When the check says yes, reading the text and writing it again gives the same bytes.
void expect_sound(const std::string& text) {
    if (!is_compact_canonical_json(text)) return;
    const Result<Value> value = json_value_from_str(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(compact_json_text(*value), text);
}

TEST(CanonicalText, TellsTheWritersFormFromOthers) {
    struct Case {
        std::string text;
        bool canonical;
    };
    const Case cases[] = {
        {"null", true},
        {"[true,false,null]", true},
        {R"({"a":1,"b":1.0,"c":-5,"d":{"e":[0.0,-0.0,100.0,0.00001,0.4182]}})", true},
        {"[[],{},[{}]]", true},
        {R"({"k":"\"\\\b\t\n\f\r\u0001\u001f","u":"Žluťoučký 🔧"})", true},
        {"123456789012345678", true},
        {"12345678901234.5", true},
        {"1000000000000000.0", true},
        // Blanks, order, repeats: the writer would tidy them.
        {" 1", false},
        {"[1, 2]", false},
        {R"({"b":1,"a":2})", false},
        {R"({"a":1,"a":2})", false},
        {"{\n}", false},
        // Escapes the writer does not write, and keys with escapes.
        {R"("\/")", false},
        {R"("\u0041")", false},
        {R"("\u000a")", false},
        {R"("\u001F")", false},
        {R"({"\u0001":1})", false},
        // Numbers in another form than the writer's, or that it cannot vouch for cheaply.
        {"-0", false},
        {"01", false},
        {"1.", false},
        {"1.50", false},
        {"0.000001", false},
        {"1e2", false},
        {"1.0E2", false},
        {"1234567890123456789", false},
        {"123456789012345.6", false},
        {"1234567890123456.5", false},
        {"12345678901234567.0", false},
        {"1234567890123456.0", false},
        // Not JSON at all: left to the reader to refuse.
        {"", false},
        {"{broken", false},
        {"[1,]", false},
        {"\"\xff\"", false},
        {"\"a", false},
        {"nul", false},
        {"1 2", false},
        {std::string(127, '[') + std::string(127, ']'), true},
        {std::string(128, '[') + std::string(128, ']'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_compact_canonical_json(c.text), c.canonical) << c.text.substr(0, 40);
        expect_sound(c.text);
    }
}

TEST(CanonicalText, NeverVouchesForANumberTheWriterWritesOtherwise) {
    std::vector<double> numbers = {0.1, 0.2, 0.3, 1.0 / 3.0, 2.0 / 3.0, 1e15, 1e16, 9007199254740993.0,
                                   123.456, 0.00001, 0.000012345678901234, 5e-324, 1.7976931348623157e308};
    std::uint64_t state = 88172645463325252u;
    for (int i = 0; i < 20'000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double scale[] = {1e-6, 1e-3, 1.0, 1e3, 1e9, 1e15, 1e17};
        numbers.push_back(static_cast<double>(state % 100'000'000'000u) / 1e6 * scale[i % 7]);
    }
    char buffer[64];
    for (const double number : numbers) {
        for (const char* format : {"%.17g", "%.15g", "%.6f", "%.1f", "%.16f", "%g", "%.3f"}) {
            std::snprintf(buffer, sizeof buffer, format, number);
            expect_sound(buffer);
            expect_sound(std::string("-") + buffer);
        }
        expect_sound(compact_json_text(Value(number)));
    }
}

TEST(CanonicalText, WrittenValueGoesOutAsItsText) {
    const std::string row = R"({"a":[1,1.0],"b":"Ž"})";
    const Value reply(Object{{"rows", Value(Array{Value::written(row), Value(2)})}});
    EXPECT_EQ(compact_json_text(reply), R"({"rows":[{"a":[1,1.0],"b":"Ž"},2]})");
    EXPECT_EQ(pretty_json_text(reply), pretty_json_text(json_value_from_str(compact_json_text(reply)).value()));
    const Value copy = reply;
    EXPECT_EQ(copy, reply);
    EXPECT_NE(Value::written("1"), Value::written("2"));
    EXPECT_EQ(Value::written(row).get("a"), nullptr);
}

}  // namespace
}  // namespace vkr::json
