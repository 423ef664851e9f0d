#include "json/value_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/reader.h"
#include "json/writer.h"

namespace vkr::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(JsonValueOps, ConversionsFromTextsListsSetsAndMaps) {
    EXPECT_TRUE(json_value_from_opt_str(std::optional<std::string>()).is_null());
    EXPECT_EQ(json_value_from_opt_str(std::optional<std::string>("")), Value(""));
    EXPECT_EQ(optional_string_to_json(std::optional<std::string_view>("x")), Value("x"));
    EXPECT_EQ(string_to_json_value("t"), Value("t"));

    const std::vector<std::string> list = {"b", "a", "b"};
    EXPECT_EQ(compact_json_text(string_list_to_json_array(list)), R"(["b","a","b"])");
    EXPECT_EQ(compact_json_text(string_list_to_json_array(std::vector<std::string>{})), "[]");
    EXPECT_EQ(compact_json_text(string_set_to_json_array({"b", "a"})), R"(["a","b"])");
    const std::int32_t numbers[] = {-2, 0, 7};
    const Value from_i32s = json_array_from_i32s(numbers);
    EXPECT_EQ(compact_json_text(from_i32s), "[-2,0,7]");
    EXPECT_TRUE(from_i32s.as_array()[1].is_unsigned());

    EXPECT_EQ(compact_json_text(number_map_to_json_object({{"a", 1.0}, {"Z", std::nan("")}, {"m", -kInf}})),
              R"({"Z":null,"a":1.0,"m":null})");
    EXPECT_EQ(compact_json_text(f64_pair_to_json_array(1.5, kInf)), "[1.5,null]");
    EXPECT_EQ(compact_json_text(json_object_from_counter_map({{"b", 2}, {"a", 1}})), R"({"a":1,"b":2})");
    EXPECT_EQ(compact_json_text(json_object_from_string_map({{"k", "v"}})), R"({"k":"v"})");
}

TEST(JsonValueOps, ClonesAreDeepCopies) {
    std::vector<Value> source = {Value(Object{{"k", Value(Array{Value(1)})}}), Value(2.0)};
    Value clone = json_array_clone(source);
    source[0].as_object()["k"].as_array().push_back(Value(3));
    EXPECT_EQ(compact_json_text(clone), R"([{"k":[1]},2.0])");
    std::map<std::string, Value> map = {{"x", Value(Array{Value("a")})}};
    Value object = string_map_to_json_object(map);
    map["x"].as_array().clear();
    EXPECT_EQ(compact_json_text(object), R"({"x":["a"]})");
}

TEST(JsonValueOps, TimedOutAfterIsAnExactByteSearch) {
    struct Case {
        std::string_view text;
        bool found;
    };
    const Case cases[] = {
        {"timed out after", true},
        {"AppleCS42L75Audio::setPowerState timed out after 10 s", true},
        {"setPowerState(0x1) timed out after", true},
        {"Timed Out After", false},
        {"timed  out after", false},
        {"timed out afte", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(contains_timed_out_after(c.text), c.found) << c.text;
}

Value ocr_item(std::string_view id, std::string_view rect_json) {
    return Value(Object{{"id", Value(id)}, {"rect", *json_value_from_str(rect_json)}});
}

std::string ids_of(const std::vector<Value>& items) {
    std::string ids;
    for (const Value& item : items) ids += item.get("id")->as_string();
    return ids;
}

TEST(JsonValueOps, OcrItemOrderingsAreStableInTheFloatTotalOrder) {
    std::vector<Value> items = {
        ocr_item("a", R"({"x":0,"y":3})"),      ocr_item("b", R"({"x":-0.0,"y":1})"),
        ocr_item("c", R"({"x":0.0,"y":3.0})"), ocr_item("d", R"({"x":-1,"y":"top"})"),
        ocr_item("e", R"({"x":2.5,"y":-2})"),
    };
    sort_ocr_items_by_rect_y(items);
    // The integer 3 and the float 3.0 are equal keys; an item without a number goes last.
    EXPECT_EQ(ids_of(items), "ebacd");
    sort_ocr_items_by_rect_x(items);
    // -0.0 sorts before 0 and 0.0, which keep their input order.
    EXPECT_EQ(ids_of(items), "dbace");

    std::vector<Value> many;
    for (int i = 0; i < 100; ++i) {
        many.push_back(ocr_item(std::string(1, static_cast<char>('0' + i % 10)),
                                R"({"x":0,"y":)" + std::to_string((99 - i) / 10) + "}"));
    }
    sort_ocr_items_by_rect_y(many);
    std::string expected;
    for (int i = 0; i < 10; ++i) expected += "0123456789";
    EXPECT_EQ(ids_of(many), expected);
    EXPECT_EQ(many.front().get("rect")->get("y")->get_u64(), 0u);
}

}  // namespace
}  // namespace vkr::json
