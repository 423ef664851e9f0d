#include "reader_analysis/report_extents.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "dorer_core/legacy_text.h"
#include "json/container_strings.h"
#include "text/key_place.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Without the blanks at its ends (a line's own, and a carriage return): the lines it is asked
// of are as many as the text's, and none of the labels read here stands behind another blank.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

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

// The value opening on `line`, where one does. Where nothing after the text's last closing brace
// opens a report (`quick_end`), a value before it runs there: its values are not read through to
// find where they close (a text of 2 MiB of a report alone, a log of JSON lines, a report with a
// line typed below it cost nothing more).
std::optional<ValueEnd> value_on(std::string_view text, const Line& line, std::optional<size_t> quick_end) {
    if (!opens_a_value(text, line)) return std::nullopt;
    if (quick_end && *quick_end > line.content) return ValueEnd{.at = *quick_end};
    const json::ContainerWalk walk = json::skim_container(text, line.content);
    if (walk.end == json::ContainerWalk::End::closed) return ValueEnd{.at = walk.at};
    return ValueEnd{.at = text.size(), .closed = false};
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

// "iPhone18,1" (or an iPad's), the whole of `value`.
bool is_model_identifier(std::string_view value) {
    size_t at = 0;
    if (text::starts_with_ascii_ci(value, "iphone")) {
        at = 6;
    } else if (text::starts_with_ascii_ci(value, "ipad")) {
        at = 4;
    } else {
        return false;
    }
    const size_t major = digits_at(value, at, 3);
    if (major == 0 || at + major >= value.size() || value[at + major] != ',') return false;
    at += major + 1;
    const size_t minor = digits_at(value, at, 3);
    return minor != 0 && at + minor == value.size();
}

// The name of the system before a version ("iOS 26.1", "iPhone OS 26.0.1"), and the blanks after
// it; 0 where none stands.
size_t system_name_at(std::string_view value) {
    for (const std::string_view name : {"iphone os", "ios", "os"}) {
        if (text::starts_with_ascii_ci(value, name) && value.size() > name.size() && is_blank(value[name.size()])) {
            size_t at = name.size();
            while (at < value.size() && is_blank(value[at])) ++at;
            return at;
        }
    }
    return 0;
}

// An iOS version at `at`: two or three numbers of one or two digits ("26.1", "26.0.1 (23A355)").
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

// An iOS build, the whole of `value`: "23A355", "20A362a".
bool is_build(std::string_view value) {
    const size_t lead = digits_at(value, 0, 4);
    if (lead < 2 || lead > 3 || lead >= value.size() || value[lead] < 'A' || value[lead] > 'Z') return false;
    const size_t tail = digits_at(value, lead + 1, 9);
    if (tail == 0 || tail > 8) return false;
    const size_t end = lead + 1 + tail;
    return end == value.size() || (end + 1 == value.size() && value[end] >= 'a' && value[end] <= 'z');
}

enum class Stated { nothing, model, named_version, version, build };

// What a value states of the phone, told from its first glyphs (most values a panic text writes,
// its addresses and counts, are passed at the first or second): a model identifier, an iOS
// version after the system's name or alone, a build.
Stated stated_by(std::string_view value) {
    if (value.empty()) return Stated::nothing;
    const char first = text::ascii_lower(value.front());
    if (first == 'i' || first == 'o') {
        if (is_model_identifier(value)) return Stated::model;
        const size_t version = system_name_at(value);
        return version != 0 && version_at(value, version) ? Stated::named_version : Stated::nothing;
    }
    if (!is_digit(first)) return Stated::nothing;
    const size_t lead = digits_at(value, 0, 4);
    if (lead < value.size() && value[lead] == '.') return version_at(value, 0) ? Stated::version : Stated::nothing;
    return is_build(value) ? Stated::build : Stated::nothing;
}

// A label as a person or a report writes it before its colon: words of letters (any script),
// one blank apart ("Model", "Hardware Model", "Máy", "Phiên bản").
bool is_label(std::string_view label) {
    if (label.empty() || label.size() > 32 || is_blank(label.front())) return false;
    for (const char c : label) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
        if (!letter && c != ' ') return false;
    }
    return true;
}

// Whether a trimmed line states the phone as a person types it. A panic text states the build
// alone under "OS version:", and no model or iOS version at all; any other label with one of
// them is typed, and a model identifier or a named iOS version alone on its line too.
bool states_the_phone(std::string_view line) {
    if (const char first = text::ascii_lower(line.front()); first == 'i' || first == 'o') {
        const Stated alone = stated_by(line);
        if (alone == Stated::model || alone == Stated::named_version) return true;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    const Stated stated = stated_by(trim_blanks(line.substr(colon + 1)));
    if (stated == Stated::nothing) return false;
    const std::string_view label = trim_blanks(line.substr(0, colon));
    return is_label(label) && !(stated == Stated::build && text::equals_ascii_ci(label, "os version"));
}

// Where a panic text whose opening line ends at `from` ends: at the first line the kernel never
// writes in one, at a line that opens a JSON report (its value, read), or at the text's end.
struct PanicTextEnd {
    size_t at = 0;
    std::optional<ValueEnd> value;  // the JSON report's value that opens there
    size_t value_begin = 0;
};

PanicTextEnd panic_text_end(std::string_view text, size_t from, std::optional<size_t> quick_end) {
    for (size_t at = from; at < text.size();) {
        const Line line = line_at(text, at);
        if (line.content == line.end) {
            at = line.end + 1;
            continue;
        }
        if (text[line.content] == '{' || text[line.content] == '[') {
            if (std::optional<ValueEnd> value = value_on(text, line, quick_end)) {
                return {.at = line.begin, .value = value, .value_begin = line.content};
            }
        }
        const std::string_view trimmed = trim_blanks(text.substr(line.content, line.end - line.content));
        if (stops_dorer_text(trimmed) || states_the_phone(trimmed)) return {.at = line.begin};
        at = line.end + 1;
    }
    return {.at = text.size()};
}

// Past the text's last closing brace or bracket, where nothing after it opens a report (a value,
// or a panic text: only blanks, lines typed below a report, a closing fence stand there). None
// where something does, or where nothing closes.
std::optional<size_t> quick_value_end(std::string_view text, std::span<const IdentityReading> readings) {
    // Found by memrchr: a text of 2 MiB without a brace is passed at its pace.
    size_t end = 0;
    for (const char close : {'}', ']'}) {
        if (const void* at = memrchr(text.data(), close, text.size())) {
            end = std::max(end, static_cast<size_t>(static_cast<const char*>(at) - text.data()) + 1);
        }
    }
    if (end == 0) return std::nullopt;
    for (auto reading = readings.rbegin(); reading != readings.rend() && reading->begin >= end; ++reading) {
        if (opens_a_panic_text(reading->form)) return std::nullopt;
    }
    for (size_t at = end; at < text.size();) {
        const Line line = line_at(text, at);
        if (opens_a_value(text, line) || opens_dorer_text(text.substr(line.content, line.end - line.content))) {
            return std::nullopt;
        }
        at = line.end + 1;
    }
    return end;
}

class ExtentReader {
public:
    ExtentReader(std::string_view text, std::span<const IdentityReading> readings)
        : text_(text), readings_(readings), quick_end_(quick_value_end(text, readings)) {}

    std::vector<ReportExtent> read() {
        size_t at = text_.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
        while (at < text_.size()) {
            const Line line = line_at(text_, at);
            if (std::optional<ValueEnd> value = value_on(text_, line, quick_end_)) {
                if (!add_value(line.content, *value)) break;
                at = value->at;
                continue;
            }
            if (!opens_dorer_text(text_.substr(line.content, line.end - line.content)) && !opener_on(line)) {
                at = line.end + 1;
                continue;
            }
            const PanicTextEnd end = panic_text_end(text_, line.end + 1, quick_end_);
            extents_.push_back({document_from_, end.at});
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
    std::optional<size_t> quick_end_;
    size_t next_reading_ = 0;
    // Where the lines since the last report start: a text report takes them as its own.
    size_t document_from_ = 0;
    std::vector<ReportExtent> extents_;
};

}  // namespace

std::vector<ReportExtent> report_extents(std::string_view text, std::span<const IdentityReading> readings) {
    return ExtentReader(text, readings).read();
}

}  // namespace vkr::dorer
