/*
 * Holds the JSON writers to their exact bytes. Tables of fixed values pin the text of floats,
 * integers, strings, containers and the indented form. Tests with random doubles and a generated
 * document send text through the reader and back, so a change in either direction shows. The
 * compact text then serves as the measure for its relatives: the draining writer has to give the
 * same bytes and the size function the same length. The tests share no state apart from the
 * document builder, so they may run in any order.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "json/reader.h"

namespace vkr::json {
namespace {

// The cases sit on both sides of each switch of notation: 1e15 is still written out in full while
// 1e16 takes an exponent, and 0.00001 stays plain while 0.000001 becomes 1e-6. 9007199254740993 is
// 2^53 + 1, which no double holds; the literal itself rounds to ...992, and that is what the
// writer sees.
TEST(JsonWriter, FloatsUseTheShortestDigitsInTheFixedNotation) {
    struct Case {
        double number;
        std::string_view text;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {12.5, "12.5"},
        {123456.789, "123456.789"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {2.5e20, "2.5e+20"},
        {0.00001, "0.00001"},
        {0.00015, "0.00015"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {-2.5e-9, "-2.5e-9"},
        {9007199254740993.0, "9007199254740992.0"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        json_write_number(out, c.number);
        EXPECT_EQ(out, c.text) << c.number;
    }
}

// Random bit patterns reach every size of exponent and both signs, which random numbers from a
// range would not. The fixed seed repeats the same 20,000 patterns on each run, so a failure can
// be reproduced.
TEST(JsonWriter, WrittenFloatsReadBackAsTheSameFloat) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20'000; ++i) {
        double number;
        const std::uint64_t bits = random();
        std::memcpy(&number, &bits, sizeof number);
        // Infinities and NaNs are written as null and could not come back as floats.
        if (!std::isfinite(number)) continue;
        std::string text;
        json_write_number(text, number);
        const Result<Value> back = json_value_from_str(text);
        ASSERT_TRUE(back) << text;
        ASSERT_TRUE(back->is_float()) << text;
        const double read_back = back->float_value();
        // Comparing the bytes rather than using == also tells -0.0 from 0.0, which compare equal
        // as numbers.
        EXPECT_EQ(std::memcmp(&number, &read_back, sizeof number), 0) << text;
    }
}

TEST(JsonWriter, IntegersInPlainDecimal) {
    EXPECT_EQ(compact_json_text(Value(-1)), "-1");
    EXPECT_EQ(compact_json_text(Value(std::numeric_limits<std::int64_t>::min())), "-9223372036854775808");
    EXPECT_EQ(compact_json_text(Value(std::numeric_limits<std::uint64_t>::max())), "18446744073709551615");
    // The same number held as signed or unsigned must give one text, or the hash of a value would
    // depend on the type it was built from.
    EXPECT_EQ(compact_json_text(Value(std::int64_t{5})), compact_json_text(Value(std::uint64_t{5})));
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string text;
        std::string_view written;
    };
    const Case cases[] = {
        {"quote \" backslash \\", R"("quote \" backslash \\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string("\x00\x01\x1f\x0b", 4), R"("\u0000\u0001\u001f\u000b")"},
        {"/ \x7f caf\xC3\xA9 \xF0\x9F\x98\x80", "\"/ \x7f caf\xC3\xA9 \xF0\x9F\x98\x80\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(compact_json_text(Value(c.text)), c.written);
}

// Plain runs are passed several bytes at a time: a byte that needs an escape is found
// wherever it stands in such a run, and bytes that need none (blank, DEL, non-ASCII) stay.
TEST(JsonWriter, EscapesAreFoundAtEveryPositionOfALongRun) {
    struct Special {
        char byte;
        std::string_view written;
    };
    const Special specials[] = {{'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"},
                                {'\x1f', "\\u001f"}, {' ', " "}, {'\x7f', "\x7f"}};
    for (const Special& special : specials) {
        // The special byte moves through all 20 places. With a quote at 3, the expected text is an
        // opening quote, 3 letters, the two-byte escape, 16 letters, the two bytes of the accented
        // letter and the closing quote.
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text(20, 'a');
            text[at] = special.byte;
            text += "\xC3\xA9";
            const std::string expected =
                "\"" + std::string(at, 'a') + std::string(special.written) + std::string(19 - at, 'a') + "\xC3\xA9\"";
            // The byte is printed as a number because a control character would not show in the
            // failure message.
            EXPECT_EQ(compact_json_text(Value(text)), expected) << "byte " << int(special.byte) << " at " << at;
            const Result<Value> back = json_value_from_str(expected);
            ASSERT_TRUE(back) << back.error().code;
            EXPECT_EQ(back->as_string(), text);
        }
    }
}

TEST(JsonWriter, AppendsALargeTextAfterWhatTheStringHolds) {
    Array strings;
    // The strings differ in length, from no x to 49 of them before the tab, so escapes fall at
    // shifting offsets in the output. The first two elements are a tab with 0 and x with a tab and
    // 1, which explains the 14 characters checked below.
    for (int i = 0; i < 2000; ++i) strings.emplace_back(std::string(i % 50, 'x') + "\t" + std::to_string(i));
    const Value value(std::move(strings));
    std::string out = "head:";
    write_json_compact(value, out);
    EXPECT_EQ(out, "head:" + compact_json_text(value));
    EXPECT_EQ(out.substr(0, 14), R"(head:["\t0","x)");
    EXPECT_EQ(out.back(), ']');
}

// Upper case sorts before lower case (B is 0x42, a is 0x61), and a key that is a prefix of another
// comes first, so a precedes a_b. The keys are inserted in a different order to show that
// insertion order has no effect.
TEST(JsonWriter, CompactTextListsObjectKeysInByteOrder) {
    Object object;
    object.insert("b", Value(Array{Value(1), Value(), Value(true), Value(false)}));
    object.insert("a", Value(Object{}));
    object.insert("a_b", Value(Array{}));
    object.insert("B", Value(-0.0));
    EXPECT_EQ(compact_json_text(Value(std::move(object))),
              R"({"B":-0.0,"a":{},"a_b":[],"b":[1,null,true,false]})");
}

TEST(JsonWriter, PrettyFormUsesTwoBlankIndentation) {
    const Value value(Object{{"z", Value(Array{Value(1), Value(Object{{"k", "v"}})})},
                             {"a", Value(Object{})},
                             {"m", Value(Array{})}});
    EXPECT_EQ(pretty_json_text(value),
              "{\n"
              "  \"a\": {},\n"
              "  \"m\": [],\n"
              "  \"z\": [\n"
              "    1,\n"
              "    {\n"
              "      \"k\": \"v\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(pretty_json_text(Value(3)), "3");
}

// The map entry writer adds no braces, so the caller supplies them. The two array writers put
// nothing between their outputs, hence the "][" in the expected text.
TEST(JsonWriter, BuildingBlocksAppend) {
    std::string out = "{";
    json_write_map_entry(out, true, "a", Value(1));
    json_write_map_entry(out, false, "b", Value("x"));
    out += "}";
    EXPECT_EQ(out, R"({"a":1,"b":"x"})");
    out.clear();
    const Value values[] = {Value(1.5), Value()};
    json_write_value_array(out, values);
    json_write_string_set(out, {"b", "a"});
    EXPECT_EQ(out, R"([1.5,null]["a","b"])");
}

// A large document mixing every kind, in a non-canonical layout (blanks, key order,
// number spellings); reading and writing it twice must give the same bytes.
std::string mixed_document(std::size_t records) {
    std::string text = "{\n  \"records\": [\n";
    for (std::size_t i = 0; i < records; ++i) {
        text += "    {\"zeta\": " + std::to_string(i) + ", \"alpha\": -" + std::to_string(i + 1) +
                ", \"ratio\": " + std::to_string(i) + ".250E-3" +
                ", \"big\": 1e" + std::to_string(i % 40) +
                ", \"name\": \"r\\u00e9cord \\\"" + std::to_string(i) + "\\\"\\n\\t/\"" +
                ", \"tags\": [true, false, null, \"\xF0\x9F\x98\x80\"], \"empty\": {}, \"nested\": " +
                "{\"b\": [[], [1.0, -0]], \"a\": {\"x\": 0.1}}}";
        // JSON allows no comma after the last element, so the final record gets a line break
        // alone.
        text += i + 1 < records ? ",\n" : "\n";
    }
    text += "  ],\n  \"count\": " + std::to_string(records) + "\n}\n";
    return text;
}

// The draining writer gives the compact text byte for byte and lets go of every string and
// written text of the value as it writes them.
TEST(JsonWriter, DrainingWritesTheCompactTextAndLetsGoOfTheStrings) {
    const std::string long_text(100'000, 'x');
    Object inner;
    inner.insert("k", Value("tab\there " + long_text));
    Object built;
    built.insert("a", Value(Array{Value(long_text), Value(std::move(inner)), Value("short")}));
    built.insert("w", Value::written(R"({"z":[1,"two"]})"));
    built.insert("n", Value(5));
    Result<Value> read = json_value_from_str(mixed_document(200));
    ASSERT_TRUE(read) << read.error().code;
    struct {
        const char* value;
        Value given;
        const char* left;  // what is left of the value; null: not looked at
    } cases[] = {
        {"built", Value(std::move(built)), R"({"a":[null,{"k":null},null],"n":5,"w":null})"},
        {"read from a text", std::move(*read), nullptr},
        {"a lone string", Value(long_text), "null"},
    };
    for (auto& c : cases) {
        // The expected text has to be taken before the value is moved out and drained, since its
        // strings are gone afterwards.
        const std::string expected = "head:" + compact_json_text(c.given);
        std::string out = "head:";
        Value drained = std::move(c.given);  // as it is, strings in a shared block included
        write_json_compact_draining(std::move(drained), out);
        EXPECT_EQ(out, expected) << c.value;
        if (c.left != nullptr) {
            // Draining turns strings and written texts into null but keeps keys, numbers and the
            // shape of containers, which is why n is still 5. The value is looked at after
            // std::move on purpose, to see what was left in it.
            EXPECT_EQ(compact_json_text(drained), c.left) << c.value;
            // Sized once, with a little room beside: a text grown by doubling holds its old
            // and its new storage at once, up to twice its size.
            EXPECT_LE(out.capacity(), expected.size() + 128) << c.value;
        }
    }
}

TEST(JsonWriter, TheCompactSizeIsTheLengthOfTheCompactText) {
    Result<Value> read = json_value_from_str(mixed_document(50));
    ASSERT_TRUE(read) << read.error().code;
    Object escapes;
    escapes.insert("quote\"back\\slash", Value(std::string("tab\tnew\nline\x01\x1f\x7f caf\xC3\xA9")));
    // The smallest 64-bit integer is spelled as a subtraction because 9223372036854775808 does not
    // fit a signed 64-bit literal, and the minus sign is applied only after the literal is read.
    const Value cases[] = {
        Value(),
        Value(true),
        Value(false),
        Value(0),
        Value(-9'223'372'036'854'775'807LL - 1),
        Value(18'446'744'073'709'551'615ULL),
        Value(0.1),
        Value(-1.25e+16),
        Value(1e-7),
        Value(Array{}),
        Value(Object{}),
        Value(Array{Value(Array{}), Value(Object{}), Value(1.5)}),
        Value(std::move(escapes)),
        Value::written(R"({"z":[1,"two"]})"),
        std::move(*read),
    };
    for (const Value& value : cases) {
        const std::string text = compact_json_text(value);
        EXPECT_EQ(json_compact_size(value), text.size()) << text.substr(0, 80);
    }
}

TEST(JsonWriter, LargeMixedDocumentRoundTripsByteIdentical) {
    const std::string source = mixed_document(5000);
    const Result<Value> first = json_value_from_str(source);
    ASSERT_TRUE(first) << first.error().code;
    const std::string canonical = compact_json_text(*first);
    const Result<Value> second = json_value_from_str(canonical);
    ASSERT_TRUE(second) << second.error().code;
    EXPECT_EQ(compact_json_text(*second), canonical);
    EXPECT_EQ(*second, *first);
    // The first blank must be the one inside the first name: r, two bytes for the accented letter
    // and four for cord put it 7 bytes in. The literal is split because the c of cord is a hex
    // digit and would otherwise be taken into the \xA9 escape.
    EXPECT_EQ(canonical.find(' '), canonical.find("r\xC3\xA9" "cord ") + 7);  // blanks only in strings
    // Indentation and line breaks must not change the value, so the pretty text has to lead back
    // to the same canonical bytes.
    const Result<Value> from_pretty = json_value_from_str(pretty_json_text(*first));
    ASSERT_TRUE(from_pretty);
    EXPECT_EQ(compact_json_text(*from_pretty), canonical);
}

}  // namespace
}  // namespace vkr::json
