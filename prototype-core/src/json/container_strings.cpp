/*
 * Holds the out-of-line steps of the container walk that the header's templates drive: passing an
 * escape, passing a number or literal, and decoding. The two that pass over text return the offset
 * just after it, or none, which ends the walk as broken. Decoding goes through the strict reader.
 */
#include "json/container_strings.h"

namespace vkr::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_number_glyph(char c) { return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

}  // namespace

namespace detail {

std::optional<std::size_t> escape_end(std::string_view text, std::size_t at) {
    // One of the JSON's own, or \u and four hex glyphs.
    if (at + 1 == text.size()) return std::nullopt;
    const char kind = text[at + 1];
    if (kind == 'u') {
        // The unicode escape takes six bytes, so one cut short by the text's end is refused before
        // its hex glyphs are read.
        if (at + 6 > text.size()) return std::nullopt;
        for (std::size_t i = at + 2; i < at + 6; ++i) {
            if (!is_hex(text[i])) return std::nullopt;
        }
        return at + 6;
    }
    if (std::string_view("\"\\/bfnrt").find(kind) == std::string_view::npos) return std::nullopt;
    return at + 2;
}

std::optional<std::size_t> scalar_end(std::string_view text, std::size_t at) {
    const char c = text[at];
    if (c == '-' || is_digit(c)) {
        if (c == '-' && (at + 1 == text.size() || !is_digit(text[at + 1]))) return std::nullopt;
        // Only the glyphs are checked, not their order, so 1-2 passes as one number.
        for (++at; at < text.size() && is_number_glyph(text[at]);) ++at;
        return at;
    }
    for (const std::string_view literal : {"true", "false", "null"}) {
        if (text.substr(at, literal.size()) == literal) return at + literal.size();
    }
    return std::nullopt;
}

std::optional<std::string_view> key_at(std::string_view text, std::size_t begin, std::size_t end, bool escaped,
                                       std::string& scratch) {
    // `end` is past the closing quote, so the length drops both quotes: a span of 5 bytes gives a
    // key of 3.
    if (!escaped) return text.substr(begin + 1, end - begin - 2);
    std::optional<std::string> decoded = decoded_string(text.substr(begin, end - begin));
    if (!decoded) return std::nullopt;
    scratch = std::move(*decoded);
    // This view points into `scratch`, so it lasts only until the caller's next escaped key
    // overwrites it.
    return scratch;
}

}  // namespace detail

std::optional<std::string> decoded_string(std::string_view quoted) {
    TextReader reader(quoted);
    std::string text;
    // Bytes left after the closing quote make finish() fail, so two strings in a row give none.
    if (reader.peek() != '"' || !reader.read_string(text) || !reader.finish()) return std::nullopt;
    return text;
}

}  // namespace vkr::json
