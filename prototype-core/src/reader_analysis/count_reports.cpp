#include "reader_analysis/count_reports.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dorer_core/cut_report.h"
#include "reader_analysis/fragment_reading.h"
#include "reader_analysis/read_text_match.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

// ---- the signs of a report ---------------------------------------------------------------

// Quotes as OCR and chat apps leave them around a key or a value: straight, curled, single.
#define VKR_ANY_QUOTE R"(["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}])"
constexpr text::RegexOptions kSignOptions{.case_insensitive = true, .report_wording = true};
// A header object, by the key every report's header starts with.
const text::FixedRegex kHeaderObject{R"(\{\s*)" VKR_ANY_QUOTE R"(?bug[\s_]?type)", kSignOptions};
const text::FixedRegex kHeaderTime{R"(timestamp\s*)" VKR_ANY_QUOTE R"(?\s*[:;]\s*)" VKR_ANY_QUOTE "?", kSignOptions};
// An incident key and what stands between it and its identifier; the label of a text report
// ("Incident Identifier:") among them.
const text::FixedRegex kIncidentKey{
    R"(incident(?:[\s_]*id(?:entifier)?)?\s*)" VKR_ANY_QUOTE R"(?\s*[:;]\s*)" VKR_ANY_QUOTE "?", kSignOptions};
// A panic header, also with its bracket lost or read as another glyph ("panictepu 1").
const text::FixedRegex kDorerHeader{R"(dorer\s*(?:\(\s*c?|[^\s\w]\s*[a-z]?|[a-z]{1,2})pu\b)", kSignOptions};
// A panic-text member, up to its value.
const text::FixedRegex kDorerMember{R"((?<!\w))" VKR_ANY_QUOTE R"(?dorer\s?string\s*)" VKR_ANY_QUOTE R"(?\s*[:;]\s*)",
                                    kSignOptions};
// Also right after a line-break escape of a JSON string.
const text::FixedRegex kSensorMarker{R"((?:\b|(?<=\\[nrt]))missing\s+sensor\s*(?:\(\s*s\s*\)|s)?\s*[:.;])",
                                     kSignOptions};
#undef VKR_ANY_QUOTE

// A text of more signs than this is far more than a few reports; what its first signs show
// decides.
constexpr size_t kMostSigns = 1024;
constexpr size_t kIdentifierGlyphs = 32;
// What of a panic text, a sensor line and a time is compared.
constexpr size_t kComparedDorerBytes = 4096;
constexpr size_t kComparedLineBytes = 160;

enum class SignKind { header, incident, panic, sensor };

struct Sign {
    SignKind kind;
    size_t begin = 0;
    // A panic member: where its string value starts and ends (its closing quote, or the end
    // of its line when it has none).
    bool member = false;
    size_t value = 0;
    size_t value_end = 0;
    // incident: the identifier, folded; sensor: the list's key; header: its time's key;
    // panic: the key of its text (filled once every sign is known).
    std::string key;
};

bool is_quote_at(std::string_view text, size_t at) {
    if (at >= text.size()) return false;
    if (text[at] == '"' || text[at] == '\'') return true;
    for (std::string_view quote : {"\u201C", "\u201D", "\u201E", "\u2018", "\u2019"}) {
        if (text.substr(at).starts_with(quote)) return true;
    }
    return false;
}

size_t quote_length(std::string_view text, size_t at) {
    return static_cast<unsigned char>(text[at]) < 0x80 ? 1 : 3;
}

bool is_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The identifier after an incident key: its 32 glyphs, read through the hyphens, blanks and
// line breaks that a wrapped or misread identifier holds, with the letters OCR gives for
// digits folded (O 0, I and L 1, S 5, B 8). None when 32 glyphs do not stand there alone.
std::optional<std::string> identifier_at(std::string_view text, size_t at) {
    constexpr size_t kMostBreaks = 2;
    std::string glyphs;
    size_t breaks = 0;
    for (; at < text.size() && glyphs.size() < kIdentifierGlyphs; ++at) {
        const char c = text[at];
        if (is_alnum(c)) {
            glyphs += text::ascii_upper(c);
        } else if (c == '\n' && ++breaks <= kMostBreaks) {
        } else if (c != '-' && c != ' ' && c != '\t' && c != '\r') {
            break;
        }
    }
    if (glyphs.size() != kIdentifierGlyphs || (at < text.size() && is_alnum(text[at]))) return std::nullopt;
    for (char& c : glyphs) {
        if (c == 'O') c = '0';
        if (c == 'I' || c == 'L') c = '1';
        if (c == 'S') c = '5';
        if (c == 'B') c = '8';
    }
    return glyphs;
}

// A short value after a key, to its quote, comma, brace or line end.
std::string_view short_value_at(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && end - at < kComparedLineBytes && text[end] != '\n' && text[end] != ',' &&
           text[end] != '}' && !is_quote_at(text, end)) {
        ++end;
    }
    return text.substr(at, end - at);
}

// A sensor list's line, to its line break (real or written as an escape) or its string's end.
std::string_view sensor_line_at(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && end - at < kComparedLineBytes && text[end] != '\n' && text[end] != '"' &&
           !(text[end] == '\\' && end + 1 < text.size() && (text[end + 1] == 'n' || text[end + 1] == 'r'))) {
        ++end;
    }
    return text.substr(at, end - at);
}

// Where a panic member's string ends: its closing quote (a curled one only where a comma, a
// brace or the line's end follows it), or the end of its line.
size_t string_end_at(std::string_view text, size_t at) {
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\') {
            ++i;
        } else if (c == '"' || c == '\n') {
            return i;
        } else if (static_cast<unsigned char>(c) >= 0x80 && is_quote_at(text, i)) {
            size_t after = i + quote_length(text, i);
            while (after < text.size() && (text[after] == ' ' || text[after] == '\t' || text[after] == '\r')) ++after;
            if (after == text.size() || text[after] == ',' || text[after] == '}' || text[after] == '\n') return i;
        }
    }
    return text.size();
}

// The signs of `text` in the order they stand, at most kMostSigns.
Result<std::vector<Sign>> read_signs(std::string_view text) {
    const text::Subject subject = VKR_TRY(text::Subject::from(text));
    std::vector<Sign> signs;
    const auto each_match = [&](const text::FixedRegex& pattern, auto&& take) -> Status {
        const text::Regex* regex = VKR_TRY(pattern.get());
        text::MatchIterator matches = regex->matches(subject);
        for (size_t found = 0; found < kMostSigns;) {
            const std::optional<text::Match> match = VKR_TRY(matches.next());
            if (!match) break;
            if (VKR_TRY(take(*match))) ++found;
        }
        return {};
    };
    VKR_TRY(each_match(kHeaderObject, [&](const text::Match& match) -> Result<bool> {
        Sign sign{.kind = SignKind::header, .begin = match.begin()};
        // Its time, read within the header object.
        const size_t object_end = std::min(text.find('}', match.end()), text.size());
        const std::string_view object = text.substr(match.end(), object_end - match.end());
        const std::optional<text::Match> time = VKR_TRY(kHeaderTime.find(VKR_TRY(text::Subject::from(object))));
        if (time) sign.key = match_key(short_value_at(object, time->end()));
        signs.push_back(std::move(sign));
        return true;
    }));
    VKR_TRY(each_match(kIncidentKey, [&](const text::Match& match) -> Result<bool> {
        std::optional<std::string> identifier = identifier_at(text, match.end());
        if (!identifier) return false;
        signs.push_back({.kind = SignKind::incident, .begin = match.begin(), .key = std::move(*identifier)});
        return true;
    }));
    VKR_TRY(each_match(kDorerMember, [&](const text::Match& match) -> Result<bool> {
        Sign sign{.kind = SignKind::panic, .begin = match.begin(), .member = true, .value = match.end()};
        if (is_quote_at(text, sign.value)) sign.value += quote_length(text, sign.value);
        sign.value_end = string_end_at(text, sign.value);
        signs.push_back(std::move(sign));
        return true;
    }));
    VKR_TRY(each_match(kDorerHeader, [&](const text::Match& match) -> Result<bool> {
        signs.push_back({.kind = SignKind::panic, .begin = match.begin(), .value = match.begin()});
        return true;
    }));
    VKR_TRY(each_match(kSensorMarker, [&](const text::Match& match) -> Result<bool> {
        signs.push_back({.kind = SignKind::sensor, .begin = match.begin(), .key = match_key(sensor_line_at(text, match.end()))});
        return true;
    }));
    std::sort(signs.begin(), signs.end(), [](const Sign& a, const Sign& b) { return a.begin < b.begin; });
    if (signs.size() > kMostSigns) signs.resize(kMostSigns);
    return signs;
}

// The member whose string value holds `at`, if any.
const Sign* member_holding(const std::vector<Sign>& signs, size_t at) {
    for (const Sign& sign : signs) {
        if (sign.begin > at) break;
        if (sign.member && sign.value <= at && at < sign.value_end) return &sign;
    }
    return nullptr;
}

// A panic header at the start of a member's value is that member's panic text, not another;
// one further on in it starts a panic text of its own, which ends the member's.
void settle_dorer_texts(std::string_view text, std::vector<Sign>& signs) {
    std::vector<Sign> settled;
    for (Sign& sign : signs) {
        if (sign.kind == SignKind::panic && !sign.member) {
            if (const Sign* member = member_holding(signs, sign.begin)) {
                if (text::trim_white_space(text.substr(member->value, sign.begin - member->value)).empty()) continue;
                sign.value_end = member->value_end;
            }
        }
        settled.push_back(std::move(sign));
    }
    signs = std::move(settled);
    for (size_t i = 0; i < signs.size(); ++i) {
        Sign& sign = signs[i];
        if (sign.kind != SignKind::panic) continue;
        // Up to the next report's sign: a header, an incident or another panic text.
        size_t limit = sign.value_end != 0 ? sign.value_end : text.size();
        for (size_t j = i + 1; j < signs.size() && signs[j].begin < limit; ++j) {
            // An identifier inside a member's string is a word of its panic text.
            if (signs[j].kind != SignKind::sensor && !(signs[j].kind == SignKind::incident && sign.member)) {
                limit = signs[j].begin;
                break;
            }
        }
        limit = std::min({limit, text.size(), sign.value + kComparedDorerBytes});
        std::string_view read = text.substr(sign.value, limit - sign.value);
        // A panic text quoted in a post ends with its paragraph.
        if (const size_t paragraph = read.find("\n\n"); !sign.member && paragraph != std::string_view::npos) {
            read = read.substr(0, paragraph);
        }
        std::string plain = sign.member || sign.value_end != 0 ? read_cut_json_string(read).text : std::string(read);
        // Escapes written out in a text that is no JSON read as the blanks they stand for.
        for (size_t at = plain.find('\\'); at != std::string::npos; at = plain.find('\\', at)) {
            if (at + 1 < plain.size() && (plain[at + 1] == 'n' || plain[at + 1] == 'r' || plain[at + 1] == 't')) {
                plain.replace(at, 2, " ");
            } else {
                ++at;
            }
        }
        sign.key = match_key(plain);
    }
}

// ---- reports -----------------------------------------------------------------------------

struct Report {
    size_t begin = 0;   // where its first sign stands
    size_t end = 0;     // where the next report's starts
    bool header = false;
    std::optional<std::string> incident;
    std::optional<std::string> time;
    std::optional<std::string> dorer_text;
    std::optional<std::string> sensors;
    size_t dorer_text_end = 0;  // where its panic text's reading ends, for the sensor lines in it
    bool last_was_identity = false;  // its last sign an identifier or its header
    size_t signs = 0;
    bool merged_away = false;
};

// The same incident read twice in one report: equal, or (its header's identifier and its
// body's, read from one screenshot) at most two glyphs apart.
bool same_incident(const std::string& a, const std::string& b, bool side_by_side) {
    constexpr size_t kMisreadGlyphs = 2;
    if (a == b) return true;
    if (!side_by_side || a.size() != b.size()) return false;
    size_t differing = 0;
    for (size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i];
    return differing <= kMisreadGlyphs;
}

// The signs, taken in order, as the reports they belong to: a header object after a
// report's panic text or sensor line starts the next report, as another identifier, a
// second panic text or a second sensor line (outside its panic text) do.
std::vector<Report> reports_of(std::string_view text, const std::vector<Sign>& signs) {
    std::vector<Report> reports;
    const auto start = [&](const Sign& sign) -> Report& {
        if (!reports.empty()) reports.back().end = sign.begin;
        reports.push_back({.begin = sign.begin});
        return reports.back();
    };
    for (const Sign& sign : signs) {
        Report* current = reports.empty() ? nullptr : &reports.back();
        switch (sign.kind) {
        case SignKind::header:
            if (current == nullptr || current->header || current->dorer_text || current->sensors) current = &start(sign);
            current->header = true;
            if (!sign.key.empty()) current->time = sign.key;
            current->last_was_identity = true;
            break;
        case SignKind::incident:
            if (current == nullptr ||
                (current->incident && !same_incident(*current->incident, sign.key, current->last_was_identity))) {
                current = &start(sign);
            }
            if (!current->incident) current->incident = sign.key;
            current->last_was_identity = true;
            break;
        case SignKind::panic:
            if (current == nullptr || current->dorer_text) current = &start(sign);
            current->dorer_text = sign.key;
            current->dorer_text_end = sign.value_end != 0 ? sign.value_end : text.size();
            current->last_was_identity = false;
            break;
        case SignKind::sensor: {
            const bool in_dorer_text = current != nullptr && current->dorer_text && sign.begin < current->dorer_text_end;
            if (current == nullptr || (current->sensors && !in_dorer_text)) current = &start(sign);
            if (!current->sensors) current->sensors = sign.key;
            current->last_was_identity = false;
            break;
        }
        }
        ++current->signs;
    }
    if (!reports.empty()) reports.back().end = text.size();
    return reports;
}

// Whether a later report is the earlier one seen again: nothing that identifies both
// differs where both show it. Two header objects are one only when they show one incident,
// or one full time: a header cut at a screen's bottom is the top of another report.
bool same_report(const Report& a, const Report& b) {
    const auto agree = [](const std::optional<std::string>& x, const std::optional<std::string>& y) {
        return !x || !y || keys_agree_where_both_stand(*x, *y);
    };
    if (a.incident && b.incident && *a.incident != *b.incident) return false;
    if (a.header && b.header) {
        const bool one_incident = a.incident && b.incident;
        const bool one_time = a.time && b.time && a.time->find(':') != std::string::npos &&
                              b.time->find(':') != std::string::npos && *a.time == *b.time;
        if (!one_incident && !one_time) return false;
    }
    return agree(a.time, b.time) && agree(a.dorer_text, b.dorer_text) && agree(a.sensors, b.sensors);
}

// How much of a report a reading shows, to keep the fuller of two.
std::pair<size_t, size_t> fullness(const Report& report) {
    return {report.signs, report.dorer_text ? report.dorer_text->size() : 0};
}

void take_what_is_missing(Report& into, const Report& from) {
    into.header = into.header || from.header;
    for (auto member : {&Report::incident, &Report::time, &Report::dorer_text, &Report::sensors}) {
        if (!(into.*member) || ((from.*member) && (from.*member)->size() > (into.*member)->size())) {
            into.*member = from.*member;
        }
    }
}

// ---- the same lines twice ----------------------------------------------------------------

struct Line {
    size_t begin = 0;
    size_t end = 0;  // before its line break
    std::string key;
    bool sign = false;
};

// The lines of `text` that hold anything, with their keys; `sign_at` marks those on which a
// report's sign starts.
std::vector<Line> lines_of(std::string_view text, const std::vector<Sign>& signs) {
    std::vector<Line> lines;
    size_t next_sign = 0;
    for (size_t begin = 0; begin < text.size();) {
        size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        Line line{.begin = begin, .end = end, .key = match_key(text.substr(begin, end - begin))};
        while (next_sign < signs.size() && signs[next_sign].begin < end + 1) {
            line.sign = line.sign || signs[next_sign].begin >= begin;
            ++next_sign;
        }
        if (!line.key.empty()) lines.push_back(std::move(line));
        begin = end + 1;
    }
    return lines;
}

// Blanks the lines that repeat others nearby: screenshots that overlap show their common
// lines twice, with the next screenshot's top (and a line cut at the edge) between; a copy
// pasted again follows the first; a header line is doubled by a slip. A repeat is found from
// a line that holds a report's sign, read by line both ways from there, one misread line in
// four passed over (never a line with a sign: it would hide a second report); the copy with
// less text and what stands between the two (no sign of a report) are blanked.
bool blank_repeated_lines(std::string& text, const std::vector<Sign>& signs) {
    constexpr size_t kMostBetween = 6;
    constexpr size_t kMostSignLines = 64;
    std::vector<Line> lines = lines_of(text, signs);
    std::vector<size_t> sign_lines;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].sign) sign_lines.push_back(i);
    }
    if (sign_lines.size() < 2 || sign_lines.size() > kMostSignLines) return false;
    std::vector<bool> blanked(lines.size(), false);
    const auto same = [&](size_t x, size_t y) { return !blanked[x] && !blanked[y] && lines_match(lines[x].key, lines[y].key); };
    bool any = false;
    for (size_t p = 0; p < sign_lines.size(); ++p) {
        for (size_t q = p + 1; q < sign_lines.size(); ++q) {
            size_t first = sign_lines[p];
            size_t second = sign_lines[q];
            if (!same(first, second)) continue;
            size_t first_end = first + 1;
            size_t second_end = second + 1;
            while (first > 0 && second - 1 >= first_end && same(first - 1, second - 1)) {
                --first;
                --second;
            }
            size_t passed_over = 0;
            while (first_end < second && second_end < lines.size()) {
                if (same(first_end, second_end)) {
                    ++first_end;
                    ++second_end;
                } else if (passed_over < 1 + (first_end - first) / 4 && !lines[first_end].sign &&
                           !lines[second_end].sign && first_end + 1 < second && second_end + 1 < lines.size() &&
                           same(first_end + 1, second_end + 1)) {
                    ++passed_over;
                    first_end += 2;
                    second_end += 2;
                } else {
                    break;
                }
            }
            if (second - first_end > kMostBetween) continue;
            bool sign_between = false;
            for (size_t i = first_end; i < second; ++i) sign_between = sign_between || lines[i].sign;
            if (sign_between) continue;
            size_t first_bytes = 0;
            size_t second_bytes = 0;
            for (size_t i = first; i < first_end; ++i) first_bytes += lines[i].key.size();
            for (size_t i = second; i < second_end; ++i) second_bytes += lines[i].key.size();
            const size_t from = second_bytes > first_bytes ? first : first_end;
            const size_t to = second_bytes > first_bytes ? second : second_end;
            for (size_t i = from; i < to; ++i) {
                blanked[i] = true;
                for (size_t at = lines[i].begin; at < lines[i].end; ++at) {
                    if (text[at] != '\r') text[at] = ' ';
                }
            }
            any = true;
        }
    }
    return any;
}

// A character lost to a legacy code page between two words reads as the blank it mostly
// was: a thin space, of the same three bytes, which every reading takes for white space.
bool blank_lost_characters(std::string& text) {
    constexpr std::string_view kLost = "\uFFFD";
    constexpr std::string_view kThinSpace = "\u2009";
    bool any = false;
    for (size_t at = text.find(kLost); at != std::string::npos; at = text.find(kLost, at + kLost.size())) {
        const auto word_glyph = [&](size_t i) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            return c > ' ' && c < 0x7F;
        };
        if (at > 0 && at + kLost.size() < text.size() && word_glyph(at - 1) && word_glyph(at + kLost.size())) {
            text.replace(at, kLost.size(), kThinSpace);
            any = true;
        }
    }
    return any;
}

}  // namespace

Result<ReportCount> count_reports(std::string_view text) {
    std::string copy(text);
    bool changed = blank_lost_characters(copy);
    changed = blank_repeated_lines(copy, VKR_TRY(read_signs(copy))) || changed;

    // The signs are read where the reader reads: chat marks blanked, a phone's wraps joined.
    const std::optional<std::string> blanked = blank_chat_marks(copy);
    const std::string_view read = blanked ? std::string_view(*blanked) : std::string_view(copy);
    std::vector<Sign> signs = VKR_TRY(read_signs(read));
    settle_dorer_texts(read, signs);
    std::vector<Report> reports = reports_of(read, signs);

    size_t distinct = 0;
    for (size_t later = 0; later < reports.size(); ++later) {
        Report* earlier = nullptr;
        for (size_t i = 0; i < later && earlier == nullptr; ++i) {
            if (!reports[i].merged_away && same_report(reports[i], reports[later])) earlier = &reports[i];
        }
        if (earlier == nullptr) {
            ++distinct;
            continue;
        }
        // The one seen again: its fuller reading stays, the other is blanked where it stands
        // in the text as it is (a sign inside a joined string has no place of its own there).
        Report& kept = fullness(*earlier) >= fullness(reports[later]) ? *earlier : reports[later];
        Report& gone = &kept == earlier ? reports[later] : *earlier;
        const auto in_place = [&](size_t at) {
            constexpr size_t kCompared = 16;
            return at >= copy.size() || read.substr(at, kCompared) == std::string_view(copy).substr(at, kCompared);
        };
        if (in_place(gone.begin) && in_place(gone.end)) {
            for (size_t at = gone.begin; at < gone.end; ++at) {
                if (copy[at] != '\n' && copy[at] != '\r') copy[at] = ' ';
            }
            changed = true;
        }
        take_what_is_missing(kept, gone);
        if (&kept != earlier) std::swap(*earlier, kept);
        reports[later].merged_away = true;
    }
    ReportCount count{.several = distinct >= 2};
    if (!count.several && changed) count.one_copy = std::move(copy);
    return count;
}

ReportCount count_reports(std::string_view text, const ReaderServices& services) {
    Result<ReportCount> count = count_reports(text);
    if (count) return std::move(*count);
    services.keep_fault(std::move(count).error());
    return {};
}

Result<bool> text_holds_several_reports(std::string_view text) {
    return VKR_TRY(count_reports(text)).several;
}

}  // namespace vkr::dorer
