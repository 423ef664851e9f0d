/*
 * Turns the program's own texts, lists, sets and maps into JSON values. The list and set builders
 * fill an Array sized in advance and move it into the returned Value, so element order is
 * iteration order. The map builders share one template that collects members and hands them to
 * Object in one go. No state is kept between calls, and the inputs are only read.
 */
#include "json/value_ops.h"

#include <vector>

namespace vkr::json {

Value string_to_json_value(std::string_view text) { return Value(text); }

Value json_value_from_opt_str(std::optional<std::string_view> text) {
    // An absent text and an empty one stay distinct: nullopt gives null, while a present "" gives
    // the string "".
    return text ? Value(*text) : Value();
}

Value json_value_from_opt_str(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

Value json_array_from_strings(std::span<const std::string> texts) {
    Array elements;
    elements.reserve(texts.size());
    for (const std::string& text : texts) elements.emplace_back(text);
    return Value(std::move(elements));
}

Value json_array_from_strs(std::span<const std::string_view> texts) {
    Array elements;
    elements.reserve(texts.size());
    for (std::string_view text : texts) elements.emplace_back(text);
    return Value(std::move(elements));
}

Value json_array_from_string_set(const std::set<std::string>& texts) {
    Array elements;
    elements.reserve(texts.size());
    for (const std::string& text : texts) elements.emplace_back(text);
    return Value(std::move(elements));
}

Value json_array_from_i32s(std::span<const std::int32_t> numbers) {
    Array elements;
    elements.reserve(numbers.size());
    for (std::int32_t number : numbers) elements.emplace_back(number);
    return Value(std::move(elements));
}

Value json_array_from_values(std::span<const Value> values) {
    // The range constructor copies each element, so later changes to the source don't reach the
    // returned array.
    return Value(Array(values.begin(), values.end()));
}

Value f64_pair_to_json_array(double first, double second) {
    Array elements;
    elements.reserve(2);
    elements.emplace_back(first);
    elements.emplace_back(second);
    return Value(std::move(elements));
}

namespace {

// A std::map yields unique keys in ascending byte order, so from_members receives its members
// already sorted and without repeats. `convert` alone decides how a mapped value becomes a Value.
template <class Map, class Convert>
Value object_from_map(const Map& map, Convert convert) {
    std::vector<Member> members;
    members.reserve(map.size());
    for (const auto& [key, value] : map) members.push_back(Member{String(key), convert(value)});
    return Value(Object::from_members(std::move(members)));
}

}  // namespace

Value number_map_to_json_object(const std::map<std::string, double>& numbers) {
    return object_from_map(numbers, [](double number) { return Value(number); });
}

Value string_map_to_json_object(const std::map<std::string, Value>& values) {
    // The lambda's deduced return type drops the reference, so the member gets its own copy and
    // the map keeps its value.
    return object_from_map(values, [](const Value& value) { return value; });
}

Value json_object_from_string_map(const std::map<std::string, std::string>& texts) {
    return object_from_map(texts, [](const std::string& text) { return Value(text); });
}

Value json_object_from_counter_map(const std::map<std::string, std::uint32_t>& counters) {
    return object_from_map(counters, [](std::uint32_t count) { return Value(count); });
}

}  // namespace vkr::json
