#pragma once
// Small value operations that many subsystems share: building values from the program's
// own texts, lists, sets and maps, and the orderings of OCR items. None of them fails.
// Where two names for one operation are in use, the second is an alias of the first.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vkr::json {

// A text as a string value; none as null.
Value string_to_json_value(std::string_view text);
Value json_value_from_opt_str(std::optional<std::string_view> text);
Value json_value_from_opt_str(const std::optional<std::string>& text);
inline Value optional_string_to_json(const std::optional<std::string>& text) {
    return json_value_from_opt_str(text);
}
inline Value optional_string_to_json(std::optional<std::string_view> text) {
    return json_value_from_opt_str(text);
}

// Arrays whose elements follow the source order (byte order for sets).
Value json_array_from_strings(std::span<const std::string> texts);
Value json_array_from_strs(std::span<const std::string_view> texts);
Value json_array_from_string_set(const std::set<std::string>& texts);
Value json_array_from_i32s(std::span<const std::int32_t> numbers);
Value json_array_from_values(std::span<const Value> values);  // deep copies
inline Value string_list_to_json_array(std::span<const std::string> texts) {
    return json_array_from_strings(texts);
}
inline Value string_list_to_json_array(std::span<const std::string_view> texts) {
    return json_array_from_strs(texts);
}
inline Value string_set_to_json_array(const std::set<std::string>& texts) {
    return json_array_from_string_set(texts);
}
inline Value json_array_clone(std::span<const Value> values) { return json_array_from_values(values); }

// Two floats in argument order; one that is not finite becomes null.
Value f64_pair_to_json_array(double first, double second);

// Objects from ordered maps (keys stay in byte order).
Value number_map_to_json_object(const std::map<std::string, double>& numbers);  // non-finite: null
Value string_map_to_json_object(const std::map<std::string, Value>& values);     // deep copies
Value json_object_from_string_map(const std::map<std::string, std::string>& texts);
Value json_object_from_counter_map(const std::map<std::string, std::uint32_t>& counters);

// True when the 15 bytes "timed out after" occur anywhere in the text (exact case and
// spacing).
bool contains_timed_out_after(std::string_view text);

// Stable orderings of OCR items (objects with "rect": {"x", "y", ...}) by one coordinate,
// compared as 64-bit floats in the total order (-0.0 before 0.0; the integer 3 and the
// float 3.0 are equal). An item without a numeric coordinate sorts after every item that
// has one, in input order.
void sort_ocr_items_by_rect_y(std::span<Value> items);
void sort_ocr_items_by_rect_x(std::span<Value> items);

}  // namespace vkr::json
