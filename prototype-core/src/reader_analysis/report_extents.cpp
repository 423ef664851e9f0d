#include "reader_analysis/report_extents.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dorer_core/legacy_text.h"
#include "text/key_place.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a value opens at `at`: a brace or a bracket, then what a value holds first (a key's
// quote, straight or as OCR and web pages leave it; for a list, a value's). A brace before
// anything else ("{code}", "[truncated]") opens none.
bool opens_a_value_at(std::string_view text, size_t at) {
    if (text[at] != '{' && text[at] != '[') return false;
    const bool list = text[at] == '[';
    size_t first = at + 1;
    while (first < text.size() && (is_blank(text[first]) || text[first] == '\n')) ++first;
    return first < text.size() && (text::quote_at(text, first) || text[first] == (list ? ']' : '}') ||
                                   (list && (text[first] == '{' || text[first] == '[')));
}

// One line of the text: [begin, end), `end` at its line break or the text's end, `content` at
// its first glyph that is no blank.
struct Line {
    size_t begin = 0;
    size_t content = 0;
    size_t end = 0;
};

// A web page's field may hold a report from the tag's own line (`<textarea name="log">{"bug_type"…`):
// where a value opens right after the line's leading tags, the line's content starts there, as
// the value's would at the line's start. Any other line starting with a tag keeps its tag.
size_t after_leading_tags(std::string_view text, const Line& line) {
    size_t at = line.content;
    while (at + 1 < line.end && text[at] == '<' && is_letter(text[at + 1])) {
        const size_t close = text.substr(at, line.end - at).find('>');
        if (close == std::string_view::npos) break;
        at += close + 1;
        while (at < line.end && is_blank(text[at])) ++at;
    }
    return at != line.content && at < line.end && opens_a_value_at(text, at) ? at : line.content;
}

Line line_at(std::string_view text, size_t at) {
    Line line{.begin = at, .content = at, .end = std::min(text.find('\n', at), text.size())};
    while (line.content < line.end && is_blank(text[line.content])) ++line.content;
    if (line.content < line.end && text[line.content] == '<') line.content = after_leading_tags(text, line);
    return line;
}

// Where a JSON report's value that opens on a line ends: where it closes, or the text's end
// where it breaks off (a cut or damaged report).
struct ValueEnd {
    size_t at = 0;
    bool closed = true;
};

// Whether a value opens on `line`.
bool opens_a_value(std::string_view text, const Line& line) {
    return line.content < line.end && opens_a_value_at(text, line.content);
}

// The length of a quote that a chat, OCR or a web page left in place of a straight one at `at`
// ("\u201C", "\u201D", "&quot;"); 0 where none stands.
size_t loose_quote_at(std::string_view text, size_t at) {
    if (text.substr(at, 3) == "\u201C" || text.substr(at, 3) == "\u201D") return 3;
    if (text.substr(at, 6) == "&quot;") return 6;
    return 0;
}

size_t after_blanks_and_breaks(std::string_view text, size_t at) {
    while (at < text.size() && (is_blank(text[at]) || text[at] == '\n')) ++at;
    return at;
}

// The glyphs a value's reading stops at between its strings: its brackets, a quote, and the first
// byte of a quote a chat or a web page put in place of one ("\u201C" starts with 0xE2, "&quot;"
// with '&'). Every other byte is passed at once.
constexpr std::array<bool, 256> kValueStops = [] {
    std::array<bool, 256> stops{};
    for (const char c : std::string_view("{[}]\"&\xE2")) stops[static_cast<unsigned char>(c)] = true;
    return stops;
}();

constexpr std::array<bool, 256> kAfterAString = [] {
    std::array<bool, 256> after{};
    for (const char c : std::string_view(":,}] \t\r\n")) after[static_cast<unsigned char>(c)] = true;
    return after;
}();

// The next straight quote from `at`, or `size` where none stands. Most strings of a report are a
// few bytes long (its keys, a process's name, a thread's state): their closing quote stands in
// the 16 bytes compared at once; a longer one (its panic text) is searched by memchr.
[[gnu::always_inline]] inline size_t next_straight_quote(const char* data, size_t at, size_t size) {
#if defined(__SSE2__)
    if (size - at >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const auto quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'))));
        if (quotes != 0) return at + static_cast<size_t>(std::countr_zero(quotes));
        at += 16;
    }
#endif
    const void* quote = memchr(data + at, '"', size - at);
    return quote == nullptr ? size : static_cast<size_t>(static_cast<const char*>(quote) - data);
}

// Past the quote that closes a string opened by a straight quote before `at`: the next straight
// quote no backslash escapes, as JSON writes it; the text's end where none does. In JSON a
// closed string is followed by a colon, a comma or a bracket. Where it is not, a chat or OCR
// closed the string with a curled quote ("crashReporterKey” :"), and the straight quote
// found opens the next string: the string ends at its curled quote before a colon or a comma.
[[gnu::always_inline]] inline size_t straight_string_end(std::string_view text, size_t at) {
    const char* const data = text.data();
    const size_t size = text.size();
    const size_t begin = at;
    // Most of a report is in its strings: their ends are looked for, not walked to.
    for (;; ++at) {
        at = next_straight_quote(data, at, size);
        if (at == size) return size;
        size_t backslashes = 0;
        while (data[at - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) break;
    }
    // What stands right after a closed string: its colon, a comma, a bracket or a blank (a quote
    // that opens a string is followed by the string's first glyph).
    if (at + 1 == size || kAfterAString[static_cast<unsigned char>(data[at + 1])]) return at + 1;
    for (size_t curled = text.find("\u201D", begin); curled < at; curled = text.find("\u201D", curled + 3)) {
        const size_t after = after_blanks_and_breaks(text, curled + 3);
        if (after < at && (data[after] == ':' || data[after] == ',')) return curled + 3;
    }
    return at + 1;
}

// The next byte from `at` that a value's reading stops at between its strings (kValueStops), or
// `size`: four bytes are looked up for each time the text's end is asked of.
[[gnu::always_inline]] inline size_t next_value_stop(const char* data, size_t at, size_t size) {
    const auto stops = [&](size_t i) { return kValueStops[static_cast<unsigned char>(data[i])]; };
    for (; size - at >= 4; at += 4) {
        if (stops(at)) return at;
        if (stops(at + 1)) return at + 1;
        if (stops(at + 2)) return at + 2;
        if (stops(at + 3)) return at + 3;
    }
    while (at < size && !stops(at)) ++at;
    return at;
}

// Where the value opening at `at` closes, read once through its strings: a brace or bracket in
// a string is the string's. A string opened by a straight quote closes at the next one no
// backslash escapes, as JSON writes it; one opened by a quote a chat or a web page put in its
// place closes at any quote, straight or not (a chat curls every quote of a report it passes
// on). Where it never closes (a cut report, a string cut before its quote), the text's end.
ValueEnd value_end(std::string_view text, size_t at) {
    const char* const data = text.data();
    const size_t size = text.size();
    size_t depth = 0;
    for (;;) {
        at = next_value_stop(data, at, size);
        if (at == size) return {.at = size, .closed = false};
        // A report's strings outnumber its brackets: a quote is asked of first.
        const char c = data[at];
        if (c == '"') {
            at = straight_string_end(text, at + 1);
            if (at == size) return {.at = size, .closed = false};
        } else if (c == '{' || c == '[') {
            ++depth;
            ++at;
        } else if (c == '}' || c == ']') {
            ++at;
            if (--depth == 0) return {.at = at};
        } else if (const size_t opened = loose_quote_at(text, at)) {
            for (at += opened;; ++at) {
                if (at >= size) return {.at = size, .closed = false};
                if (data[at] == '\\') {
                    ++at;
                } else if (const size_t closed = data[at] == '"' ? 1 : loose_quote_at(text, at)) {
                    at += closed;
                    break;
                }
            }
        } else {
            ++at;
        }
    }
}

// The value opening on `line`, where one does.
std::optional<ValueEnd> value_on(std::string_view text, const Line& line) {
    if (!opens_a_value(text, line)) return std::nullopt;
    return value_end(text, line.content);
}

// The readings that open a panic text where they stand: its panic line, a watchdog's message
// (its check-in, its service's induced crashes), its missing-sensor list.
bool opens_a_panic_text(IdentityForm form) {
    return form == IdentityForm::cpu || form == IdentityForm::checkin_service || form == IdentityForm::service_line ||
           form == IdentityForm::sensors;
}

// How many digits stand from `at`, at most `most`.
size_t digits_at(std::string_view text, size_t at, size_t most) {
    size_t n = 0;
    while (at + n < text.size() && n < most && is_digit(text[at + n])) ++n;
    return n;
}

// The length of a blank at `at`: a space, a tab, or a no-break space as a phone's keyboard or a
// chat app sends it after a colon (U+00A0, U+202F); 0 where none stands.
size_t blank_at(std::string_view text, size_t at) {
    if (at >= text.size()) return 0;
    if (is_blank(text[at])) return 1;
    if (text.substr(at, 2) == "\u00A0") return 2;
    if (text.substr(at, 3) == "\u202F") return 3;
    return 0;
}

size_t after_blanks(std::string_view text, size_t at) {
    while (const size_t n = blank_at(text, at)) at += n;
    return at;
}

// The first word of `value`: up to a blank or a bracket, where a person's words about it start
// ("22G90 (sau update)", "iPhone7,2 (máy khách nói)").
std::string_view first_word(std::string_view value) {
    size_t end = 0;
    while (end < value.size() && blank_at(value, end) == 0 && value[end] != '(') ++end;
    return value.substr(0, end);
}

// "iPhone18,1" (or an iPad's), the whole of `word`.
bool is_model_identifier(std::string_view word) {
    size_t at = 0;
    if (text::starts_with_ascii_ci(word, "iphone")) {
        at = 6;
    } else if (text::starts_with_ascii_ci(word, "ipad")) {
        at = 4;
    } else {
        return false;
    }
    const size_t major = digits_at(word, at, 3);
    if (major == 0 || at + major >= word.size() || word[at + major] != ',') return false;
    at += major + 1;
    const size_t minor = digits_at(word, at, 3);
    return minor != 0 && at + minor == word.size();
}

// The name of the system before a version ("iOS 26.1", "iPhone OS 26.0.1"), and the blanks after
// it; 0 where none stands.
size_t system_name_at(std::string_view value) {
    for (const std::string_view name : {"iphone os", "ios", "os"}) {
        if (text::starts_with_ascii_ci(value, name) && blank_at(value, name.size()) != 0) {
            return after_blanks(value, name.size());
        }
    }
    return 0;
}

// An iOS version at `at`: two or three numbers of one or two digits ("26.1", "26.0.1 (23A355)"),
// whatever words follow.
bool version_at(std::string_view value, size_t at) {
    size_t dots = 0;
    for (;; ++dots) {
        const size_t n = digits_at(value, at, 3);
        if (n == 0 || n > 2) return false;
        at += n;
        if (at == value.size() || value[at] != '.') break;
        ++at;
    }
    return dots >= 1 && dots <= 2 && (at == value.size() || !is_digit(value[at]));
}

// An iOS build, the whole of `word`: "23A355", "20A362a".
bool is_build(std::string_view word) {
    const size_t lead = digits_at(word, 0, 4);
    if (lead < 2 || lead > 3 || lead >= word.size() || word[lead] < 'A' || word[lead] > 'Z') return false;
    const size_t tail = digits_at(word, lead + 1, 9);
    if (tail == 0 || tail > 8) return false;
    const size_t end = lead + 1 + tail;
    return end == word.size() || (end + 1 == word.size() && word[end] >= 'a' && word[end] <= 'z');
}

enum class Stated { nothing, model, named_version, version, build };

// What a value states of the phone, told from its first glyphs (most values a panic text writes,
// its addresses and counts, are passed at the first or second): a model identifier, an iOS
// version after the system's name or alone, a build; words a person adds after it change nothing.
Stated stated_by(std::string_view value) {
    if (value.empty()) return Stated::nothing;
    const char first = text::ascii_lower(value.front());
    if (first == 'i' || first == 'o') {
        if (is_model_identifier(first_word(value))) return Stated::model;
        const size_t version = system_name_at(value);
        return version != 0 && version_at(value, version) ? Stated::named_version : Stated::nothing;
    }
    if (!is_digit(first)) return Stated::nothing;
    const size_t lead = digits_at(value, 0, 4);
    if (lead < value.size() && value[lead] == '.') return version_at(value, 0) ? Stated::version : Stated::nothing;
    return is_build(first_word(value)) ? Stated::build : Stated::nothing;
}

// Words of letters (any script), one blank apart, as a person or a report writes a label ("Model",
// "Hardware Model", "Máy", "Phiên bản").
bool is_label(std::string_view label) {
    if (label.empty() || label.size() > 32 || is_blank(label.front())) return false;
    for (const char c : label) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
        if (!letter && c != ' ') return false;
    }
    return true;
}

// The value after a line's colon, without the blanks around it.
std::string_view value_after(std::string_view line, size_t colon) {
    return text::trim_white_space(line.substr(colon + 1));
}

// The panic text's own build line, "OS version: 20H350": the build alone.
bool is_own_build_line(std::string_view line) {
    if (!text::starts_with_ascii_ci(line, "os version")) return false;
    const size_t colon = after_blanks(line, 10);
    return colon < line.size() && line[colon] == ':' && is_build(value_after(line, colon));
}

// Whether a trimmed line states the phone as a person types it: a label (with or without its
// colon, any blank after it) before a model, an iOS version or a build, with or without words
// after it, or a model identifier or a named iOS version alone. A panic text writes its build
// alone under "OS version:" (the caller tells that line), and no model or iOS version at all.
bool states_the_phone(std::string_view line) {
    if (const char first = text::ascii_lower(line.front()); first == 'i' || first == 'o') {
        const Stated alone = stated_by(line);
        if (alone == Stated::model || alone == Stated::named_version) return true;
    }
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && stated_by(value_after(line, colon)) != Stated::nothing &&
        is_label(text::trim_white_space(line.substr(0, colon)))) {
        return true;
    }
    // "Phiên bản iOS 15.8.3 (19H386)": label words, then the named version without a colon.
    const std::string_view words = line.substr(0, std::min(colon, line.size()));
    for (size_t at = 0; at < words.size() && at <= 32; ++at) {
        if (const size_t blank = blank_at(words, at)) {
            const Stated stated = stated_by(line.substr(after_blanks(line, at)));
            if ((stated == Stated::model || stated == Stated::named_version) && is_label(line.substr(0, at))) return true;
            at += blank - 1;
        }
    }
    return false;
}

// A text report's header labels, one bit each: a report gives each once.
enum HeaderLabel : unsigned {
    kIncidentIdentifier = 1,
    kCrashReporterKey = 2,
    kHardwareModel = 4,
    kDateTime = 8,
    kOsVersion = 16,
};

// Which header label a trimmed line is, colon and all; 0 where it is none. "OS Version" is the
// header's only with the system's name before the version ("iPhone OS 14.8 (18H17)"): the
// panic text's own line holds the build alone, and a person's "OS version: 16H71" is typed.
struct LabelForm {
    unsigned label = 0;
    size_t colon = 0;
};

// Which label's form a trimmed line takes (its name, blanks, its colon), whatever its value.
LabelForm label_form_of(std::string_view line) {
    static constexpr struct {
        std::string_view name;
        HeaderLabel label;
    } kLabels[] = {{"incident identifier", kIncidentIdentifier},
                   {"crashreporter key", kCrashReporterKey},
                   {"hardware model", kHardwareModel},
                   {"date/time", kDateTime},
                   {"os version", kOsVersion}};
    const char first = text::ascii_lower(line.empty() ? '\0' : line.front());
    if (first != 'i' && first != 'c' && first != 'h' && first != 'd' && first != 'o') return {};
    for (const auto& [name, label] : kLabels) {
        if (!text::starts_with_ascii_ci(line, name)) continue;
        const size_t colon = after_blanks(line, name.size());
        if (colon == line.size() || line[colon] != ':') return {};
        return {.label = label, .colon = colon};
    }
    return {};
}

unsigned header_label_of(std::string_view line) {
    const LabelForm form = label_form_of(line);
    if (form.label == kOsVersion && stated_by(value_after(line, form.colon)) != Stated::named_version) return 0;
    return form.label;
}

// A line without the quote marks a mail or a forum writes before it.
std::string_view without_quote_marks(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && (is_blank(line[at]) || line[at] == '>')) ++at;
    return line.substr(at);
}

// A line without what an editor or a mail writes before it: a line number, a quote mark.
std::string_view without_line_marks(std::string_view line) {
    size_t at = 0;
    while (at < line.size() && (is_digit(line[at]) || is_blank(line[at]) || line[at] == '>')) ++at;
    return line.substr(at);
}

// Where a panic text whose opening line ends at `from` ends: at the first line the kernel never
// writes in one, at a line that opens a JSON report (its value, read), or at the text's end. A
// text report (`given`: the header labels above its panic text) takes after it the labels it
// has not given yet, and blank lines; a label given again, even with the same value, is the
// document's or the next report's header.
struct PanicTextEnd {
    size_t at = 0;
    std::optional<ValueEnd> value;  // the JSON report's value that opens there
    size_t value_begin = 0;
};

PanicTextEnd panic_text_end(std::string_view text, size_t from, unsigned given) {
    std::string_view own_build;  // the build of the panic text's own "OS version:" line
    bool after_labels = false;
    for (size_t at = from; at < text.size();) {
        const Line line = line_at(text, at);
        if (line.content == line.end) {
            at = line.end + 1;
            continue;
        }
        if (text[line.content] == '{' || text[line.content] == '[') {
            if (std::optional<ValueEnd> value = value_on(text, line)) {
                return {.at = line.begin, .value = value, .value_begin = line.content};
            }
        }
        const std::string_view trimmed =
            without_quote_marks(text::trim_white_space(text.substr(line.content, line.end - line.content)));
        if (trimmed.empty()) {
            at = line.end + 1;
            continue;
        }
        if (const unsigned label = header_label_of(trimmed)) {
            if (given == 0 || (given & label) != 0) return {.at = line.begin};
            given |= label;
            after_labels = true;
        } else if (after_labels || stops_dorer_text(trimmed)) {
            return {.at = line.begin};
        } else if (is_own_build_line(trimmed)) {
            // A nested panic writes its build again; a person's other build is typed.
            const std::string_view build = value_after(trimmed, trimmed.find(':'));
            if (!own_build.empty() && build != own_build) return {.at = line.begin};
            own_build = build;
        } else if (states_the_phone(trimmed)) {
            return {.at = line.begin};
        }
        at = line.end + 1;
    }
    return {.at = text.size()};
}

class ExtentReader {
public:
    ExtentReader(std::string_view text, std::span<const IdentityReading> readings) : text_(text), readings_(readings) {}

    std::vector<ReportExtent> read() {
        size_t at = text_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        while (at < text_.size()) {
            const Line line = line_at(text_, at);
            if (std::optional<ValueEnd> value = value_on(text_, line)) {
                if (!add_value(line.content, *value)) break;
                at = value->at;
                continue;
            }
            if (!opens_dorer_text(text_.substr(line.content, line.end - line.content)) && !opener_on(line)) {
                at = line.end + 1;
                continue;
            }
            unsigned given = 0;
            const size_t begin = own_lines_above(line.begin, given);
            const PanicTextEnd end = panic_text_end(text_, line.end + 1, given);
            extents_.push_back({begin, end.at});
            document_from_ = at = end.at;
            if (end.value) {
                if (!add_value(end.value_begin, *end.value)) break;
                at = end.value->at;
            }
        }
        return std::move(extents_);
    }

private:
    // A JSON report's value; false when it broke off, and runs to the text's end.
    bool add_value(size_t begin, const ValueEnd& value) {
        extents_.push_back({begin, value.at});
        document_from_ = value.at;
        return value.closed;
    }

    // Where a panic text opening at `opener` starts: at the header labels right above it, each
    // once (`given`), and the blank lines among them, or at the members of its JSON above it. Any
    // other line, and a label given again, is the document's: a line a person typed above it, or
    // another copy's.
    size_t own_lines_above(size_t opener, unsigned& given) const {
        size_t begin = opener;
        while (begin > document_from_) {
            const size_t end = begin - 1;  // the line break above
            const size_t found = text_.rfind('\n', end == 0 ? 0 : end - 1);
            const size_t above = found == std::string_view::npos || end == 0 ? 0 : found + 1;
            const size_t from = std::max(above, document_from_);
            const std::string_view trimmed = text::trim_white_space(text_.substr(from, end - from));
            if (const std::string_view content = without_line_marks(trimmed); !content.empty()) {
                const unsigned label = header_label_of(content);
                if (label == 0 || (given & label) != 0) break;
                given |= label;
            }
            begin = from;
        }
        // A panic text in a JSON report's string whose braces stand behind a quote mark, or were
        // lost: the members its report wrote above it (its incident, its time, its model) are the
        // report's, from the line of the first.
        auto reading = std::ranges::lower_bound(readings_, document_from_, {}, &IdentityReading::begin);
        for (; reading != readings_.end() && reading->begin < begin; ++reading) {
            if (!stands_as_a_member(text_, *reading)) continue;
            const size_t found = text_.rfind('\n', reading->begin);
            return std::max(found == std::string_view::npos ? 0 : found + 1, document_from_);
        }
        return begin;
    }

    // Whether a reading that opens a panic text stands on `line`.
    bool opener_on(const Line& line) {
        while (next_reading_ < readings_.size() && readings_[next_reading_].begin < line.begin) ++next_reading_;
        for (size_t i = next_reading_; i < readings_.size() && readings_[i].begin < line.end; ++i) {
            if (opens_a_panic_text(readings_[i].form)) return true;
        }
        return false;
    }

    std::string_view text_;
    std::span<const IdentityReading> readings_;
    size_t next_reading_ = 0;
    // Where the document's lines since the last report start.
    size_t document_from_ = 0;
    std::vector<ReportExtent> extents_;
};

}  // namespace

bool in_a_header_label_form(std::string_view trimmed_line) { return label_form_of(trimmed_line).label != 0; }

std::vector<ReportExtent> report_extents(std::string_view text, std::span<const IdentityReading> readings) {
    return ExtentReader(text, readings).read();
}

}  // namespace vkr::dorer
