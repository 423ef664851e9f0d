/*
 * Cuts a report into lines without copying: every result is a view, so the text must outlive it.
 * The cursor keeps one offset, and the collecting function drains it.
 */
#include <cstring>

#include "record_lists/dorer_lists.h"

namespace vkr::records {

std::optional<std::string_view> DorerTextLines::next() {
    if (position_ >= text_.size()) return std::nullopt;
    const size_t start = position_;
    const void* hit = std::memchr(text_.data() + start, '\n', text_.size() - start);
    // The last line has no line feed, so its carriage return stays: "c\r" is returned whole.
    if (hit == nullptr) {
        position_ = text_.size();
        return text_.substr(start);
    }
    const size_t line_feed = static_cast<size_t>(static_cast<const char*>(hit) - text_.data());
    position_ = line_feed + 1;
    std::string_view line = text_.substr(start, line_feed - start);
    // An `if`, not a loop: for "a\r\r\nb" the cut is "a\r\r" and the result "a\r".
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::vector<std::string_view> collect_dorer_text_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    DorerTextLines cursor(text);
    while (auto line = cursor.next()) lines.push_back(*line);
    return lines;
}

std::string_view trim_trailing_carriage_returns(std::string_view line) {
    while (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

std::vector<std::string_view> collect_lines_trim_cr(std::span<const std::string_view> lines) {
    std::vector<std::string_view> trimmed;
    trimmed.reserve(lines.size());
    for (std::string_view line : lines) trimmed.push_back(trim_trailing_carriage_returns(line));
    return trimmed;
}

}  // namespace vkr::records
