#pragma once
// Small list operations that the report reader runs over JSON values and over the lines of
// a report. Each walks its input once from the front and keeps nothing between calls.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.h"
#include "json/value.h"

namespace vkr::records {

// Lines of a report one at a time, without building a list: a 2 MiB text of empty lines
// would otherwise cost sixteen times its size in views. Each line loses its line feed and
// the one carriage return right before it; a last line without a line feed is given as it
// stands; a text ending in a line feed has no empty last line.
class DorerTextLines {
public:
    explicit DorerTextLines(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next();
    // Byte offset in the text where the line that `next` gives next begins.
    size_t position() const { return position_; }

private:
    std::string_view text_;
    size_t position_ = 0;
};

// All the lines of `DorerTextLines`, as views into `text`.
std::vector<std::string_view> collect_dorer_text_lines(std::string_view text);

// The line without every carriage return at its end ("a\r\r" gives "a").
std::string_view trim_trailing_carriage_returns(std::string_view line);
std::vector<std::string_view> collect_lines_trim_cr(std::span<const std::string_view> lines);

// The `normalized_value` members that are texts, in order; anything else is skipped.
std::vector<std::string> collect_normalized_value_texts(std::span<const json::Value> values);

// The compact JSON text of each value's `normalized_value` member, "null" when absent, so
// that distinct values can be counted on texts.
std::vector<std::string> collect_normalized_values(std::span<const json::Value> values);

// How many JSON values at the start of a report the device facts read.
inline constexpr size_t kDeviceInfoValueLimit = 3;

// The consecutive JSON containers at the start of `text` (leading U+FEFF already removed by
// the caller), at most kDeviceInfoValueLimit, read under `sieve` when one is given; the
// scalars between them are passed over (json::TextReader::pass_over_scalars), and reading
// stops at the first stretch that is not a value.
std::vector<json::Value> collect_device_info_values(std::string_view text, const json::ValueSieve* sieve = nullptr);

// One element for a present value (null included), none for an absent one.
std::vector<json::Value> json_value_option_to_vec(std::optional<json::Value> value);

}  // namespace vkr::records
