#pragma once
// The canonical JSON writer. Journals hash what it writes and later compare it with what
// it writes again from the same values read back, so its output is fixed to the byte:
//   - compact: no blank anywhere outside strings; object keys in ascending byte order;
//   - integers in plain decimal;
//   - floats as the shortest digits that read back to the same double, in plain notation
//     when the leading digit's exponent is from -5 to 15 (100.0, 0.00001) and as d.ddde+X
//     otherwise (1e+16, 1e-6); always with a point or an exponent, so that a float never
//     reads back as an integer; a float that is not finite is null;
//   - strings: quote and backslash escaped, \b \t \n \f \r for those five controls,
//     \u00xx (lower-case hex) for the other bytes below 0x20, every other byte unchanged.
// Neither writer recurses, whatever the depth of the value.
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::json {

// Appends the compact canonical text of `value` to `out`.
void write_json_compact(const Value& value, std::string& out);
std::string compact_json_text(const Value& value);
// The same text, letting go of each string of `value` as soon as it is written: a large
// value and its text are then never held whole side by side (strings are what makes a
// value large). What is left of `value` is for dropping only.
void write_json_compact_draining(Value&& value, std::string& out);
// The length of the compact text of `value`, without writing it.
std::size_t json_compact_size(const Value& value);

// The form of files written for people to keep: two blanks of indentation per level, one
// member or element per line, ": " between key and value, "[]" and "{}" for empty
// containers, no line break after the last bracket.
void write_json_pretty(const Value& value, std::string& out);
std::string pretty_json_text(const Value& value);

// Building blocks for the record writers, each appending to `out`.
void json_write_string(std::string& out, std::string_view text);  // quotes included
// The bytes json_write_string appends for `text`, quotes and escapes included.
std::size_t json_written_string_size(std::string_view text);
void json_write_number(std::string& out, double number);
void json_write_u64(std::string& out, std::uint64_t number);
void json_write_i64(std::string& out, std::int64_t number);
// "," unless first, then the key, ":" and the value.
void json_write_map_entry(std::string& out, bool first, std::string_view key, const Value& value);
void json_write_value_array(std::string& out, std::span<const Value> values);
void json_write_string_set(std::string& out, const std::set<std::string>& strings);

}  // namespace vkr::json
