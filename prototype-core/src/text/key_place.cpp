/*
 * Decides whether a stretch of text stands where a key would, from what surrounds it. A quote mark
 * touching either end settles it at once; otherwise the text is walked backwards from the key
 * until a line start accepts it or some other character refuses it.
 */
#include "text/key_place.h"

#include <algorithm>

namespace vkr::text {
namespace {

// Kept as strings because the curled marks take several bytes in UTF-8.
constexpr std::string_view kQuoteMarks[] = {"\"", "'", "\u201C", "\u201D", "\u201E", "\u2018", "\u2019", "&quot;"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool quote_before(std::string_view text, size_t at) {
    return std::ranges::any_of(kQuoteMarks, [&](std::string_view mark) { return text.substr(0, at).ends_with(mark); });
}
// `at` may equal the text's size, which leaves nothing to compare; beyond it substr throws.
bool quote_at(std::string_view text, size_t at) {
    return std::ranges::any_of(kQuoteMarks, [&](std::string_view mark) { return text.substr(at).starts_with(mark); });
}

bool stands_as_key(std::string_view text, size_t begin, size_t end) {
    if (quote_before(text, begin) || quote_at(text, end)) return true;
    const auto line_starts_at = [&](size_t at) {
        return at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r' ||
               (at >= 2 && text[at - 2] == '\\' && (text[at - 1] == 'n' || text[at - 1] == 'r' || text[at - 1] == 't'));
    };
    size_t at = begin;
    while (!line_starts_at(at)) {
        const char c = text[at - 1];
        if (is_blank(c) || c == '>' || c == '{' || c == '[' || c == ',') {
            --at;
        } else if (text.substr(0, at).ends_with("\u00A0")) {
            // U+00A0 is two bytes in UTF-8.
            at -= 2;
        } else if (is_digit(c) && at < begin && is_blank(text[at])) {
            // A line number, a blank after it and nothing but blanks before it.
            while (at > 0 && is_digit(text[at - 1])) --at;
            while (at > 0 && is_blank(text[at - 1])) --at;
            // "  12 key" gets back to the line start and passes; "in 12 key" stops at the "n" and
            // fails.
            return line_starts_at(at);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace vkr::text
