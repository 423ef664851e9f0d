/*
 * Checks the conversions mainly by comparing the compact text of their results, which shows order,
 * number form and nulls at once. A second test changes the sources after converting them, to show
 * that the results share no storage with them.
 */
#include "json/value_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json/writer.h"

namespace vkr::json {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(JsonValueOps, ConversionsFromTextsListsSetsAndMaps) {
    EXPECT_TRUE(json_value_from_opt_str(std::optional<std::string>()).is_null());
    EXPECT_EQ(json_value_from_opt_str(std::optional<std::string>("")), Value(""));
    EXPECT_EQ(json_value_from_opt_str(std::optional<std::string_view>("x")), Value("x"));
    EXPECT_EQ(string_to_json_value("t"), Value("t"));

    // Unsorted and with a repeat, so that sorting or dropping duplicates would show; the set below
    // does come out sorted.
    const std::vector<std::string> list = {"b", "a", "b"};
    EXPECT_EQ(compact_json_text(json_array_from_strings(list)), R"(["b","a","b"])");
    EXPECT_EQ(compact_json_text(json_array_from_strings(std::vector<std::string>{})), "[]");
    EXPECT_EQ(compact_json_text(json_array_from_string_set({"b", "a"})), R"(["a","b"])");
    const std::int32_t numbers[] = {-2, 0, 7};
    const Value from_i32s = json_array_from_i32s(numbers);
    EXPECT_EQ(compact_json_text(from_i32s), "[-2,0,7]");
    // Element 1 is the 0: a signed input that is not negative is held as the unsigned kind.
    EXPECT_TRUE(from_i32s.as_array()[1].is_unsigned());

    // 'Z' (0x5A) sorts before 'a' (0x61) in byte order, and both NaN and minus infinity are
    // written as null.
    EXPECT_EQ(compact_json_text(number_map_to_json_object({{"a", 1.0}, {"Z", std::nan("")}, {"m", -kInf}})),
              R"({"Z":null,"a":1.0,"m":null})");
    EXPECT_EQ(compact_json_text(f64_pair_to_json_array(1.5, kInf)), "[1.5,null]");
    EXPECT_EQ(compact_json_text(json_object_from_counter_map({{"b", 2}, {"a", 1}})), R"({"a":1,"b":2})");
    EXPECT_EQ(compact_json_text(json_object_from_string_map({{"k", "v"}})), R"({"k":"v"})");
}

TEST(JsonValueOps, ClonesAreDeepCopies) {
    std::vector<Value> source = {Value(Object{{"k", Value(Array{Value(1)})}}), Value(2.0)};
    Value clone = json_array_from_values(source);
    // Changes the nested array two levels down, since a copy of the outer level alone would then
    // print [1,3] for "k".
    source[0].as_object()["k"].as_array().push_back(Value(3));
    EXPECT_EQ(compact_json_text(clone), R"([{"k":[1]},2.0])");
    std::map<std::string, Value> map = {{"x", Value(Array{Value("a")})}};
    Value object = string_map_to_json_object(map);
    map["x"].as_array().clear();
    EXPECT_EQ(compact_json_text(object), R"({"x":["a"]})");
}

}  // namespace
}  // namespace vkr::json
