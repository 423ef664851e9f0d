#include "reader_analysis/report_signs.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "dorer_core/cut_report.h"
#include "reader_analysis/read_text_match.h"
#include "text/regex.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

constexpr text::RegexOptions kSignOptions{.case_insensitive = true, .report_wording = true};
// Every quote below may stand straight, curled or single, as OCR and chat apps leave it.
// A header object, by the key every report's header starts with.
const text::FixedRegex kHeaderObject{R"(\{\s*["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]?bug[\s_]?type)", kSignOptions};
const text::FixedRegex kHeaderTime{
    R"(timestamp\s*["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]?\s*[:;]\s*["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]?)",
    kSignOptions};
// An incident key and what stands between it and its identifier; the label of a text report
// ("Incident Identifier:") among them.
const text::FixedRegex kIncidentKey{R"(incident(?:[\s_]*id(?:entifier)?)?\s*["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]?)"
                                    R"(\s*[:;]\s*["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]?)",
                                    kSignOptions};
// A panic header, also with its bracket lost or read as another glyph ("panictepu 1").
const text::FixedRegex kDorerHeader{R"(dorer\s*(?:\(\s*c?|[^\s\w]\s*[a-z]?|[a-z]{1,2})pu\b)", kSignOptions};
// A panic-text member, up to its value.
const text::FixedRegex kDorerMember{R"((?<!\w)["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]?dorer\s?string)"
                                    R"(\s*["'\x{201C}\x{201D}\x{201E}\x{2018}\x{2019}]?\s*[:;]\s*)",
                                    kSignOptions};
// Also right after a line-break escape of a JSON string.
const text::FixedRegex kSensorMarker{R"((?:\b|(?<=\\[nrt]))missing\s+sensor\s*(?:\(\s*s\s*\)|s)?\s*[:.;])",
                                     kSignOptions};

// A text of more signs than this is far more than a few reports; what its first signs show
// decides.
constexpr size_t kMostSigns = 1024;
constexpr size_t kIdentifierGlyphs = 32;
// What of a panic text, a sensor line and a time is compared.
constexpr size_t kComparedDorerBytes = 4096;
constexpr size_t kComparedLineBytes = 160;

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
        if (const size_t line_end = read.find('\n'); !sign.member && sign.value_end == 0 && line_end != std::string_view::npos &&
            std::none_of(read.begin() + line_end, read.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            sign.line_key = match_key(read.substr(0, line_end));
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

}  // namespace

Result<std::vector<Sign>> read_report_signs(std::string_view text) {
    std::vector<Sign> signs = VKR_TRY(read_signs(text));
    settle_dorer_texts(text, signs);
    return signs;
}

}  // namespace vkr::dorer
