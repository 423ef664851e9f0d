#include "json/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"

namespace vkr::json {
namespace {

std::string failure_of(std::string_view text) {
    const Result<Value> read = json_value_from_str(text);
    return read ? "read: " + compact_json_text(*read) : read.error().code;
}

std::string nested(std::size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

TEST(JsonReader, MalformedTextFailsWithItsTextAndPosition) {
    struct Case {
        std::string_view text;
        std::string_view failure;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" \n\t ", "EOF while parsing a value at line 2 column 2"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n{}", "trailing characters at line 2 column 1"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{} // note", "trailing characters at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"True", "expected value at line 1 column 1"},
        {"'a'", "expected value at line 1 column 1"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1.5e309", "number out of range at line 1 column 8"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.text), c.failure) << c.text;
}

TEST(JsonReader, InvalidUtf8InStringsIsRefused) {
    const std::string_view bad[] = {
        "\"\x80\"",              // lone continuation byte
        "\"\xC0\xAF\"",          // overlong slash
        "\"\xE0\x80\xAF\"",      // overlong three-byte form
        "\"\xED\xA0\x80\"",      // encoded surrogate U+D800
        "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
        "\"\xE2\x82\"",          // truncated sequence
        "{\"\xFF\":1}",          // keys too
    };
    for (std::string_view text : bad) {
        EXPECT_NE(failure_of(text).find("invalid unicode code point"), std::string::npos) << text;
    }
    EXPECT_EQ(failure_of("\"h\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC\""),
              "read: \"h\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC\"");
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs) {
    const Result<Value> read =
        json_value_from_str(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00\u0000")");
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(read->as_string(), std::string("\"\\/\b\f\n\r\tA\xC3\xA9\xF0\x9F\x98\x80") + '\0');
}

TEST(JsonReader, NumbersTakeTheirKind) {
    struct Case {
        std::string_view text;
        NumberKind kind;
        std::string_view written;
    };
    const Case cases[] = {
        {"0", NumberKind::Unsigned, "0"},
        {"18446744073709551615", NumberKind::Unsigned, "18446744073709551615"},
        {"18446744073709551616", NumberKind::Float, "1.8446744073709552e+19"},
        {"-1", NumberKind::Negative, "-1"},
        {"-9223372036854775808", NumberKind::Negative, "-9223372036854775808"},
        {"-9223372036854775809", NumberKind::Float, "-9.223372036854776e+18"},
        {"-0", NumberKind::Float, "-0.0"},
        {"1.0", NumberKind::Float, "1.0"},
        {"1E2", NumberKind::Float, "100.0"},
        {"1e-400", NumberKind::Float, "0.0"},
        {"-1e-400", NumberKind::Float, "-0.0"},
        {"2.5e-324", NumberKind::Float, "5e-324"},
        {"1.7976931348623157e308", NumberKind::Float, "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        const Result<Value> read = json_value_from_str(c.text);
        ASSERT_TRUE(read) << c.text << ": " << read.error().code;
        ASSERT_TRUE(read->is_number()) << c.text;
        EXPECT_EQ(read->number_kind(), c.kind) << c.text;
        EXPECT_EQ(compact_json_text(*read), c.written) << c.text;
    }
}

// Runs of blanks of every usual shape (one space, a line break and indentation shorter and
// longer than eight bytes, other blanks inside or after the indentation) between every two
// tokens, and near the end of the text: the value reads the same, and a failure just after
// the run (a byte that is no blank, or the end of the text) is placed at that byte.
TEST(JsonReader, BlankRunsOfEveryShapeBetweenEveryTwoTokens) {
    const std::vector<std::string_view> tokens = {"{", "\"a\"", ":", "[", "1", ",", "-2.5e3", ",", "\"x\"", ",", "true",
                                                  ",", "{", "}", "]", ",", "\"b\"", ":", "null", "}"};
    const std::string expected = R"(read: {"a":[1,-2500.0,"x",true,{}],"b":null})";
    std::vector<std::string> runs = {" ", "  ", "\t", "\r\n", " \n", "\n", "\n\n", "\n \t ", "\n  \r\n  ", "\n\t\t"};
    for (const std::size_t spaces : {1, 3, 7, 8, 9, 15, 16, 17}) {
        runs.push_back("\n" + std::string(spaces, ' '));
        runs.push_back("\n" + std::string(spaces, ' ') + "\n ");
    }
    // Each text is read from storage of exactly its size, so that a look past its end is a
    // read outside storage (which the address sanitizer reports).
    const auto read_exact = [](const std::string& text) {
        const std::unique_ptr<char[]> storage(new char[text.size()]);
        std::memcpy(storage.get(), text.data(), text.size());
        const Result<Value> read = json_value_from_str(std::string_view(storage.get(), text.size()));
        return read ? "read: " + compact_json_text(*read) : read.error().code;
    };
    // Where a failure at the end of `text`, or at its last byte, is placed.
    const auto position_of_end = [](const std::string& text) {
        const std::size_t line_start = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
        const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        return " at line " + std::to_string(line) + " column " + std::to_string(text.size() - line_start);
    };
    for (const std::string& run : runs) {
        std::string everywhere;
        for (std::size_t gap = 0; gap <= tokens.size(); ++gap) {
            std::string text;
            for (std::size_t i = 0; i < tokens.size(); ++i) {
                if (i == gap) text += run;
                text += tokens[i];
            }
            if (gap == tokens.size()) text += run;
            EXPECT_EQ(read_exact(text), expected) << testing::PrintToString(text);
            everywhere += run;
            if (gap < tokens.size()) everywhere += tokens[gap];
            // Cut after the run, and a stray byte after it.
            std::string prefix;
            for (std::size_t i = 0; i < gap; ++i) prefix += tokens[i];
            prefix += run;
            if (gap < tokens.size()) {
                const std::string cut = read_exact(prefix);
                EXPECT_TRUE(!cut.starts_with("read: ") && cut.ends_with(position_of_end(prefix))) << cut;
            }
            const std::string stray = prefix + "\x0b";
            const std::string refused = read_exact(stray);
            EXPECT_TRUE(!refused.starts_with("read: ") && refused.ends_with(position_of_end(stray))) << refused;
        }
        EXPECT_EQ(read_exact(everywhere), expected) << testing::PrintToString(everywhere);
    }
}

// Integer literals of 1 to 25 digits, around where 64 bits overflow (all nines, a one and
// zeros, the limits and their neighbours, and pseudo-random digits), with either sign and as
// they stand or with a fraction or an exponent: each takes the kind and the value the
// library's reading of the same text gives (an integer that fits, else the nearest double).
TEST(JsonReader, IntegersOfEveryDigitCountTakeTheirKindAndValue) {
    std::vector<std::string> digits = {
        "18446744073709551615", "18446744073709551616", "18446744073709551619", "18446744073709551620",
        "9223372036854775807",  "9223372036854775808",  "9223372036854775809",  "9999999999999999999",
        "10000000000000000000", "99999999999999999999", "184467440737095516150"};
    std::uint64_t state = 43;
    for (std::size_t count = 1; count <= 25; ++count) {
        digits.push_back(std::string(count, '9'));
        digits.push_back("1" + std::string(count - 1, '0'));
        for (int i = 0; i < 4; ++i) {
            std::string random;
            for (std::size_t d = 0; d < count; ++d) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                random += static_cast<char>('0' + (d == 0 ? 1 + (state >> 33) % 9 : (state >> 33) % 10));
            }
            digits.push_back(std::move(random));
        }
    }
    for (const std::string& magnitude : digits) {
        for (const std::string_view sign : {"", "-"}) {
            for (const std::string_view tail : {"", ".5", "e3", ".0e-2"}) {
                const std::string literal = std::string(sign) + magnitude + std::string(tail);
                const Result<Value> read = json_value_from_str(literal);
                ASSERT_TRUE(read) << literal << ": " << read.error().code;
                const char* first = literal.data();
                const char* last = first + literal.size();
                std::uint64_t unsigned_value = 0;
                std::int64_t signed_value = 0;
                double float_value = 0.0;
                if (tail.empty() && sign.empty() && std::from_chars(first, last, unsigned_value).ec == std::errc()) {
                    ASSERT_TRUE(read->is_unsigned()) << literal;
                    EXPECT_EQ(read->unsigned_value(), unsigned_value) << literal;
                } else if (tail.empty() && !sign.empty() && std::from_chars(first, last, signed_value).ec == std::errc()) {
                    ASSERT_EQ(read->number_kind(), NumberKind::Negative) << literal;
                    EXPECT_EQ(read->negative_value(), signed_value) << literal;
                } else {
                    std::from_chars(first, last, float_value);
                    ASSERT_TRUE(read->is_float()) << literal;
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(read->float_value()), std::bit_cast<std::uint64_t>(float_value))
                        << literal;
                }
            }
        }
    }
}

// Every float literal reads as the double nearest to it, whichever way it is converted:
// short decimals near the limits of exact doubles and powers of ten, and a long
// generated series, each compared bit for bit with the library's reading of the text.
TEST(JsonReader, FloatsReadAsTheNearestDouble) {
    std::vector<std::string> literals = {
        "0.1", "0.2", "0.3", "4.35", "-2.5", "-0.0", "0.0e5", "1e22", "1e23", "1.5e-22", "1.5e-23",
        "9007199254740991.0", "9007199254740992.0", "9007199254740993.0", "900719925474099.3",
        "9007199254740993e-1", "123456.0625", "0.30000000000000004", "3.0e-5", "5e-324",
        "2.2250738585072014e-308", "1.7976931348623157e308", "0.000000000000000000000000001",
        "1234567890123456789.0", "12345678901234567890e-20", "7.2057594037927933e16",
        "4503599627370497.5", "1e-22", "1E+22", "-1e+0", "99999999999999999999e-2",
    };
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    const auto next = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return state >> 11;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string literal = i % 2 ? "-" : "";
        literal += std::to_string(next() % (std::uint64_t{1} << (next() % 60 + 1)));
        const std::string digits = std::to_string(next());
        literal += "." + digits.substr(0, next() % digits.size() + 1);
        if (i % 3 != 0) literal += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
        literals.push_back(std::move(literal));
    }
    for (const std::string& literal : literals) {
        double expected = 0.0;
        std::from_chars(literal.data(), literal.data() + literal.size(), expected);
        const Result<Value> read = json_value_from_str(literal);
        ASSERT_TRUE(read) << literal << ": " << read.error().code;
        ASSERT_TRUE(read->is_float()) << literal;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(read->float_value()), std::bit_cast<std::uint64_t>(expected))
            << literal;
    }
}

// Objects of one size read one after another, their keys given in the same order, in
// other orders, repeated or already sorted: each reads sorted, the last of a key winning.
TEST(JsonReader, ObjectsOfOneSizeReadSortedWhateverTheirKeyOrder) {
    const std::vector<std::vector<std::string_view>> orders = {
        {"c", "a", "b"}, {"c", "a", "b"}, {"c", "a", "c"}, {"c", "a", "b"}, {"a", "c", "a"},
        {"b", "c", "a"}, {"a", "b", "c"}, {"b", "c", "a"}, {"b", "b", "b"}, {"b", "c", "a"},
        {"kexts_and_more", "id", "kexts"}, {"kexts_and_more", "id", "kexts"},
    };
    std::string list = "[";
    std::string expected_list = "[";
    int number = 0;
    for (const auto& keys : orders) {
        std::string text = "{";
        std::vector<Member> members;
        for (const std::string_view key : keys) {
            if (text.size() > 1) text += ",";
            text += "\"" + std::string(key) + "\":" + std::to_string(++number);
            members.push_back(Member{String(key), Value(number)});
        }
        text += "}";
        const std::string expected = compact_json_text(Value(Object::from_members(std::move(members))));
        EXPECT_EQ(failure_of(text), "read: " + expected) << text;
        if (list.size() > 1) {
            list += ",";
            expected_list += ",";
        }
        list += text;
        expected_list += expected;
    }
    EXPECT_EQ(failure_of(list + "]"), "read: " + expected_list + "]");
}

// Objects of 1 to 40 members (below and above the size where sorting changes method),
// keys drawn from a few that agree in their first eight bytes, differ only by a zero byte
// or a byte above 0x7f, or are prefixes of one another, in shuffled order with repeats: each
// reads as the object built from the same members, the last of a key winning.
TEST(JsonReader, KeysSortByteWiseAtEverySizeWithRepeats) {
    const std::vector<std::string> pool = {
        "", "a", std::string("a\0", 2), std::string("a\0b", 3), "a\x01", "ab", "abcdefg", "abcdefgh",
        std::string("abcdefgh\0", 9), "abcdefgh\x7f", "abcdefgh\xC3\xA9", "abcdefghi", "abcdefgi", "b",
        "\xC3\xA9", "\xE4\xB8\xAD", "zzzzzzzzzzzzzzzz", "zzzzzzzzzzzzzzzzz", "abc", "abd",
    };
    std::uint64_t state = 52;
    const auto next = [&state](std::uint64_t below) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % below;
    };
    const auto quoted = [](const std::string& key) {
        std::string out = "\"";
        for (const char c : key) {
            if (c == '\0') out += "\\u0000";
            else if (c == '\x01') out += "\\u0001";
            else out += c;
        }
        return out + "\"";
    };
    for (std::size_t size = 1; size <= 40; ++size) {
        for (int round = 0; round < 6; ++round) {
            // Rounds alternate between distinct keys and keys that repeat.
            std::vector<std::string> keys;
            for (std::size_t i = 0; i < size; ++i) {
                std::string key = pool[next(pool.size())];
                if (round % 2 == 0) key += "#" + std::to_string(i);
                keys.push_back(std::move(key));
            }
            std::string text = "{";
            std::vector<Member> members;
            for (std::size_t i = 0; i < size; ++i) {
                if (i != 0) text += ",";
                text += quoted(keys[i]) + ":" + std::to_string(i);
                members.push_back(Member{String(keys[i]), Value(static_cast<std::uint64_t>(i))});
            }
            text += "}";
            const std::string expected = compact_json_text(Value(Object::from_members(std::move(members))));
            EXPECT_EQ(failure_of(text), "read: " + expected) << text;
        }
    }
}

// Keys and strings of every length around the short-text limit, plain or with an escape
// first or last, as keys and values of one object and as elements of a list. Escaped keys
// are decoded into the reader's scratch text, which the next key overwrites: each member
// must keep its own copy.
TEST(JsonReader, KeysAndStringsKeepTheirTextAtEveryLength) {
    struct Form {
        std::string_view name;
        std::string_view raw_prefix, raw_suffix;  // as written in the text
        std::string_view prefix, suffix;          // as decoded
    };
    const Form forms[] = {
        {"plain", "", "", "", ""},
        {"escape first", "\\n", "", "\n", ""},
        {"escape last", "", "\\u00e9", "", "\xC3\xA9"},
    };
    for (const Form& form : forms) {
        std::string text = "{";
        std::string list = "[";
        Object expected;
        Array expected_list;
        for (std::size_t length = 0; length <= 40; ++length) {
            const std::string body(length, static_cast<char>('a' + length % 26));
            const std::string raw = std::string(form.raw_prefix) + body + std::string(form.raw_suffix);
            const std::string decoded = std::string(form.prefix) + body + std::string(form.suffix);
            if (length > 0) {
                text += ",";
                list += ",";
            }
            text += "\"" + raw + "\":\"" + raw + "\"";
            list += "\"" + raw + "\"";
            expected.insert(decoded, Value(decoded));
            expected_list.emplace_back(decoded);
        }
        text += "}";
        list += "]";
        EXPECT_EQ(failure_of(text), "read: " + compact_json_text(Value(std::move(expected)))) << form.name;
        EXPECT_EQ(failure_of(list), "read: " + compact_json_text(Value(std::move(expected_list)))) << form.name;
    }
}

// Strings are looked through eight bytes at a time: a byte that needs a closer look must be
// found at every place in and around those eight, whether it ends the string, decodes to
// something else or is refused (the column names the byte refused).
TEST(JsonReader, StringsFindEachSpecialByteWherever) {
    struct Case {
        std::string_view name;
        std::string_view raw;      // as written in the text, after the plain bytes
        std::string_view decoded;  // what the string then holds; empty when it is refused
        std::string_view failure;  // the failure's text before its position
    };
    const Case cases[] = {
        {"two-byte", "\xC3\xA9z", "\xC3\xA9z", ""},
        {"three-byte", "\xE2\x82\xACz", "\xE2\x82\xACz", ""},
        {"four-byte", "\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80z", ""},
        {"escape", "\\tz", "\tz", ""},
        {"closing quote", "", "", ""},
        {"control", "\x01z", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"unit separator", "\x1Fz", "", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"invalid byte", "\xFFz", "", "invalid unicode code point"},
        {"surrogate", "\xED\xA0\x80z", "", "invalid unicode code point"},
    };
    for (std::size_t plain = 0; plain <= 19; ++plain) {
        const std::string before(plain, 'a');
        for (const Case& c : cases) {
            const std::string text = "[\"" + before + std::string(c.raw) + "\"]";
            const std::string got = failure_of(text);
            if (c.failure.empty()) {
                const Array expected{Value(before + std::string(c.decoded))};
                EXPECT_EQ(got, "read: " + compact_json_text(Value(expected))) << c.name << " after " << plain;
            } else {
                // The refused byte is the one after the bracket, the quote and the plain bytes.
                const std::string at = " at line 1 column " + std::to_string(plain + 3);
                EXPECT_EQ(got, std::string(c.failure) + at) << c.name << " after " << plain;
            }
        }
        // A text that ends inside the string, right after the plain bytes.
        EXPECT_EQ(failure_of("[\"" + before), "EOF while parsing a string at line 1 column " + std::to_string(plain + 2))
            << plain;
    }
}

// Containers read from a text share storage; they must change, move, be kept and be let go
// of exactly as containers built by code do. Each step runs on a value read from the text
// and on a copy of it (storage of its own); both must then write the text given.
TEST(JsonReader, ValuesReadChangeAndLiveOnLikeValuesBuilt) {
    const std::string text =
        R"({"list":[1,"two",[3],{"four":4}],"map":{"a":[],"b":{"c":[5,6]},"d":"a string longer than short"},)"
        R"("empty":[],"more":[[7],[8,[9]],{"x":{"y":[10]}}]})";
    const std::string map = R"("map":{"a":[],"b":{"c":[5,6]},"d":"a string longer than short"})";
    struct Step {
        std::string_view what;
        void (*apply)(Value&);
        std::string written;
    };
    const Step steps[] = {
        // The lists read have no spare room, so each of these grows one, from its own element.
        {"push an element of its own",
         [](Value& v) { v.as_object()["list"].as_array().push_back(v.as_object()["list"].as_array()[2]); },
         R"({"empty":[],"list":[1,"two",[3],{"four":4},[3]],)" + map + R"(,"more":[[7],[8,[9]],{"x":{"y":[10]}}]})"},
        {"insert its last element first",
         [](Value& v) {
             Array& l = v.as_object()["list"].as_array();
             l.insert(l.begin(), l.back());
         },
         R"({"empty":[],"list":[[3],1,"two",[3],{"four":4},[3]],)" + map + R"(,"more":[[7],[8,[9]],{"x":{"y":[10]}}]})"},
        {"emplace from its own element",
         [](Value& v) {
             Array& l = v.as_object()["more"].as_array();
             l.emplace_back(l[1]);
         },
         R"({"empty":[],"list":[[3],1,"two",[3],{"four":4},[3]],)" + map +
             R"(,"more":[[7],[8,[9]],{"x":{"y":[10]}},[8,[9]]]})"},
        {"erase the first two",
         [](Value& v) {
             Array& l = v.as_object()["list"].as_array();
             l.erase(l.begin(), l.begin() + 2);
         },
         R"({"empty":[],"list":["two",[3],{"four":4},[3]],)" + map + R"(,"more":[[7],[8,[9]],{"x":{"y":[10]}},[8,[9]]]})"},
        {"resize up from its own element",
         [](Value& v) {
             Array& l = v.as_object()["list"].as_array();
             l.resize(l.size() + 3, l[0]);
         },
         R"({"empty":[],"list":["two",[3],{"four":4},[3],"two","two","two"],)" + map +
             R"(,"more":[[7],[8,[9]],{"x":{"y":[10]}},[8,[9]]]})"},
        {"resize down", [](Value& v) { v.as_object()["list"].as_array().resize(2); },
         R"({"empty":[],"list":["two",[3]],)" + map + R"(,"more":[[7],[8,[9]],{"x":{"y":[10]}},[8,[9]]]})"},
        {"take over a child", [](Value& v) { v = std::move(v.as_object()["more"]); },
         R"([[7],[8,[9]],{"x":{"y":[10]}},[8,[9]]])"},
        {"an element becomes its own child",
         [](Value& v) {
             Array& l = v.as_array();
             l[1] = std::move(l[1].as_array()[1]);
         },
         R"([[7],[9],{"x":{"y":[10]}},[8,[9]]])"},
        {"insert keys into a read object",
         [](Value& v) {
             Object& o = v.as_array()[2].as_object();
             o.insert("a", Value("new"));
             o["z"] = Value(Array{Value(1)});
             o.insert("x", o["z"]);
         },
         R"([[7],[9],{"a":"new","x":[1],"z":[1]},[8,[9]]])"},
        {"erase a key", [](Value& v) { v.as_array()[2].as_object().erase("z"); },
         R"([[7],[9],{"a":"new","x":[1]},[8,[9]]])"},
        {"members taken and given back",
         [](Value& v) {
             Object& o = v.as_array()[2].as_object();
             std::vector<Member> members = o.take_members();
             members.push_back(Member{"b", Value(2)});
             o = Object::from_members(std::move(members));
         },
         R"([[7],[9],{"a":"new","b":2,"x":[1]},[8,[9]]])"},
        {"clear and refill",
         [](Value& v) {
             Array& l = v.as_array();
             l.clear();
             l.push_back(Value("again"));
         },
         R"(["again"])"},
    };
    Result<Value> read = json_value_from_str(text);
    ASSERT_TRUE(read.has_value());
    Value& from_text = *read;
    Value built = from_text;
    for (const Step& step : steps) {
        step.apply(from_text);
        step.apply(built);
        EXPECT_EQ(compact_json_text(from_text), step.written) << step.what;
        EXPECT_EQ(compact_json_text(built), step.written) << step.what;
        EXPECT_EQ(from_text, built) << step.what;
    }

    // Parts kept from several texts outlive their roots and the reads, and move between
    // containers of either kind.
    std::vector<Value> kept;
    std::string expected = "[";
    for (int i = 0; i < 40; ++i) {
        std::string big = "[";
        for (int j = 0; j < 2000; ++j) big += (j > 0 ? ",{\"k\":[" : "{\"k\":[") + std::to_string(i * 10000 + j) + "]}";
        big += "]";
        Result<Value> document = json_value_from_str(big);
        ASSERT_TRUE(document.has_value());
        Array& records = document->as_array();
        const int picked = i * 37 % 2000;
        kept.push_back(std::move(records[static_cast<std::size_t>(picked)]));
        Value copy = records[1999];
        kept.push_back(std::move(copy));
        expected += std::string(i > 0 ? "," : "") + "{\"k\":[" + std::to_string(i * 10000 + picked) + "]},{\"k\":[" +
                    std::to_string(i * 10000 + 1999) + "]}";
    }
    expected += "]";
    Array together(std::move(kept));
    EXPECT_EQ(compact_json_text(Value(std::move(together))), expected);
}

// Strings and keys read from a text sit in blocks shared with the rest of the read; each
// way a string can leave its document must leave it whole after the document, the reader
// and the other strings of its block are gone.
TEST(JsonReader, StringsReadLiveOnWhereverTheyGo) {
    const std::string longer = "a string longer than fifteen bytes";
    // Escapes that shrink a long raw text below, at and above the length kept inside.
    const std::string shrunk = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // from 24 raw bytes
    const std::string at_short = "fourteen+one\n\t";                 // 15 bytes from 17
    const std::string shrunk_long = std::string(40, 'x') + "\"";      // 41 bytes from 42
    std::string text = R"({"a key longer than fifteen bytes":")" + longer + R"(","e":"\u00e9\u00e9\u00e9\u00e9",)" +
                       R"("f":"fourteen+one\n\t","g":")" + std::string(40, 'x') + R"(\"","list":[)";
    for (int i = 0; i < 300; ++i) text += (i > 0 ? ",\"" : "\"") + longer + "-" + std::to_string(i) + "\"";
    text += "]}";
    struct Way {
        std::string_view what;
        String (*take)(Value&);  // what is kept once the document goes
        std::string kept;
    };
    const Way ways[] = {
        {"a copy of a string", [](Value& v) { return String(v.as_object()["list"].as_array()[7].as_string()); },
         longer + "-7"},
        {"a string moved out", [](Value& v) { return std::move(v.as_object()["list"].as_array()[299].as_string()); },
         longer + "-299"},
        {"a key moved out", [](Value& v) { return std::move(v.as_object().take_members().front().key); },
         "a key longer than fifteen bytes"},
        {"a key copied", [](Value& v) { return String(v.as_object().member_at(0).key); },
         "a key longer than fifteen bytes"},
        {"shrunk by escapes", [](Value& v) { return std::move(v.as_object()["e"].as_string()); }, shrunk},
        {"shrunk to the inside length", [](Value& v) { return std::move(v.as_object()["f"].as_string()); }, at_short},
        {"shrunk but still long", [](Value& v) { return std::move(v.as_object()["g"].as_string()); }, shrunk_long},
        {"assigned from itself",
         [](Value& v) {
             String& s = v.as_object()["list"].as_array()[3].as_string();
             const String& same = s;
             s = same;
             return std::move(s);
         },
         longer + "-3"},
        {"a value given its own string",
         [](Value& v) {
             Value& list = v.as_object()["list"];
             list = list.as_array()[5];
             return std::move(list.as_string());
         },
         longer + "-5"},
        {"a value moved to another thread and dropped there",
         [](Value& v) {
             Value moved = std::move(v.as_object()["list"]);
             String kept(moved.as_array()[250].as_string());
             std::thread([gone = std::move(moved)]() mutable { gone = Value(); }).join();
             return kept;
         },
         longer + "-250"},
    };
    for (const Way& way : ways) {
        String kept;
        std::string after;
        {
            Result<Value> read = json_value_from_str(text);
            ASSERT_TRUE(read.has_value()) << way.what;
            kept = way.take(*read);
        }
        // Another read on this thread takes blocks of the same size that went before.
        const Result<Value> other = json_value_from_str(text);
        ASSERT_TRUE(other.has_value());
        EXPECT_EQ(kept, way.kept) << way.what;
        EXPECT_EQ(std::string_view(kept.c_str()), way.kept) << way.what;  // ends in a zero byte
    }

    // What the other strings of the text read, with the room the escaped ones left.
    const Result<Value> read = json_value_from_str(text);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->get("e")->as_string(), shrunk);
    EXPECT_EQ(read->get("f")->as_string(), at_short);
    EXPECT_EQ(read->get("g")->as_string(), shrunk_long);
    EXPECT_EQ(read->get("list")->as_array()[0].as_string(), longer + "-0");
    // A failure inside a string being decoded gives its room back (the leak check of a
    // sanitized build sees one that does not).
    EXPECT_EQ(failure_of(R"({"k":")" + longer + R"(\n)" + longer + R"(\x"})"),
              "invalid escape at line 1 column " + std::to_string(6 + 2 * longer.size() + 4));
    EXPECT_EQ(failure_of(R"(["\n)" + longer), "EOF while parsing a string at line 1 column " +
                                                  std::to_string(4 + longer.size()));
}

// An array of two values moved in (a braced list would copy them).
Value array_of_two(Value one, Value two) {
    Array both;
    both.push_back(std::move(one));
    both.push_back(std::move(two));
    return Value(std::move(both));
}

// Taking a value apart gives each block back what the value's parts held of it, whatever
// the parts came from: a document that holds parts of another read, copies with storage of
// their own, values built by code, and nesting deeper than the walk goes on the stack.
// After each drop another read takes the blocks that went; what is left must read whole.
TEST(JsonReader, PartsOfSeveralReadsAreLetGoOfOnceEach) {
    // Several blocks per text: long strings and keys, containers of each kind.
    const auto text_of = [](std::string_view name) {
        std::string text = R"({"items":[)";
        for (int i = 0; i < 600; ++i) {
            const std::string n = std::to_string(i);
            text += std::string(i > 0 ? "," : "") + R"({"name":")" + std::string(name) + " the name of item " + n +
                    R"(","list":[)" + n + R"(,"a text longer than the inside ones )" + n + R"(",{"deep":[)" + n +
                    R"(]}],"a key longer than fifteen bytes":{}})";
        }
        return text + "]}";
    };
    const std::string first = text_of("first");
    const std::string second = text_of("second");
    const auto items = [](Value& v) -> Array& { return v.as_object()["items"].as_array(); };

    struct Way {
        std::string_view what;
        void (*mix)(Array& a_items, Array& b_items);  // parts of the first read go into the second
        bool second_dropped_first;
        std::size_t part_kept;  // the item of the read dropped last that is kept after it
    };
    const Way ways[] = {
        {"parts moved into another read, the giver dropped first",
         [](Array& from, Array& into) {
             for (std::size_t i = 0; i < 600; i += 7) into[i] = std::move(from[599 - i]);
         },
         false, 0},
        {"parts moved into another read, the taker dropped first",
         [](Array& from, Array& into) {
             for (std::size_t i = 0; i < 600; i += 5) into.push_back(std::move(from[i]));
         },
         true, 1},
        {"strings and keys moved one by one, copies and built values beside them",
         [](Array& from, Array& into) {
             for (std::size_t i = 0; i + 2 < 600; i += 3) {
                 Object& taker = into[i].as_object();
                 taker["name"] = std::move(from[i].as_object()["name"]);
                 taker["members"] = Value(Object::from_members(from[i + 1].as_object().take_members()));
                 taker["copied"] = Value(from[i + 2]);
                 taker["built"] = Value(Array{Value("a built text longer than fifteen"), Value(Array{Value(1)})});
             }
         },
         false, 0},
        {"nested deeper than the walk goes on the stack, holding parts of both",
         [](Array& from, Array& into) {
             for (std::size_t i = 0; i + 1 < 600; i += 50) {
                 Value deep = array_of_two(std::move(from[i]), std::move(into[i + 1]));
                 for (int level = 0; level < 300; ++level) deep = array_of_two(std::move(deep), Value(level));
                 into[i] = std::move(deep);
             }
         },
         false, 0},
    };
    for (const Way& way : ways) {
        Result<Value> a = json_value_from_str(first);
        Result<Value> b = json_value_from_str(second);
        ASSERT_TRUE(a.has_value() && b.has_value()) << way.what;
        way.mix(items(*a), items(*b));
        Value& dropped_first = way.second_dropped_first ? *b : *a;
        Value& dropped_last = way.second_dropped_first ? *a : *b;
        const Value last_was = dropped_last;  // storage of its own
        dropped_first = Value();
        const Result<Value> over_first = json_value_from_str(first);  // takes the blocks that went
        EXPECT_EQ(dropped_last, last_was) << way.what;
        Value part = std::move(items(dropped_last)[way.part_kept]);
        const Value part_was = part;
        dropped_last = Value();
        const Result<Value> over_second = json_value_from_str(second);
        EXPECT_EQ(part, part_was) << way.what;
        EXPECT_EQ(compact_json_text(part), compact_json_text(part_was)) << way.what;
    }
}

TEST(JsonReader, RepeatedKeysKeepTheLastValue) {
    EXPECT_EQ(failure_of(R"({"b":1,"a":2,"b":{"x":3}})"), R"(read: {"a":2,"b":{"x":3}})");
    // Keys that first differ after eight bytes, only in length, or in a byte above 0x7f.
    EXPECT_EQ(failure_of(R"({"abcdefgi":1,"abcdefgh\u00e9":2,"abcdefghz":3,"abcdefghij":4,"abcdefgh":5,"abcdefghz":6,"abcdeg_a":7,"abcdef_z":8})"),
              "read: {\"abcdef_z\":8,\"abcdefgh\":5,\"abcdefghij\":4,\"abcdefghz\":6,\"abcdefgh\xC3\xA9\":2,\"abcdefgi\":1,\"abcdeg_a\":7}");
}

// A member or element read is made on the thread's staging stacks and handed to its
// container's room as its bytes; an earlier member of a repeated key is dropped there. Each
// kind of value that holds storage (long, escaped and short strings, lists and objects that
// hold them) loses to a later member of its key and wins over an earlier one, in objects
// of every size from 2 to 30 (each way of putting keys in order, the remembered orders of
// the objects of one size before), beside lists long enough that the stacks grow while
// the members of the objects around them wait there. Each read must write the text of the
// same members put in by code; a sanitized build sees a dropped value not let go of or one
// let go of twice.
TEST(JsonReader, StagedValuesOfEveryKindMoveOnceAndRepeatsAreDropped) {
    const std::string long_text(40, 'x');
    const std::vector<std::string> values = {
        "\"" + long_text + "\"",
        "\"" + long_text + "\\n\"",
        "\"short\"",
        "[\"" + long_text + "\",{\"k\":\"" + long_text + "\"},[]]",
        "{\"a\":\"" + long_text + "\",\"b\":[{}],\"a\":[\"" + long_text + "\"]}",
        "{}",
        "7",
    };
    std::string big_list = "[";
    for (int i = 0; i < 100; ++i) big_list += (i == 0 ? "\"" : ",\"") + long_text.substr(0, 20) + std::to_string(i) + "\"";
    big_list += "]";
    std::string list = "[";
    Array expected_list;
    for (std::size_t size = 2; size <= 30; ++size) {
        for (std::size_t round = 0; round < values.size(); ++round) {
            // Keys k0.. ascending, rotated or reversed; distinct in odd rounds, one of them
            // repeated in even rounds. An object of distinct keys is read twice: the second
            // time its order is the one remembered from the first.
            const bool distinct = round % 2 == 1;
            std::string text = "{";
            std::vector<Member> members;
            for (std::size_t i = 0; i < size; ++i) {
                const std::size_t shapes[] = {i, (i + round) % size, size - 1 - i};
                const std::size_t at = shapes[(round / 2) % 3];
                const std::string key = "k" + std::to_string(distinct ? at : at % (size - 1));
                const std::string& value = i % 4 == 1 ? big_list : values[(round + i) % values.size()];
                text += (i == 0 ? "\"" : ",\"") + key + "\":" + value;
                const Result<Value> alone = json_value_from_str(value);
                ASSERT_TRUE(alone.has_value());
                members.push_back(Member{String(key), *alone});
            }
            text += "}";
            const Value expected(Object::from_members(std::move(members)));
            for (int times = distinct ? 2 : 1; times > 0; --times) {
                const Result<Value> read = json_value_from_str(text);
                ASSERT_TRUE(read.has_value()) << text;
                EXPECT_EQ(compact_json_text(*read), compact_json_text(expected)) << text;
                list += (list.size() == 1 ? "" : ",") + text;
                expected_list.push_back(expected);
            }
        }
    }
    list += "]";
    // All of them as the elements of one list, and that list as a member beside a repeat.
    EXPECT_EQ(failure_of(list), "read: " + compact_json_text(Value(expected_list)));
    EXPECT_EQ(failure_of(R"({"z":)" + list + R"(,"a":)" + list + R"(,"z":[]})"),
              "read: {\"a\":" + compact_json_text(Value(expected_list)) + ",\"z\":[]}");
}

TEST(JsonReader, NestingOf127LevelsReadsAnd128Fails) {
    EXPECT_EQ(failure_of(nested(127)), "read: " + nested(127));
    EXPECT_EQ(failure_of(nested(128)), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"k\":";
    objects += "1" + std::string(127, '}');
    EXPECT_TRUE(json_value_from_str(objects));
    std::string mixed = "{\"k\":" + nested(127) + "}";
    EXPECT_EQ(failure_of(mixed), "recursion limit exceeded at line 1 column 132");
}

TEST(JsonReader, HostileNestingFailsWithoutExhaustingTheStack) {
    EXPECT_EQ(failure_of(nested(10'000)), "recursion limit exceeded at line 1 column 128");
    const std::string opens(100u << 20, '[');  // a 100 MiB string of "["
    EXPECT_EQ(failure_of(opens), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 10'000; ++i) objects += "{\"a\":";
    EXPECT_EQ(failure_of(objects), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, SkippingHasNoNestingLimitButChecksSyntax) {
    {
        const std::string deep = nested(100'000, "{\"a\":[1,\"x\",null]}");
        TextReader reader(deep);
        EXPECT_TRUE(reader.skip_value());
        EXPECT_TRUE(reader.finish());
    }
    {
        const std::string opens(100u << 20, '[');
        TextReader reader(opens);
        EXPECT_FALSE(reader.skip_value());
        EXPECT_EQ(reader.error().display(), "EOF while parsing a list at line 1 column 104857600");
    }
    struct Case {
        std::string_view text;
        std::string_view failure;
    };
    const Case cases[] = {
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":[}", "expected value at line 1 column 7"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"[\"\xFF\"]", "invalid unicode code point at line 1 column 3"},
        {"[01]", "invalid number at line 1 column 3"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\":1,", "EOF while parsing a value at line 1 column 7"},
    };
    for (const Case& c : cases) {
        TextReader reader(c.text);
        EXPECT_FALSE(reader.skip_value()) << c.text;
        EXPECT_EQ(reader.error().display(), c.failure) << c.text;
    }
}

// A text reads into about its size when it is mostly text, and into many times its size
// when it is dense with values: under a memory limit, each text reads whole (as it does
// without one) within what its values take, and fails with over_allowance set once they
// would take more: for values, as soon as they would, long before the end (a string is
// taken whole, and is no longer than its text). A long list inside another, after a sibling,
// reads whole too (its entries' room is given back while the outer list's stay).
TEST(JsonReader, AMemoryLimitRefusesATextAsSoonAsItsValuesWouldPassIt) {
    const auto list_of = [](std::string_view element, std::size_t count) {
        std::string text = "[";
        for (std::size_t i = 0; i < count; ++i) text.append(i == 0 ? "" : ",").append(element);
        return text + "]";
    };
    std::string members = "{";
    for (int i = 0; i < 25'000; ++i) members += (i == 0 ? "\"k" : ",\"k") + std::to_string(i) + "\":0";
    members += "}";
    std::string long_inside = list_of("0", 70'000);
    long_inside = "[1," + long_inside + ",[2]]";
    struct Case {
        const char* name;
        std::string text;
        double reads_within;  // times its length, beside a block
        double refused_under;
        bool refused_before_end;
    };
    const Case cases[] = {
        {"one long string", "[\"" + std::string(1 << 20, 'x') + "\"]", 1.0, 0.5, false},
        {"zeros", list_of("0", 100'000), 24.0, 16.0, true},
        {"small objects", list_of(R"({"a":0})", 25'000), 12.5, 8.0, true},
        {"many members", members, 8.0, 4.0, true},
        {"a long list inside another", long_inside, 24.0, 16.0, true},
    };
    constexpr std::size_t kBlock = 128 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double length = static_cast<double>(c.text.size());
        {
            TextReader reader(c.text);
            reader.limit_memory(static_cast<std::size_t>(c.reads_within * length) + kBlock);
            Value read;
            ASSERT_TRUE(reader.read_value(read) && reader.finish()) << reader.error().display();
            EXPECT_EQ(compact_json_text(read), compact_json_text(*json_value_from_str(c.text)));
        }
        TextReader reader(c.text);
        reader.limit_memory(static_cast<std::size_t>(c.refused_under * length));
        Value read;
        ASSERT_FALSE(reader.read_value(read) && reader.finish());
        EXPECT_TRUE(reader.error().over_allowance);
        EXPECT_EQ(reader.error().description, "the values would take more memory than allowed");
        if (c.refused_before_end) {
            EXPECT_LT(static_cast<double>(reader.error().column), 0.75 * length) << "refused only once read whole";
        }
    }
    // Other failures are not over the allowance.
    TextReader malformed("[0,0,]");
    malformed.limit_memory(1 << 20);
    Value read;
    EXPECT_FALSE(malformed.read_value(read));
    EXPECT_FALSE(malformed.error().over_allowance);
}

// A reader under a memory limit with a source of more asks it only when its values would
// pass what it has, for what they lack, and reads on with what is granted: a source that
// grants in steps is asked once a step, and the read is the whole read; one that runs dry
// fails the read as over the allowance, having granted what it could.
TEST(JsonReader, AMemoryLimitGrowsByWhatItsSourceGrants) {
    class Steps final : public MemorySource {
    public:
        Steps(std::size_t step, std::size_t total) : step_(step), left_(total) {}
        std::size_t more(std::size_t at_least) override {
            ++asked;
            const std::size_t grant = std::max(at_least, step_);
            if (grant > left_) return 0;
            left_ -= grant;
            granted += grant;
            return grant;
        }
        int asked = 0;
        std::size_t granted = 0;

    private:
        std::size_t step_;
        std::size_t left_;
    };
    std::string zeros = "[0";
    for (int i = 1; i < 100'000; ++i) zeros += ",0";
    zeros += "]";
    constexpr std::size_t kStep = 512 * 1024;
    const struct {
        const char* name;
        std::size_t limit;
        std::size_t source_holds;
        bool read;
    } cases[] = {
        {"a source that holds enough", zeros.size(), 64 * kStep, true},
        {"no room of its own", 0, 64 * kStep, true},
        {"a source that runs dry", zeros.size(), 2 * kStep, false},
        {"an empty source", zeros.size(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Steps source(kStep, c.source_holds);
        TextReader reader(zeros);
        reader.limit_memory(c.limit, &source);
        Value read;
        const bool whole = reader.read_value(read) && reader.finish();
        ASSERT_EQ(whole, c.read) << reader.error().display();
        if (c.read) {
            EXPECT_EQ(compact_json_text(read), zeros);
            // 100,000 values of 24 bytes, asked for in steps, not value by value.
            EXPECT_LE(static_cast<std::size_t>(source.asked), source.granted / kStep + 1);
            EXPECT_GT(c.limit + source.granted, 100'000 * sizeof(Value));
        } else {
            EXPECT_TRUE(reader.error().over_allowance);
            EXPECT_EQ(source.granted, c.source_holds / kStep * kStep) << "asked again after it ran dry";
        }
    }
}

TEST(JsonValueStream, ReadsConsecutiveValuesAndKeepsThoseBeforeAFailure) {
    const std::string deep_third = "[] [] " + std::string(200, '[');
    struct Case {
        std::string_view text;
        std::size_t count;
        std::string_view kept;  // the kept values, written as one array
        std::string_view failure;
    };
    const Case cases[] = {
        {"{\"a\":1}\n{\"b\":2}", 2, "[{\"a\":1},{\"b\":2}]", ""},
        {"{}{}[]\"x\"", 4, "[{},{}]", ""},
        {"1 2 3", 3, "[1,2]", ""},
        {"  ", 0, "[]", ""},
        {"1\"x\"[2]", 3, "[1,\"x\"]", ""},
        {"{\"a\":1} {\"b\":", 1, "[{\"a\":1}]", "EOF while parsing a value at line 1 column 13"},
        {"true story", 1, "[true]", "expected value at line 1 column 6"},
        {"truex", 0, "[]", "trailing characters at line 1 column 5"},
        {"{} 12ab", 1, "[{}]", "trailing characters at line 1 column 6"},
        {deep_third, 2, "[[],[]]", "recursion limit exceeded at line 1 column 134"},
    };
    for (const Case& c : cases) {
        const ValueStream stream = read_json_value_stream(c.text, 2);
        EXPECT_EQ(stream.count, c.count) << c.text;
        EXPECT_EQ(compact_json_text(Value(Array(stream.values))), c.kept) << c.text;
        EXPECT_EQ(stream.error ? stream.error->display() : "", c.failure) << c.text;
    }
}

// Scalars passed over are read under the same rules but are no values: only containers are
// kept and counted. A scalar that fails right after one that read ends the stream cleanly,
// the first one to fail is the stream's failure, and a container's failure stays one.
TEST(JsonValueStream, ScalarsPassedOverAreReadButNeitherKeptNorCounted) {
    struct Case {
        std::string_view text;
        std::size_t count;
        std::size_t passed_over;
        std::string_view kept;
        std::string_view failure;
    };
    const Case cases[] = {
        {"\"note\"\n{\"a\":1}\n{\"b\":2}", 2, 1, "[{\"a\":1},{\"b\":2}]", ""},
        {"15\n\n{} 7 [] null {}", 3, 3, "[{},[]]", ""},
        {"{} \"note\" words after it", 1, 1, "[{}]", ""},
        {"{} 3 lần", 1, 1, "[{}]", ""},
        {"1 2 3", 0, 3, "[]", ""},
        {"{} words", 1, 0, "[{}]", "expected value at line 1 column 4"},
        {"12ab {}", 0, 0, "[]", "trailing characters at line 1 column 3"},
        {"\"note\" {\"b\":", 0, 1, "[]", "EOF while parsing a value at line 1 column 12"},
    };
    for (const Case& c : cases) {
        const ValueStream stream = read_json_value_stream(c.text, 2, nullptr, StreamScalars::passed_over);
        EXPECT_EQ(stream.count, c.count) << c.text;
        EXPECT_EQ(stream.passed_over, c.passed_over) << c.text;
        EXPECT_EQ(compact_json_text(Value(Array(stream.values))), c.kept) << c.text;
        EXPECT_EQ(stream.error ? stream.error->display() : "", c.failure) << c.text;
    }
}

TEST(JsonValueStream, CountsValuesBeyondThoseKeptUnderTheSameRules) {
    const ValueStream counted = read_json_value_stream("{} {} {} 1e999", 2);
    EXPECT_EQ(counted.count, 3u);
    EXPECT_EQ(counted.values.size(), 2u);
    ASSERT_TRUE(counted.error.has_value());
    EXPECT_EQ(counted.error->description, "number out of range");
    const ValueStream deep = read_json_value_stream("{} {} " + nested(128), 2);
    EXPECT_EQ(deep.count, 2u);
    ASSERT_TRUE(deep.error.has_value());
    EXPECT_EQ(deep.error->description, "recursion limit exceeded");
}

// Keeps members named "keep" and anything non-empty, drops scalars in arrays, and keeps at
// most two strings of an array (counted) besides its non-empty containers; the value of a
// member named "whole" is read unsieved.
class TestSieve final : public ValueSieve {
public:
    const ValueSieve& member_sieve(std::string_view key) const override;
    bool keep_member(std::string_view key, const Value& value) const override {
        return key == "keep" || filled(value);
    }
    Sift sift_element(const Value& element, std::size_t counted) const override {
        if (element.is_string()) return counted < 2 ? Sift::KeepCounted : Sift::Drop;
        return filled(element) ? Sift::Keep : Sift::Drop;
    }

private:
    static bool filled(const Value& value) {
        return (value.is_array() && !value.as_array().empty()) || (value.is_object() && !value.as_object().empty());
    }
};

class KeepAll final : public ValueSieve {
public:
    bool keep_member(std::string_view, const Value&) const override { return true; }
    Sift sift_element(const Value&, std::size_t) const override { return Sift::Keep; }
};

const TestSieve kTestSieve;
const KeepAll kKeepAll;

const ValueSieve& TestSieve::member_sieve(std::string_view key) const {
    return key == "whole" ? static_cast<const ValueSieve&>(kKeepAll) : *this;
}

TEST(JsonValueStream, ASieveKeepsWhatItChoosesAndReadsTheSameText) {
    std::string many_members = "{";
    for (int i = 0; i < 200; ++i) many_members += "\"k" + std::to_string(i) + "\":{\"keep\":" + std::to_string(i) + "},";
    many_members += "\"k7\":1,\"k8\":{\"keep\":\"last\"}}";
    struct Case {
        std::string text;
        std::string_view kept;
    };
    const Case cases[] = {
        {R"({"a":1,"keep":2,"b":[],"c":{"d":0}})", R"([{"keep":2}])"},
        {R"([1,"x",[],{},[2],"y","z",{"keep":null}])", R"([["x","y",{"keep":null}]])"},
        {R"({"whole":[1,{}],"inner":{"whole":{"a":1}}})", R"([{"inner":{"whole":{"a":1}},"whole":[1,{}]}])"},
        // The last of a repeated key wins before anything is dropped: a later empty value
        // removes an earlier kept one rather than letting it stand.
        {R"({"a":{"keep":1},"a":0,"b":0,"b":{"keep":2}})", R"([{"b":{"keep":2}}])"},
        // Large objects are sifted on the way; the last "k7" is dropped, the last "k8" kept.
        {many_members, ""},
        // Top-level values stay whatever they are.
        {"1 [] {}", "[1,[],{}]"},
    };
    for (const Case& c : cases) {
        const ValueStream sieved = read_json_value_stream(c.text, 3, &kTestSieve);
        const ValueStream whole = read_json_value_stream(c.text, 3);
        EXPECT_EQ(sieved.count, whole.count) << c.text;
        EXPECT_FALSE(sieved.error.has_value()) << c.text;
        if (!c.kept.empty()) {
            EXPECT_EQ(compact_json_text(Value(Array(sieved.values))), c.kept) << c.text;
        }
    }
    const ValueStream members = read_json_value_stream(many_members, 1, &kTestSieve);
    const Object& object = members.values.at(0).as_object();
    EXPECT_EQ(object.size(), 199u);
    EXPECT_EQ(object.find("k7"), nullptr);
    EXPECT_EQ(compact_json_text(*object.find("k8")), R"({"keep":"last"})");
    EXPECT_EQ(compact_json_text(*object.find("k199")), R"({"keep":199})");
}

TEST(JsonValueStream, ASieveChangesNoFailure) {
    const std::string texts[] = {
        R"({"a":[1,2,"x"],"b":)", R"([1,2,)", R"({"a":1,})", "[" + nested(127) + "]", R"({"a":[1e999]})",
        R"({"keep":"\ud800"})", "[1] 12ab",
    };
    for (const std::string& text : texts) {
        const ValueStream sieved = read_json_value_stream(text, 3, &kTestSieve);
        const ValueStream whole = read_json_value_stream(text, 3);
        EXPECT_EQ(sieved.count, whole.count) << text;
        ASSERT_EQ(sieved.error.has_value(), whole.error.has_value()) << text;
        if (whole.error) {
            EXPECT_EQ(sieved.error->display(), whole.error->display()) << text;
        }
    }
}

// A report cut short: the object that broke off keeps the members that closed before the
// break, with or without a sieve, and the failure is the one a plain read gives.
TEST(JsonValueStream, AnObjectThatBreaksOffKeepsTheMembersBeforeTheBreak) {
    struct Case {
        std::string text;
        std::string_view members;   // compact text of the kept members
        std::string_view open_key;  // "-": no open member
        std::string_view open_value;
    };
    const Case cases[] = {
        {R"({"h":1} {"a":1,"b":{"c":[1,2]},"keep":"x","d":"cut he)", R"({"a":1,"b":{"c":[1,2]},"keep":"x"})",
         "d", R"("cut he)"},
        {R"({"a":1,"b":{"c":[1,)", R"({"a":1})", "b", R"({"c":[1,)"},
        {R"({"a":1,"ke)", R"({"a":1})", "-", ""},
        {R"({"a":1,"b")", R"({"a":1})", "-", ""},
        {R"({"a":1,"b":  )", R"({"a":1})", "b", ""},
        {R"({"a":1 x)", R"({"a":1})", "-", ""},
        {R"({"a":1,"a":2,"b":tru)", R"({"a":2})", "b", "tru"},
        {R"({)", "{}", "-", ""},
    };
    for (const Case& c : cases) {
        for (const ValueSieve* sieve : {static_cast<const ValueSieve*>(nullptr), static_cast<const ValueSieve*>(&kKeepAll)}) {
            SCOPED_TRACE(c.text + (sieve ? " (sieved)" : ""));
            std::optional<BrokenObject> broken;
            const ValueStream kept = read_json_value_stream(c.text, 3, sieve, broken);
            const ValueStream plain = read_json_value_stream(c.text, 3, sieve);
            ASSERT_TRUE(kept.error && plain.error);
            EXPECT_EQ(kept.error->display(), plain.error->display());
            EXPECT_EQ(kept.count, plain.count);
            ASSERT_TRUE(broken.has_value());
            EXPECT_EQ(compact_json_text(Value(broken->members)), c.members);
            EXPECT_EQ(broken->open_key.value_or("-"), c.open_key);
            if (broken->open_key) {
                EXPECT_EQ(std::string_view(c.text).substr(broken->open_value_offset), c.open_value);
            }
        }
    }
    // A value that is no object, or a stream that breaks after what is kept, leaves nothing.
    for (std::string_view text : {R"({"a":1} [1,)", R"({"a":1} {"b":2} {"c":3} {"d":)", R"({"a":1} {"b":2})"}) {
        std::optional<BrokenObject> broken;
        (void)read_json_value_stream(text, 3, nullptr, broken);
        EXPECT_FALSE(broken.has_value()) << text;
    }
}

TEST(JsonReadError, DisplayWithAndWithoutPosition) {
    EXPECT_EQ((ReadError{"missing field `a`", 3, 14}).display(), "missing field `a` at line 3 column 14");
    EXPECT_EQ((ReadError{"missing field `a`", std::nullopt, 0}).display(), "missing field `a`");
}

TEST(JsonDescriptions, NameWhatWasFound) {
    EXPECT_EQ(describe_found(Value()), "null");
    EXPECT_EQ(describe_found(Value(false)), "boolean `false`");
    EXPECT_EQ(describe_found(Value(-5)), "integer `-5`");
    EXPECT_EQ(describe_found(Value(18446744073709551615ull)), "integer `18446744073709551615`");
    EXPECT_EQ(describe_found(Value(1.0)), "floating point `1.0`");
    EXPECT_EQ(describe_found(Value("a\"b\n")), "string \"a\\\"b\\n\"");
    EXPECT_EQ(describe_found(Value(Array{})), "sequence");
    EXPECT_EQ(describe_found(Value(Object{})), "map");
    const std::string_view one[] = {"a"};
    const std::string_view two[] = {"a", "b"};
    const std::string_view three[] = {"a", "b", "c"};
    EXPECT_EQ(backquoted_list(one), "`a`");
    EXPECT_EQ(backquoted_list(two), "`a` or `b`");
    EXPECT_EQ(backquoted_list(three), "one of `a`, `b`, `c`");
}

}  // namespace
}  // namespace vkr::json
