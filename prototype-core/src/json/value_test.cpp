#include "json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <limits>

#include "json/writer.h"

namespace vkr::json {
namespace {

std::vector<std::string> keys_of(const Object& object) {
    std::vector<std::string> keys;
    for (const Member& m : object) keys.push_back(m.key);
    return keys;
}

TEST(JsonObject, KeepsKeysInByteOrderAndReplacesOnInsert) {
    Object object;
    EXPECT_FALSE(object.insert("b", 1).has_value());
    EXPECT_FALSE(object.insert("a", 2).has_value());
    EXPECT_FALSE(object.insert("a_b", 3).has_value());
    EXPECT_FALSE(object.insert("B", 4).has_value());
    const std::optional<Value> previous = json_map_insert(object, "a", Value("second"));
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(*previous, Value(2));
    EXPECT_EQ(keys_of(object), (std::vector<std::string>{"B", "a", "a_b", "b"}));
    EXPECT_EQ(*object.find("a"), Value("second"));
    // A prefix sorts before the longer key; bytes compare unsigned (é after z).
    Object prefixes{{"state_machine", 1}, {"\xc3\xa9", 2}, {"state", 3}, {"z", 4}};
    EXPECT_EQ(keys_of(prefixes), (std::vector<std::string>{"state", "state_machine", "z", "\xc3\xa9"}));
    // Keys that first differ after eight bytes, or only in length.
    Object longer{{"abcdefgi", 1}, {"abcdefgh\xc3\xa9", 2}, {"abcdefghz", 3}, {"abcdefghij", 4}, {"abcdefgh", 5},
                  {"abcdeg_a", 6}, {"abcdef_z", 7}};
    const std::vector<std::string> expected{"abcdef_z", "abcdefgh", "abcdefghij", "abcdefghz", "abcdefgh\xc3\xa9",
                                            "abcdefgi", "abcdeg_a"};
    EXPECT_EQ(keys_of(longer), expected);
    EXPECT_EQ(*longer.find("abcdefghz"), Value(3));
    EXPECT_EQ(longer.find("abcdefghi"), nullptr);
}

TEST(JsonObject, FromMembersKeepsTheLastOfRepeatedKeys) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, int>> given;
        std::vector<std::string> keys;
        std::string_view repeated;
        int last;
    };
    const Case cases[] = {
        {"out of order", {{"k", 1}, {"a", 2}, {"k", 3}, {"k", 4}}, {"a", "k"}, "k", 4},
        // Members already in key order skip the sort, but not the one-per-key rule.
        {"already in key order", {{"a", 1}, {"a", 2}, {"b", 3}}, {"a", "b"}, "a", 2},
    };
    for (const Case& c : cases) {
        std::vector<Member> members;
        for (const auto& [key, number] : c.given) members.push_back({String(key), Value(number)});
        const Object object = Object::from_members(std::move(members));
        EXPECT_EQ(keys_of(object), c.keys) << c.what;
        ASSERT_NE(object.find(c.repeated), nullptr) << c.what;
        EXPECT_EQ(*object.find(c.repeated), Value(c.last)) << c.what;
    }
}

TEST(JsonObject, LookupEraseAndIndexing) {
    Object object{{"x", 1}};
    EXPECT_EQ(object.find("missing"), nullptr);
    object["y"] = Value("new");
    EXPECT_EQ(object.size(), 2u);
    EXPECT_TRUE(object.erase("x"));
    EXPECT_FALSE(object.erase("x"));
    EXPECT_EQ(keys_of(object), (std::vector<std::string>{"y"}));
}

TEST(JsonValue, NumbersKeepTheirKind) {
    EXPECT_TRUE(Value(5).is_unsigned());
    EXPECT_TRUE(Value(std::int64_t{5}).is_unsigned());  // non-negative signed: unsigned kind
    EXPECT_TRUE(Value(-5).is_negative());
    EXPECT_TRUE(Value(5.0).is_float());
    EXPECT_TRUE(Value(-0.0).is_float());
    EXPECT_EQ(Value(std::numeric_limits<std::int64_t>::min()).get_i64(),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(Value(std::numeric_limits<std::uint64_t>::max()).get_i64(), std::nullopt);
    EXPECT_EQ(Value(3).get_f64(), 3.0);
    EXPECT_EQ(Value(-3.5).get_u64(), std::nullopt);
}

TEST(JsonValue, NonFiniteFloatsBecomeNull) {
    EXPECT_TRUE(Value(std::numeric_limits<double>::infinity()).is_null());
    EXPECT_TRUE(Value(-std::numeric_limits<double>::infinity()).is_null());
    EXPECT_TRUE(Value(std::nan("")).is_null());
}

TEST(JsonValue, EqualityIsStructural) {
    struct Case {
        Value a;
        Value b;
        bool equal;
    };
    const Case cases[] = {
        {Value(1), Value(1.0), false},
        {Value(0.0), Value(-0.0), true},
        {Value(-1), Value(-1.0), false},
        {Value(Array{}), Value(Array{}), true},
        {Value(Object{}), Value(Object{}), true},
        {Value(Array{}), Value(Object{}), false},
        {Value(), Value(false), false},
        {Value("a"), Value("A"), false},
        {Value(Object{{"a", 1}, {"b", 2}}), Value(Object{{"b", 2}, {"a", 1}}), true},
        {Value(Object{{"a", 1}}), Value(Object{{"a", 1}, {"b", 2}}), false},
        {Value(Array{Value(1), Value("x")}), Value(Array{Value(1), Value("x")}), true},
        {Value(Array{Value(1), Value("x")}), Value(Array{Value("x"), Value(1)}), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_value_eq(c.a, c.b), c.equal)
            << compact_json_text(c.a) << " vs " << compact_json_text(c.b);
    }
}

TEST(JsonValue, CopiesAreIndependent) {
    Value original(Object{{"list", Value(Array{Value(1), Value(Object{{"k", "v"}})})}});
    Value copy = json_value_to_value(original);
    EXPECT_EQ(copy, original);
    copy.as_object()["list"].as_array().push_back(Value(2));
    EXPECT_NE(copy, original);
    EXPECT_EQ(original.get("list")->as_array().size(), 2u);
}

TEST(JsonValue, MoveAssignFromOwnChild) {
    Value tree(Array{Value(Array{Value(Array{Value(7)})})});
    tree = std::move(tree.as_array()[0]);
    EXPECT_EQ(compact_json_text(tree), "[[7]]");
    Value copy_source(Object{{"inner", Value(Array{Value(1)})}});
    copy_source = *copy_source.get("inner");
    EXPECT_EQ(compact_json_text(copy_source), "[1]");
}

TEST(JsonValue, CheckedReadsOfAnotherKindAreEmpty) {
    const Value number(5);
    EXPECT_EQ(number.if_string(), nullptr);
    EXPECT_EQ(number.if_array(), nullptr);
    EXPECT_EQ(number.if_object(), nullptr);
    EXPECT_EQ(number.get_string(), std::nullopt);
    EXPECT_EQ(number.get("k"), nullptr);
    EXPECT_EQ(number.get(std::size_t{0}), nullptr);
}

// A whole-kind view is never empty by accident: reading a value of another kind as an
// object, a list or a text is a fault of the caller, and it stops the program rather than
// hand out {}, [] or "" (or, through a mutable view, replace the value by one of them).
TEST(JsonValueDeathTest, AWholeKindViewOfAnotherKindStopsTheProgram) {
    struct Case {
        const char* name;
        void (*view)(Value&);
        const char* wanted;
    };
    const Case views[] = {
        {"const object", [](Value& v) { (void)std::as_const(v).as_object(); }, "object"},
        {"object", [](Value& v) { v.as_object()["k"] = Value(true); }, "object"},
        {"const array", [](Value& v) { (void)std::as_const(v).as_array(); }, "array"},
        {"array", [](Value& v) { v.as_array().push_back(Value(true)); }, "array"},
        {"const string", [](Value& v) { (void)std::as_const(v).as_string(); }, "string"},
        {"string", [](Value& v) { v.as_string() = "x"; }, "string"},
    };
    struct Other {
        Value value;
        const char* found;
    };
    const Other others[] = {
        {Value(), "null"},
        {Value(5), "number"},
        {Value("text"), "string"},
        {Value(Array{}), "array"},
        {Value(Object{}), "object"},
        {Value::written("[1]"), "written"},
    };
    for (const Case& view : views) {
        for (const Other& other : others) {
            Value target = other.value;
            if (std::string_view(other.found) == view.wanted) {
                view.view(target);  // the view of its own kind reads and writes it
                continue;
            }
            const std::string message =
                std::string(view.wanted) + " view of a " + other.found + " value";
            EXPECT_DEATH(view.view(target), message) << view.name << " of " << other.found;
        }
    }
}

// Values built by code are not bound by the reader's nesting limit; copying, comparing,
// writing and destroying them must not use the call stack per level.
Value nested_arrays(std::size_t depth) {
    Value root(Array{});
    Value* current = &root;
    for (std::size_t i = 0; i < depth; ++i) {
        current->as_array().push_back(Value(Array{}));
        current = &current->as_array().back();
    }
    current->as_array().push_back(Value(Object{{"leaf", 1}}));
    return root;
}

// Short texts are written into the string as two whole words, from overlapping loads that
// depend on the length: every length up to 20 is made, assigned over strings of every length
// (inside and in storage of their own) and over the string's own text, with bytes that a
// wrong shift, a sign extension or a load past the end would show (zero, 0x7f, 0x80, 0xff).
TEST(JsonString, TextsOfEveryLengthAreMadeAndAssignedWhole) {
    const auto text_of = [](std::size_t length, std::size_t salt) {
        static constexpr char kBytes[] = {'\0', '\x7f', '\x80', '\xff', 'a', 'Z'};
        std::string out;
        for (std::size_t i = 0; i < length; ++i) out += kBytes[(i * 7 + salt) % sizeof kBytes];
        return out;
    };
    const auto holds = [](const String& string, const std::string& expected) {
        return string.view() == expected && string.size() == expected.size() && string.c_str()[string.size()] == '\0';
    };
    for (std::size_t length = 0; length <= 20; ++length) {
        const std::string text = text_of(length, length);
        // Exactly the text's bytes, so that a read past them shows under a sanitizer.
        const std::unique_ptr<char[]> exact(new char[length + 1]);
        std::memcpy(exact.get(), text.data(), length);
        const std::string_view view(exact.get(), length);
        EXPECT_TRUE(holds(String(view), text)) << length;
        String cleared(view);
        cleared.clear();
        EXPECT_TRUE(holds(cleared, "")) << length;
        for (std::size_t held = 0; held <= 20; ++held) {
            String string(text_of(held, held + 1));
            string = view;
            EXPECT_TRUE(holds(string, text)) << held << " <- " << length;
            String copy(string);
            EXPECT_TRUE(holds(copy, text)) << held << " <- " << length;
            String moved(std::move(copy));
            EXPECT_TRUE(holds(moved, text) && holds(copy, "")) << held << " <- " << length;
        }
        // The string's own text, from each place in it.
        for (std::size_t from = 0; from <= length; ++from) {
            String self(text);
            self = self.view().substr(from);
            EXPECT_TRUE(holds(self, text.substr(from))) << length << " from " << from;
        }
    }
}

TEST(JsonValue, MillionLevelValuesCopyCompareWriteAndDestroyWithoutRecursion) {
    constexpr std::size_t kDepth = 1'000'000;
    Value deep = nested_arrays(kDepth);
    Value copy = deep;
    EXPECT_EQ(copy, deep);
    const std::string text = compact_json_text(copy);
    EXPECT_EQ(text.size(), 2 * (kDepth + 1) + std::string("{\"leaf\":1}").size());
    // The pretty form indents every level, so its size grows with the square of the depth.
    const std::string pretty = pretty_json_text(nested_arrays(2000));
    EXPECT_EQ(pretty.substr(0, 10), "[\n  [\n    ");
    EXPECT_EQ(pretty.substr(pretty.size() - 6), "\n  ]\n]");
    Value changed = nested_arrays(kDepth - 1);
    EXPECT_NE(changed, deep);
    Value object_chain(Object{});
    Value* current = &object_chain;
    for (std::size_t i = 0; i < kDepth; ++i) {
        Value& next = current->as_object()["k"];
        next = Value(Object{});
        current = &next;
    }
    *current = Value(1);
    object_chain = Value();  // destroys a million nested objects
    EXPECT_TRUE(object_chain.is_null());
}

}  // namespace
}  // namespace vkr::json
