#include "reader_analysis/report_identity.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "text/ascii_words.h"
#include "text/key_place.h"
#include "text/regex.h"
#include "text/report_wording.h"
#include "text/utf8.h"
#include "watchdog/sensor_tokens.h"

namespace vkr::dorer {
namespace {

constexpr text::RegexOptions kOptions{.case_insensitive = true, .report_wording = true};

// A key stands at a word's start, or right after a line-break escape inside a JSON string;
// whether it stands where a report writes it is told after the match (text/key_place.h).
#define VKR_KEY_START R"((?:(?<![\w])|(?<=\\[nrt])))"
// A quote as OCR, chat apps and copied web pages leave it.
#define VKR_QUOTE R"((?:["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]|&quot;)?)"
// What stands between a key and its value.
#define VKR_KEY_END VKR_QUOTE R"(\s*+[:;]\s*+)" VKR_QUOTE R"(\s*+)"
// A digit, or a letter OCR reads for one.
#define VKR_DIGIT "[0-9OISBL]"

const text::FixedRegex kIncidentKey{VKR_KEY_START R"((incident(?:[\s_]*+(id(?:entifier)?))?))" VKR_KEY_END, kOptions};
const text::FixedRegex kTimeKey{VKR_KEY_START R"((timestamp|date(?:\s*+/\s*+time)?))" VKR_KEY_END, kOptions};
const text::FixedRegex kProduct{VKR_KEY_START R"((product|model[\s_]*+code|hardware\s*+model|model\s++identifier))"
                                VKR_QUOTE R"(\s*+[:;.]?\s*+)" VKR_QUOTE
                                R"(\s*+i(?:phone|pad)\s*+()" VKR_DIGIT R"(++)\s*+,\s*+()" VKR_DIGIT R"(++)(?![0-9a-z]))",
                                kOptions};
// The value runs to its closing quote, an escape or 80 bytes; a phone may wrap it once.
const text::FixedRegex kBuildKey{VKR_KEY_START R"((os[\s_]*+version|build))" VKR_KEY_END
                                 R"(([^"\\\x{201C}\x{201D}]{0,80}))",
                                 kOptions};
// A panic line's opener up to its caller: "panic(cpu 3 caller", also with its bracket lost or
// read as another glyph ("panictepu 1 caller") and "pan1c", and with its cpu read as a glyph
// no number has ("cpu ®"), which is then unknown.
const text::FixedRegex kPanicLine{R"((?:dorer|pan[1l|]c)\s*+(?:\(\s*+c?|[^\s\w]\s*+[a-z]?|[a-z]{1,2})pu\s++(\S{1,3})\s*+caller\b)",
                                  kOptions};
// A watchdog's message, with its time-out or its crash count: a name that a screen's edge
// or a poster's words follow is no service.
#define VKR_SERVICE R"(([a-z][\w.\-]*+))"
const text::FixedRegex kCheckIn{R"(no\s++successfu[l1i|]\s++check[\s\-]?ins?\s++from\s++)" VKR_SERVICE
                                R"((?:\s*+\(\s*+()" VKR_DIGIT R"(++)\s++induced|\s++in\s++()" VKR_DIGIT R"(++)\s++seconds))",
                                kOptions};
// The watchdog's service line, with its crash count.
const text::FixedRegex kServiceLine{VKR_KEY_START R"(service\s*+:\s*+)" VKR_SERVICE R"(\s*+\(\s*+()" VKR_DIGIT
                                    R"(++)\s++induced)",
                                    kOptions};
const text::FixedRegex kSensorMarker{VKR_KEY_START R"(missing\s++sensor\s*+\(\s*+s\s*+\)\s*+[:;])", kOptions};
const text::FixedRegex kBootKey{VKR_KEY_START R"(boot\s++(?:session\s++)?uuid\s*+[:;]\s*+)", kOptions};
const text::FixedRegex kSlideKey{VKR_KEY_START R"(kernel\s++slide\s*+[:;]\s*+)", kOptions};

// A word each pattern above holds in every match, in one of them: the incident's key, the
// times' keys, the model's value, the build's keys, the panic line's caller, the watchdog's
// check-in and its service line's crash count, the sensor list's marker, the boot session's
// and the kernel slide's keys.
constexpr text::AsciiWords<13> kPatternWords{{"incident", "timestamp", "date", "iphone", "ipad", "version", "build",
                                              "caller", "successfu", "induced", "sensor", "uuid", "slide"}};

#undef VKR_KEY_START
#undef VKR_QUOTE
#undef VKR_KEY_END
#undef VKR_DIGIT
#undef VKR_SERVICE

constexpr std::array<IdentityField, kIdentityForms> kFieldOfForm{
    IdentityField::incident,  IdentityField::incident,   IdentityField::incident, IdentityField::header_time,
    IdentityField::body_time, IdentityField::label_time, IdentityField::product,  IdentityField::product,
    IdentityField::build,     IdentityField::build,      IdentityField::build,    IdentityField::build,
    IdentityField::cpu,       IdentityField::caller,     IdentityField::message,  IdentityField::service,
    IdentityField::seconds,   IdentityField::service,    IdentityField::crashes,  IdentityField::sensors,
    IdentityField::boot,      IdentityField::slide,
};

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A glyph as a number reads it: upper case, with the letters OCR reads for digits folded.
char folded(char c) {
    c = text::ascii_upper(c);
    switch (c) {
    case 'O': return '0';
    case 'I':
    case 'L': return '1';
    case 'S': return '5';
    case 'B': return '8';
    default: return c;
    }
}

std::string folded(std::string_view glyphs) {
    std::string out(glyphs);
    for (char& c : out) c = folded(c);
    return out;
}

bool all_of(std::string_view glyphs, bool (*test)(char)) {
    return !glyphs.empty() && std::all_of(glyphs.begin(), glyphs.end(), test);
}

// The words of a name or a message as they are compared: blanks dropped, lower case, quotes
// straight, our word for a panic as the report's, and the letters OCR takes for digits
// (o, l, i, |) as those digits.
std::string word_key(std::string_view words) {
    std::string key;
    for (char c : words) {
        if (is_blank(c)) continue;
        c = text::ascii_lower(c);
        if (c == '\'') c = '"';
        key += c;
    }
    key = text::panic_wording(key);
    for (char& c : key) {
        if (c == 'o') c = '0';
        if (c == 'l' || c == 'i' || c == '|') c = '1';
    }
    return key;
}

// An identifier of 32 hex glyphs from `at`: read through the hyphens, blanks and (at most
// two) line breaks of a wrapped or misread one. None when 32 glyphs do not stand there alone.
std::optional<std::string> identifier_at(std::string_view text, size_t at) {
    constexpr size_t kGlyphs = 32;
    constexpr size_t kMostBreaks = 2;
    std::string glyphs;
    size_t breaks = 0;
    for (; at < text.size() && glyphs.size() < kGlyphs; ++at) {
        const char c = text[at];
        if (is_alnum(c)) {
            glyphs += folded(c);
        } else if (c == '\n' && ++breaks <= kMostBreaks) {
        } else if (c != '-' && c != ' ' && c != '\t' && c != '\r') {
            break;
        }
    }
    if (glyphs.size() != kGlyphs || (at < text.size() && is_alnum(text[at])) || !all_of(glyphs, is_hex)) {
        return std::nullopt;
    }
    return glyphs;
}

// A time as a report writes it, from `at`: date, time of day, seconds with hundredths and the
// zone ("2024-03-11 09:14:52.44 +0700", OCR's "," for the point, wrapped anywhere), to the
// second: "20240311091452". Every time of a report is written so; a time of another form (no
// hundredths or no zone, an ISO "T", slashes) is a person's or another program's (a shop's
// ticket, a chat's export) and none, as is a report's time cut before its zone.
std::optional<std::string> time_at(std::string_view text, size_t at) {
    constexpr size_t kMostBytes = 64;
    // YYYY-MM-DD hh:mm:ss.hh +zone, blanks dropped; "." stands for either mark.
    constexpr std::string_view kShape = "####-##-####:##:##.##+####";
    constexpr size_t kSeconds = 18;  // the glyphs up to the seconds are the value
    std::string glyphs;
    for (size_t i = at; i < text.size() && i - at < kMostBytes && glyphs.size() < kShape.size(); ++i) {
        const char c = folded(text[i]);
        if (is_digit(c) || c == '-' || c == ':' || c == '.' || c == ',' || c == '+') {
            glyphs += c;
        } else if (!is_blank(c)) {
            break;
        }
    }
    if (glyphs.size() < kShape.size()) return std::nullopt;
    std::string value;
    for (size_t i = 0; i < kShape.size(); ++i) {
        const char c = glyphs[i];
        const bool fits = kShape[i] == '#'   ? is_digit(c)
                          : kShape[i] == '.' ? c == '.' || c == ','
                          : kShape[i] == '+' ? c == '+' || c == '-'
                                             : c == kShape[i];
        if (!fits) return std::nullopt;
        if (kShape[i] == '#' && i < kSeconds) value += c;
    }
    return value;
}

// A build code at the start of `value` ("20B101", "21C62", "19H386", "20A362a"): its digits
// (which OCR may read as letters), the build's own capital letter, more digits and maybe a
// small letter. Its length and where its letter stands; a length of 0 when none stands there.
struct BuildCode {
    size_t length = 0;
    size_t letter = 0;
};
BuildCode build_code_at(std::string_view value) {
    const auto digits = [&](size_t from, size_t most) {
        size_t n = 0;
        while (from + n < value.size() && n < most && is_digit(folded(value[from + n]))) ++n;
        return n;
    };
    for (size_t letter = 2; letter <= 3; ++letter) {
        if (digits(0, letter) != letter || letter >= value.size() || value[letter] < 'A' || value[letter] > 'Z') continue;
        const size_t tail = digits(letter + 1, 8);
        if (tail == 0) continue;
        size_t end = letter + 1 + tail;
        if (end < value.size() && value[end] >= 'a' && value[end] <= 'z') ++end;
        if (end < value.size() && is_alnum(value[end])) continue;
        return {.length = end, .letter = letter};
    }
    return {};
}

// The code with its digits folded, its letters kept.
std::string build_value(std::string_view value, BuildCode code) {
    std::string out(value.substr(0, code.length));
    for (size_t i = 0; i < out.size(); ++i) {
        if (i != code.letter && !(i + 1 == out.size() && out[i] >= 'a' && out[i] <= 'z')) out[i] = folded(out[i]);
    }
    return out;
}

// A hex number from `at`: "0x" (or "Ox") and its glyphs, folded, without "0x". None when it
// holds a glyph no hex number has, or when what follows it is not `closing` (a blank, an
// escape, a quote or the text's end, when `closing` is 0).
std::optional<std::string> hex_at(std::string_view text, size_t at, char closing, size_t* end = nullptr) {
    while (at < text.size() && is_blank(text[at])) ++at;
    if (at + 2 > text.size() || folded(text[at]) != '0' || (text[at + 1] != 'x' && text[at + 1] != 'X')) {
        return std::nullopt;
    }
    at += 2;
    size_t stop = at;
    while (stop < text.size() && is_alnum(text[stop])) ++stop;
    std::string glyphs = folded(text.substr(at, stop - at));
    if (!all_of(glyphs, is_hex)) return std::nullopt;
    size_t after = stop;
    while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
    if (closing != 0) {
        if (after >= text.size() || text[after] != closing) return std::nullopt;
        ++after;
    } else if (after < text.size() && !is_blank(text[after]) && text[after] != '\\' && text[after] != '"' &&
               text[after] != ',') {
        return std::nullopt;
    }
    if (end != nullptr) *end = after;
    return glyphs;
}

// Past the closing bracket of a caller address from `at` that does not read as one (a blank
// inside it, a glyph no hex number has, its bracket read as a brace), where a colon follows
// it: what the panic line says stands after it all the same. None where no bracket and colon
// stand within an address's reach.
std::optional<size_t> past_damaged_address(std::string_view text, size_t at) {
    constexpr size_t kReach = 40;
    for (size_t i = at; i < text.size() && i - at < kReach; ++i) {
        const char c = text[i];
        if (c == ')' || c == '}' || c == ']') {
            size_t after = i + 1;
            while (after < text.size() && (text[after] == ' ' || text[after] == '\t')) ++after;
            if (after < text.size() && text[after] == ':') return after;
            return std::nullopt;
        }
        if (c == '(' || c == ':' || c == '"' || c == '\\') return std::nullopt;
    }
    return std::nullopt;
}

// What a panic line says after its caller address, to its line's end (a real one, or an
// escape in a JSON string) or its string's closing quote, and no further than the first
// glyph a kernel never writes (a poster's own words, an ellipsis that cuts the quote).
std::string message_at(std::string_view text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == ':')) ++at;
    size_t end = at;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '\n' || c == '\r' || c == '"' || static_cast<unsigned char>(c) >= 0x80) break;
        if (c == '\\' && end + 1 < text.size() && (text[end + 1] == 'n' || text[end + 1] == 'r' || text[end + 1] == 't')) break;
        if (text.substr(end).starts_with("...")) break;
    }
    return word_key(text.substr(at, end - at));
}

std::string service_key(std::string_view name) {
    if (text::starts_with_ascii_ci(name, "com.apple.")) name.remove_prefix(10);
    while (!name.empty() && (name.back() == '.' || name.back() == '-')) name.remove_suffix(1);
    return word_key(name);
}

bool is_known_sensor(std::string_view folded_name) {
    return std::ranges::any_of(kSensorVocabulary, [&](std::string_view key) { return folded(key) == folded_name; });
}

// Whether a word can name a sensor: a letter first, then a digit somewhere ("TG0B", "Prs0",
// "mic2"), or a known sensor read with O for 0 ("TGOB", "PrsO").
bool names_a_sensor(std::string_view word) {
    return word.size() >= 3 && is_alnum(word[0]) && !is_digit(word[0]) &&
           (std::any_of(word.begin(), word.end(), is_digit) || is_known_sensor(folded(word)));
}

// The names of a missing-sensor list from `at`, to its line's end (the list may stand alone
// on the line after its marker, where a screen wrapped it) or to a word that names no sensor,
// or a label.
std::string sensors_at(std::string_view text, size_t at) {
    std::string names;
    bool line_crossed = false;
    for (size_t i = at; i < text.size();) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '\n') {
            if (!names.empty() || line_crossed) break;
            line_crossed = true;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && (is_alnum(text[end]) || text[end] == '_')) ++end;
        const std::string_view name = text.substr(i, end - i);
        size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        if (!names_a_sensor(name) || (next < text.size() && text[next] == ':')) break;
        if (!names.empty()) names += ' ';
        names += folded(name);
        i = end;
    }
    return names;
}

struct Reader {
    std::string_view text;
    text::Subject subject;
    std::vector<IdentityReading> readings;

    void add(IdentityForm form, size_t begin, std::string value) {
        readings.push_back({.form = form, .begin = begin, .value = std::move(value)});
    }

    // Whether the key a pattern's first group holds stands where a report writes one.
    bool keyed(const text::Match& m) const {
        const auto key = m.group_span(1);
        return text::stands_as_key(text, key->begin, key->end);
    }

    Status each(const text::FixedRegex& pattern, auto&& take) {
        const text::Regex* regex = VKR_TRY(pattern.get());
        text::MatchIterator matches = regex->matches(subject);
        while (const std::optional<text::Match> match = VKR_TRY(matches.next())) take(*match);
        return {};
    }

    Status read() {
        VKR_TRY(each(kIncidentKey, [&](const text::Match& m) {
            if (!keyed(m)) return;
            const std::string_view kind = m.group(2);
            const IdentityForm form = kind.empty()      ? IdentityForm::body_incident
                                      : kind.size() > 2 ? IdentityForm::label_incident
                                                        : IdentityForm::header_incident;
            if (std::optional<std::string> id = identifier_at(text, m.end())) add(form, m.begin(), std::move(*id));
        }));
        VKR_TRY(each(kTimeKey, [&](const text::Match& m) {
            if (!keyed(m)) return;
            const std::string_view key = m.group(1);
            const IdentityForm form = text::starts_with_ascii_ci(key, "timestamp") ? IdentityForm::header_time
                                      : key.find('/') != std::string_view::npos    ? IdentityForm::label_time
                                                                                   : IdentityForm::body_time;
            if (std::optional<std::string> time = time_at(text, m.end())) add(form, m.begin(), std::move(*time));
        }));
        VKR_TRY(each(kProduct, [&](const text::Match& m) {
            if (!keyed(m)) return;
            const bool label = text::starts_with_ascii_ci(m.group(1), "hardware") ||
                               text::find_ascii_ci(m.group(1), "identifier") != std::string_view::npos;
            add(label ? IdentityForm::product_label : IdentityForm::product_member, m.begin(),
                "IPHONE" + folded(m.group(2)) + "," + folded(m.group(3)));
        }));
        VKR_TRY(each(kBuildKey, [&](const text::Match& m) {
            if (!keyed(m)) return;
            const bool os_version = text::starts_with_ascii_ci(m.group(1), "os");
            const std::string_view value = m.group(2);
            // "20B101" alone on its line (a bracket on the line below is the next line's: a
            // panic line right under a typed build).
            std::string_view line = value.substr(0, value.find('\n'));
            while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
            if (const BuildCode code = build_code_at(line); code.length != 0 && code.length == line.size()) {
                add(os_version ? IdentityForm::os_version_build : IdentityForm::build_alone, m.begin(),
                    build_value(line, code));
                return;
            }
            // "iPhone OS 16.1.1 (20B101)": the build in brackets.
            if (const size_t open = value.find('('); open != std::string_view::npos) {
                size_t at = open + 1;
                while (at < value.size() && is_blank(value[at])) ++at;
                const BuildCode code = build_code_at(value.substr(at));
                size_t close = at + code.length;
                while (close < value.size() && is_blank(value[close])) ++close;
                if (code.length != 0 && close < value.size() && value[close] == ')') {
                    add(os_version ? IdentityForm::os_version_with_build : IdentityForm::build_with_version, m.begin(),
                        build_value(value.substr(at), code));
                }
            }
        }));
        // A panic line's message runs no further than the next panic line.
        std::vector<text::Match> panic_lines;
        VKR_TRY(each(kPanicLine, [&](const text::Match& m) { panic_lines.push_back(m); }));
        for (size_t i = 0; i < panic_lines.size(); ++i) {
            const text::Match& m = panic_lines[i];
            // A report's own nested panic: a panic line after the kernel's mark, which follows
            // the report's own panic line.
            if (i > 0 && text::find_ascii_ci(text.substr(panic_lines[i - 1].end(), m.begin() - panic_lines[i - 1].end()),
                                             "nested panic") != std::string_view::npos) {
                continue;
            }
            if (const std::string cpu = folded(m.group(1)); all_of(cpu, is_digit)) add(IdentityForm::cpu, m.begin(), cpu);
            size_t end = 0;
            if (std::optional<std::string> caller = hex_at(text, m.end(), ')', &end)) {
                add(IdentityForm::caller, m.begin(), std::move(*caller));
            } else if (const std::optional<size_t> after = past_damaged_address(text, m.end())) {
                end = *after;
            } else {
                continue;
            }
            const size_t limit = i + 1 < panic_lines.size() ? panic_lines[i + 1].begin() : text.size();
            if (std::string message = message_at(text.substr(0, limit), end); !message.empty()) {
                add(IdentityForm::message, m.begin(), std::move(message));
            }
        }
        VKR_TRY(each(kCheckIn, [&](const text::Match& m) {
            add(IdentityForm::checkin_service, m.begin(), service_key(m.group(1)));
            if (m.has_group(2)) add(IdentityForm::crashes, m.group_span(2)->begin, folded(m.group(2)));
            if (m.has_group(3)) add(IdentityForm::seconds, m.group_span(3)->begin, folded(m.group(3)));
        }));
        VKR_TRY(each(kServiceLine, [&](const text::Match& m) {
            if (!text::stands_as_key(text, m.begin(), m.begin())) return;
            add(IdentityForm::service_line, m.begin(), service_key(m.group(1)));
            add(IdentityForm::crashes, m.group_span(2)->begin, folded(m.group(2)));
        }));
        VKR_TRY(each(kSensorMarker, [&](const text::Match& m) {
            if (!text::stands_as_key(text, m.begin(), m.begin())) return;
            if (std::string names = sensors_at(text, m.end()); !names.empty()) {
                add(IdentityForm::sensors, m.begin(), std::move(names));
            }
        }));
        VKR_TRY(each(kBootKey, [&](const text::Match& m) {
            if (!text::stands_as_key(text, m.begin(), m.begin())) return;
            if (std::optional<std::string> id = identifier_at(text, m.end())) {
                add(IdentityForm::boot, m.begin(), std::move(*id));
            }
        }));
        VKR_TRY(each(kSlideKey, [&](const text::Match& m) {
            if (!text::stands_as_key(text, m.begin(), m.begin())) return;
            if (std::optional<std::string> slide = hex_at(text, m.end(), 0)) {
                add(IdentityForm::slide, m.begin(), std::move(*slide));
            }
        }));
        std::stable_sort(readings.begin(), readings.end(),
                         [](const IdentityReading& a, const IdentityReading& b) { return a.begin < b.begin; });
        return {};
    }
};

}  // namespace

bool may_hold_identity(std::string_view text) {
    if (kPatternWords.found_in(text)) return true;
    // A letter the words above do not show as written: a JSON escape may stand for one.
    return text.find("\\u") != std::string_view::npos || text::holds_caseless_look_alike(text);
}

IdentityField field_of(IdentityForm form) { return kFieldOfForm[static_cast<size_t>(form)]; }

bool is_header_or_body_form(IdentityForm form) {
    switch (form) {
    case IdentityForm::header_incident:
    case IdentityForm::body_incident:
    case IdentityForm::label_incident:
    case IdentityForm::header_time:
    case IdentityForm::body_time:
    case IdentityForm::label_time:
    case IdentityForm::product_member:
    case IdentityForm::product_label:
    case IdentityForm::os_version_with_build:
    case IdentityForm::build_with_version:
    case IdentityForm::build_alone: return true;
    default: return false;
    }
}

bool stands_as_a_member(std::string_view text, const IdentityReading& reading) {
    switch (reading.form) {
    case IdentityForm::header_incident:
    case IdentityForm::body_incident:
    case IdentityForm::header_time:
    case IdentityForm::body_time:
    case IdentityForm::product_member:
    case IdentityForm::build_with_version: return true;
    case IdentityForm::os_version_with_build:
    case IdentityForm::build_alone: return text::quote_before(text, reading.begin);
    default: return false;
    }
}

Result<std::vector<IdentityReading>> read_identity(std::string_view text) {
    Reader reader{.text = text, .subject = VKR_TRY(text::Subject::from(text))};
    VKR_TRY(reader.read());
    return std::move(reader.readings);
}

}  // namespace vkr::dorer
