#include "dorer_core/wrapped_json_view.h"

#include <algorithm>
#include <array>

#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

// Left, right and low double quotation marks: what a reading of a screen, or a chat app,
// makes of a straight quote.
constexpr std::array<std::string_view, 3> kCurledQuotes{"\u201C", "\u201D", "\u201E"};
constexpr size_t kLongestKey = 128;

// The byte length of the double quote at `at`, straight or curled; 0 when none stands there.
size_t quote_at(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == '"') return 1;
    // Every curled quote starts with this byte: asked of every byte of a view, the other bytes
    // are passed without a comparison of each quote.
    if (text[at] != '\xE2') return 0;
    for (std::string_view quote : kCurledQuotes) {
        if (text.substr(at).starts_with(quote)) return quote.size();
    }
    return 0;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_line_break(std::string_view text, size_t at) {
    return text[at] == '\n' || (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n');
}

// Past the line break at `at` and the blanks that begin the next line.
size_t past_wrap(std::string_view text, size_t at) {
    at += text[at] == '\r' ? 2 : 1;
    while (at < text.size() && is_blank(text[at])) ++at;
    return at;
}

// Where a JSON value starts on a line: the line opens an object, or states a member of an
// object whose brace lies above the text (`"key" :`, quotes straight or curled).
enum class LineOpens { nothing, object, member };

LineOpens what_line_opens(std::string_view line) {
    line = text::trim_start_white_space(line);
    if (line.starts_with('{')) return LineOpens::object;
    size_t opening = quote_at(line, 0);
    if (opening == 0) return LineOpens::nothing;
    // The engine reads a key's opening quote as two quote glyphs now and then ("“).
    opening += quote_at(line, opening);
    for (size_t i = opening; i < line.size() && i - opening <= kLongestKey; ++i) {
        if (const size_t closing = quote_at(line, i); closing != 0) {
            if (i == opening) return LineOpens::nothing;
            const bool colon = text::trim_start_white_space(line.substr(i + closing)).starts_with(':');
            return colon ? LineOpens::member : LineOpens::nothing;
        }
        const auto c = static_cast<unsigned char>(line[i]);
        if (c < 0x20 || c == '\\') return LineOpens::nothing;
    }
    return LineOpens::nothing;
}

struct ValueStart {
    size_t at = 0;
    int depth = 0;  // how many objects are open there
};

// The first line from `from` on that opens a value; with `members`, also one that states a
// member of an object cut off above it.
std::optional<ValueStart> next_value_start(std::string_view text, size_t from, bool members) {
    for (size_t line_start = from; line_start < text.size();) {
        size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        const std::string_view line = text.substr(line_start, line_end - line_start);
        const size_t at = line_start + (line.size() - text::trim_start_white_space(line).size());
        const LineOpens opens = what_line_opens(line);
        if (opens == LineOpens::object) return ValueStart{.at = at, .depth = 0};
        if (members && opens == LineOpens::member) return ValueStart{.at = at, .depth = 1};
        line_start = line_end + 1;
    }
    return std::nullopt;
}

// Whether a line (from its first non-blank) opens or closes an object or an array, or
// states a member.
bool starts_structure(std::string_view line) {
    if (line.starts_with('{') || line.starts_with('}') || line.starts_with(']')) return true;
    const size_t line_end = line.find('\n');
    return what_line_opens(line.substr(0, line_end)) == LineOpens::member;
}

bool is_json_escape(char c) {
    return c == '"' || c == '\\' || c == '/' || c == 'b' || c == 'f' || c == 'n' || c == 'r' || c == 't' || c == 'u';
}

// Whether a wrap after `content` took the place of a space: not after a blank the text still
// shows, nor after a hyphen that ends a word, nor at the very start of the string.
bool wrap_hid_a_space(const std::string& content) {
    if (content.empty() || is_blank(content.back())) return false;
    const bool word_hyphen = content.back() == '-' && content.size() >= 2 && !is_blank(content[content.size() - 2]);
    return !word_hyphen;
}

class ViewJoiner {
public:
    explicit ViewJoiner(std::string_view text) : text_(text), copy_(text) {}

    bool join_from(ValueStart start) {
        size_t i = start.at;
        int depth = start.depth;
        while (i < text_.size()) {
            if (in_string_) {
                i = read_in_string(i);
                continue;
            }
            if (const size_t quote = quote_at(text_, i); quote != 0) {
                // A key's opening quote read as two glyphs: the first is a blank.
                if (const size_t second = quote_at(text_, i + quote); second != 0 && opens_member_line(i)) {
                    copy_.replace(i, quote, quote, ' ');
                    i += quote;
                    continue;
                }
                open_string(i, quote);
                i += quote;
                continue;
            }
            const char c = text_[i++];
            // A member's comma that the screen wrapped onto a line of its own is too small a
            // glyph for the engine, which drops that line: the line break after the value
            // stands for it where the next line states a member.
            if (c == '\n' && value_closed_ && depth > 0) {
                const size_t line_end = text_.find('\n', i);
                const std::string_view next_line = text_.substr(i, line_end == std::string_view::npos ? line_end : line_end - i);
                if (what_line_opens(next_line) == LineOpens::member) copy_[i - 1] = ',';
            }
            if (!is_blank(c) && c != '\r' && c != '\n') {
                value_closed_ = false;
                after_colon_ = c == ':';
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && depth > 0 && --depth == 0) {
                // The value is whole: the next one starts on a later line that opens one.
                const size_t line_end = text_.find('\n', i);
                if (line_end == std::string_view::npos) break;
                const std::optional<ValueStart> next = next_value_start(text_, line_end + 1, false);
                if (!next) break;
                i = next->at;
            }
        }
        if (in_string_) put_back(text_.size(), false);  // cut by the text's end
        return wrapped_;
    }

    JoinedJsonView take() { return JoinedJsonView{.text = std::move(copy_)}; }

private:
    // Whether `at` is the first glyph of a line that states a member.
    bool opens_member_line(size_t at) const {
        size_t line_start = at;
        while (line_start > 0 && is_blank(text_[line_start - 1])) --line_start;
        if (line_start > 0 && text_[line_start - 1] != '\n') return false;
        const size_t line_end = std::min(text_.find('\n', at), text_.size());
        return what_line_opens(text_.substr(at, line_end - at)) == LineOpens::member;
    }

    void open_string(size_t at, size_t quote) {
        in_string_ = true;
        opening_ = at;
        content_.clear();
        changed_ = quote != 1;
        string_is_value_ = after_colon_;
        after_colon_ = false;
    }

    // Reads on inside a string from `i`; returns where the reading goes on.
    size_t read_in_string(size_t i) {
        const char c = text_[i];
        if (c == '\\') return read_escape(i);
        if (const size_t quote = quote_at(text_, i); quote != 0) {
            if (quote != 1) changed_ = true;
            put_back(i + quote, true);
            return i + quote;
        }
        if (is_line_break(text_, i)) {
            const size_t next_line = past_wrap(text_, i);
            // A string still open where the next line opens or closes an object, or states a
            // member, lost its closing quote: it ends here, so that what follows reads as
            // the JSON it is rather than as strings turned inside out.
            if (starts_structure(text_.substr(next_line))) {
                put_back(i, false);
                return next_line;
            }
            wrapped_ = changed_ = true;
            if (wrap_hid_a_space(content_)) content_ += ' ';
            return next_line;
        }
        content_ += c;
        return i + 1;
    }

    size_t read_escape(size_t backslash) {
        size_t next = backslash + 1;
        // Wrapped right after its backslash: the escape goes on at the next line.
        if (next < text_.size() && is_line_break(text_, next)) {
            wrapped_ = changed_ = true;
            next = past_wrap(text_, next);
        }
        if (next >= text_.size()) {
            changed_ = true;  // cut in half by the text's end: dropped
            return next;
        }
        if (const size_t quote = quote_at(text_, next); quote != 0) {
            if (quote != 1) changed_ = true;
            content_ += "\\\"";
            return next + quote;
        }
        if (is_json_escape(text_[next])) {
            content_ += '\\';
            content_ += text_[next];
            return next + 1;
        }
        changed_ = true;  // no escape of JSON: the character is read as it stands
        return next;
    }

    // Ends the string at `end`: past its closing quote, written as one straight quote, or at
    // a cut. A changed string is written back at the end of the bytes it took.
    void put_back(size_t end, bool closed) {
        in_string_ = false;
        value_closed_ = closed && string_is_value_;
        if (!changed_) return;
        std::string written(end - opening_ - content_.size() - (closed ? 2 : 1), ' ');
        written += '"';
        written += content_;
        if (closed) written += '"';
        copy_.replace(opening_, end - opening_, written);
    }

    std::string_view text_;
    std::string copy_;
    bool wrapped_ = false;
    bool after_colon_ = false;     // the last glyph outside a string was a member's colon
    bool string_is_value_ = false; // the string being read is a member's value
    bool value_closed_ = false;    // a value's string closed, nothing but blanks after it
    bool in_string_ = false;
    size_t opening_ = 0;   // where the string's opening quote stands
    std::string content_;  // what the string holds, as JSON text, wraps joined
    bool changed_ = false;
};

// The keys of a report that its escaped form writes behind an escaped quote.
constexpr std::array<std::string_view, 3> kEscapedReportKeys{"incident", "bug_type", "panicString"};

// Whether the text holds a report key behind an escaped quote (`\"incident_id`, the quote
// maybe curled): a report JSON-escaped in a string. Each backslash is found by memchr; a report
// of 2 MiB holds few outside its panic text's line breaks.
bool holds_an_escaped_report_key(std::string_view text) {
    for (size_t at = text.find('\\'); at != std::string_view::npos; at = text.find('\\', at + 1)) {
        const size_t quote = quote_at(text, at + 1);
        if (quote == 0) continue;
        const std::string_view key = text.substr(at + 1 + quote);
        if (std::ranges::any_of(kEscapedReportKeys, [&](std::string_view k) { return text::starts_with_ascii_ci(key, k); })) {
            return true;
        }
    }
    return false;
}

// The escaped quote at the start of a wrapped line, as OCR reads it: a V, before a quote glyph
// or before a word that an escaped quote ends ("Vincident\" :"); a backslash and a W. Its
// length; 0 when none stands at `at`.
size_t misread_escaped_quote(std::string_view text, size_t at) {
    if (at + 1 >= text.size()) return 0;
    if (text[at] == '\\' && text[at + 1] == 'W') return 2;
    if (text[at] != 'V') return 0;
    if (const size_t quote = quote_at(text, at + 1); quote != 0) return 1 + quote;
    if (text[at + 1] == '\'') return 2;
    size_t end = at + 1;
    while (end < text.size() && !is_blank(text[end]) && text[end] != '\n' && text[end] != '\\') ++end;
    return end > at + 1 && end + 1 < text.size() && text[end] == '\\' && quote_at(text, end + 1) != 0 ? 1 : 0;
}

// Whether the quote at `at` (`length` bytes) closes the string it stands in: what follows it
// (past blanks and line breaks) is the document's structure, a colon, a closing bracket, the
// text's end, or a comma before the next member or value. A comma before an escaped quote or
// OCR's V for one is the escaped text's own.
bool closes_the_string(std::string_view text, size_t at, size_t length) {
    const auto past_blanks = [&](size_t from) {
        while (from < text.size() && (is_blank(text[from]) || text[from] == '\r' || text[from] == '\n')) ++from;
        return from;
    };
    size_t next = past_blanks(at + length);
    if (next == text.size() || text[next] == ':' || text[next] == '}' || text[next] == ']') return true;
    if (text[next] != ',') return false;
    next = past_blanks(next + 1);
    return next == text.size() || (text[next] != '\\' && misread_escaped_quote(text, next) == 0);
}

// Reads the strings of a document shown on a screen, each decoded through OCR's misreads.
class EscapedStrings {
public:
    explicit EscapedStrings(std::string_view text) : text_(text) {}

    // The decoded contents of each string that holds an escaped report, one below the other.
    std::string read() {
        std::string reports;
        for (size_t i = 0; i < text_.size();) {
            const size_t quote = quote_at(text_, i);
            if (quote == 0) {
                ++i;
                continue;
            }
            i = read_string(i + quote);
            if (escaped_quotes_ > 0 && (text::find_ascii_ci(content_, "panic") != std::string::npos ||
                                        text::find_ascii_ci(content_, "incident") != std::string::npos)) {
                if (!reports.empty()) reports += '\n';
                reports += content_;
            }
        }
        return reports;
    }

private:
    // Reads a string's content from just after its opening quote; returns past its closing one.
    size_t read_string(size_t i) {
        content_.clear();
        escaped_quotes_ = 0;
        bool line_start = false;  // right after a wrap
        while (i < text_.size()) {
            const bool opens_a_line = line_start;
            line_start = false;
            if (opens_a_line) {
                if (const size_t misread = misread_escaped_quote(text_, i); misread != 0) {
                    content_ += '"';
                    ++escaped_quotes_;
                    i += misread;
                    continue;
                }
            }
            const char c = text_[i];
            if (c == '\\') {
                i = read_escape(i, opens_a_line);
            } else if (is_line_break(text_, i)) {
                i = past_wrap(text_, i);
                if (wrap_hid_a_space(content_) && content_.back() != '\n') content_ += ' ';
                line_start = true;
            } else if (const size_t quote = quote_at(text_, i); quote != 0) {
                i += quote;
                if (closes_the_string(text_, i - quote, quote)) return i;
            } else {
                content_ += c;
                ++i;
            }
        }
        return i;
    }

    // Reads the escape at `backslash`; returns where the reading goes on. A backslash before a
    // glyph no escape has is dropped, unless it opens a wrapped line, where it is what OCR left
    // of an escaped quote.
    size_t read_escape(size_t backslash, bool opens_a_line) {
        size_t next = backslash + 1;
        // Wrapped right after its backslash: the escape goes on at the next line.
        if (next < text_.size() && is_line_break(text_, next)) next = past_wrap(text_, next);
        if (next >= text_.size()) return next;
        if (const size_t quote = quote_at(text_, next); quote != 0 || text_[next] == '\'') {
            content_ += '"';
            ++escaped_quotes_;
            return next + (quote != 0 ? quote : 1);
        }
        if (const size_t misread = misread_escaped_quote(text_, backslash); misread != 0) {
            content_ += '"';
            ++escaped_quotes_;
            return backslash + misread;
        }
        switch (text_[next]) {
        case 'n': content_ += '\n'; return next + 1;
        case 't': content_ += '\t'; return next + 1;
        case 'r': return next + 1;
        case '\\': content_ += '\\'; return next + 1;
        case '/': content_ += '/'; return next + 1;
        default: break;
        }
        if (opens_a_line) {
            content_ += '"';
            ++escaped_quotes_;
        }
        return next;
    }

    std::string_view text_;
    std::string content_;
    size_t escaped_quotes_ = 0;
};

}  // namespace

std::optional<std::string> escaped_report_view(std::string_view text) {
    if (!holds_an_escaped_report_key(text)) return std::nullopt;
    std::string reports = EscapedStrings(text).read();
    if (reports.empty()) return std::nullopt;
    return reports;
}

std::optional<JoinedJsonView> join_wrapped_json_view(std::string_view text) {
    const std::optional<ValueStart> start = next_value_start(text, 0, true);
    if (!start) return std::nullopt;
    ViewJoiner joiner(text);
    if (!joiner.join_from(*start)) return std::nullopt;
    return joiner.take();
}

}  // namespace vkr::dorer
