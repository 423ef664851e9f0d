#pragma once
// Small value operations that many subsystems share: building values from the program's
// own texts, lists, sets and maps. None of them fails.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::json {

// A text as a string value; none as null.
Value string_to_json_value(std::string_view text);
Value json_value_from_opt_str(std::optional<std::string_view> text);
Value json_value_from_opt_str(const std::optional<std::string>& text);

// Arrays whose elements follow the source order (byte order for sets).
Value json_array_from_strings(std::span<const std::string> texts);
Value json_array_from_strs(std::span<const std::string_view> texts);
Value json_array_from_string_set(const std::set<std::string>& texts);
Value json_array_from_i32s(std::span<const std::int32_t> numbers);
Value json_array_from_values(std::span<const Value> values);  // deep copies

// Two floats in argument order; one that is not finite becomes null.
Value f64_pair_to_json_array(double first, double second);

// Objects from ordered maps (keys stay in byte order).
Value number_map_to_json_object(const std::map<std::string, double>& numbers);  // non-finite: null
Value string_map_to_json_object(const std::map<std::string, Value>& values);     // deep copies
Value json_object_from_string_map(const std::map<std::string, std::string>& texts);
Value json_object_from_counter_map(const std::map<std::string, std::uint32_t>& counters);

}  // namespace vkr::json
