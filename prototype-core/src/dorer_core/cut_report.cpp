#include "dorer_core/cut_report.h"

#include <cctype>
#include <vector>

#include "dorer_core/parser.h"
#include "dorer_core/report_keys.h"
#include "json/reader.h"
#include "record_lists/dorer_lists.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char32_t kReplacementCharacter = 0xFFFD;

// The opening that a line starting inside a cut object lacks: a member (`"key" : ...`) lacks
// the object's brace; a member whose key lost its opening quote (`key" : ...`) lacks the
// quote too. None for any other line.
std::optional<std::string_view> missing_opening(std::string_view stripped_line) {
    constexpr size_t kLongestKey = 128;
    const bool quoted = stripped_line.starts_with('"');
    const size_t key_start = quoted ? 1 : 0;
    size_t i = key_start;
    for (; i < stripped_line.size() && i - key_start <= kLongestKey && stripped_line[i] != '"'; ++i) {
        const auto c = static_cast<unsigned char>(stripped_line[i]);
        // A quoted key is any JSON text without escapes; a key that lost its quote is a name.
        const bool name_character = std::isalnum(c) != 0 || c == '_';
        if (quoted ? (c < 0x20 || c == '\\') : !name_character) return std::nullopt;
    }
    if (i == key_start || i >= stripped_line.size() || stripped_line[i] != '"') return std::nullopt;
    if (!text::trim_start_white_space(stripped_line.substr(i + 1)).starts_with(':')) return std::nullopt;
    return quoted ? std::string_view("{") : std::string_view("{\"");
}

struct JsonStart {
    size_t at = 0;
    // What the text lacks before `at`: nothing, or the opening of an object cut at its start.
    std::string_view missing;
};

// Where the JSON of a report starts: at once, or on the first line that opens an object
// below lines typed above the report. With `cut_start`, also on the first line of an object
// whose start was cut off, when no line above it opens one.
std::optional<JsonStart> json_start_of(std::string_view text, bool cut_start) {
    size_t start = 0;
    if (text.starts_with(kByteOrderMark)) start = kByteOrderMark.size();
    const std::string_view rest = text::trim_start_white_space(text.substr(start));
    if (rest.starts_with('{')) return JsonStart{.at = text.size() - rest.size()};
    records::DorerTextLines lines(text);
    for (size_t line_start = lines.position(); auto line = lines.next(); line_start = lines.position()) {
        const std::string_view stripped = text::trim_start_white_space(*line);
        const size_t at = line_start + (line->size() - stripped.size());
        if (stripped.starts_with('{')) return JsonStart{.at = at};
        if (!cut_start) continue;
        if (const std::optional<std::string_view> missing = missing_opening(stripped)) {
            return JsonStart{.at = at, .missing = *missing};
        }
    }
    return std::nullopt;
}

std::optional<char32_t> hex_quad(std::string_view text, size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    char32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9') {
            value |= static_cast<char32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            value |= static_cast<char32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            value |= static_cast<char32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
    }
    return value;
}

char simple_escape(char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '/': return '/';
        case 'b': return '\b';
        case 'f': return '\f';
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        default: return '\0';
    }
}

struct SalvagedObject {
    json::Value object;  // null: no object here
    bool dorer_string_cut = false;
};

// The members of an object that closed before the text broke off. `text` starts at the
// object (blanks allowed). The reading stops at the first member that does not read whole.
// A cut panic-text member, read from its opening quote up to the cut.
bool read_open_panic_text(std::string_view text, std::string_view key, size_t value_start, json::Object& kept) {
    if (value_start >= text.size() || text[value_start] != '"' || !key_matches_any(key, kDorerStringAliases)) return false;
    CutString cut = read_cut_json_string(text.substr(value_start + 1));
    kept.insert(std::string(key), json::Value(std::move(cut.text)));
    return !cut.closed;
}

SalvagedObject salvage_object(std::string_view text) {
    SalvagedObject salvaged;
    json::TextReader reader(text);
    if (reader.peek() != '{' || !reader.begin_map()) return salvaged;
    const json::ValueSieve& sieve = report_value_sieve();
    json::Object kept;
    for (bool first = true;; first = false) {
        std::string_view key_view;
        if (!reader.next_key(first, key_view)) break;
        const std::string key(key_view);
        if (!reader.read_colon()) break;
        const int next = reader.peek();
        const size_t value_start = reader.offset();
        reader.set_sieve(&sieve.member_sieve(key));
        json::Value value;
        if (reader.read_value(value)) {
            if (sieve.keep_member(key, value)) kept.insert(key, std::move(value));
            continue;
        }
        if (next == '"') salvaged.dorer_string_cut = read_open_panic_text(text, key, value_start, kept);
        break;
    }
    salvaged.object = json::Value(std::move(kept));
    return salvaged;
}

}  // namespace

CutString read_cut_json_string(std::string_view after_quote) {
    CutString read;
    std::string& out = read.text;
    size_t i = 0;
    while (i < after_quote.size()) {
        const char c = after_quote[i];
        if (c == '"') {
            read.closed = true;
            return read;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        if (i + 1 >= after_quote.size()) break;  // an escape cut in half
        const char kind = after_quote[i + 1];
        if (kind != 'u') {
            const char decoded = simple_escape(kind);
            if (decoded == '\0') break;  // not JSON from here on
            out.push_back(decoded);
            i += 2;
            continue;
        }
        const std::optional<char32_t> unit = hex_quad(after_quote, i + 2);
        if (!unit) break;
        size_t used = 6;
        char32_t scalar = *unit;
        if (scalar >= 0xD800 && scalar <= 0xDBFF) {
            const bool pair_follows = after_quote.substr(i + 6, 2) == "\\u";
            const std::optional<char32_t> low = pair_follows ? hex_quad(after_quote, i + 8) : std::nullopt;
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
                used = 12;
            } else if (const std::string_view after = after_quote.substr(i + 6);
                       after.size() < 6 && (after.empty() || after.front() == '\\')) {
                break;  // the text ends inside the pair
            } else {
                scalar = kReplacementCharacter;
            }
        } else if (scalar >= 0xDC00 && scalar <= 0xDFFF) {
            scalar = kReplacementCharacter;
        }
        text::encode_utf8(scalar, out);
        i += used;
    }
    return read;
}

namespace {

// The first two JSON values from the start of `json_text`, as read_cut_json_report reads them.
std::optional<CutJsonReport> read_cut_json_values(std::string_view json_text) {
    std::vector<json::Value> values;
    CutJsonReport report;
    while (values.size() < 2) {
        json::TextReader reader(json_text);
        reader.set_sieve(&report_value_sieve());
        bool broken = false;
        size_t notes = 0;
        while (values.size() < 2) {
            // The report's values are its objects; a quoted remark or a number beside them is
            // a note, as the parser reads it.
            if (reader.pass_over_scalars(notes) != json::TextReader::StreamStep::Value) break;
            const size_t value_start = reader.offset();
            json::Value value;
            const json::TextReader::StreamStep step = reader.read_stream_value(&value);
            if (step == json::TextReader::StreamStep::Value) {
                values.push_back(std::move(value));
                continue;
            }
            if (step == json::TextReader::StreamStep::Failed) {
                SalvagedObject salvaged = salvage_object(json_text.substr(value_start));
                const json::Object* members = salvaged.object.if_object();
                if (members != nullptr && !members->empty()) {
                    values.push_back(std::move(salvaged.object));
                    report.cut = true;
                    report.dorer_string_cut = salvaged.dorer_string_cut;
                    broken = true;
                }
            }
            break;
        }
        // A header line retyped by hand breaks before the body starts: the body is read
        // from the next line that opens an object.
        if (!broken || values.size() != 1) break;
        const size_t line_end = json_text.find('\n');
        if (line_end == std::string_view::npos) break;
        const std::optional<JsonStart> body_start = json_start_of(json_text.substr(line_end + 1), false);
        if (!body_start) break;
        json_text = json_text.substr(line_end + 1 + body_start->at);
    }
    if (values.empty()) return std::nullopt;
    report.header = std::move(values[0]);
    if (values.size() > 1) report.body = std::move(values[1]);
    return report;
}

}  // namespace

std::optional<CutJsonReport> read_cut_json_report(std::string_view text) {
    const std::optional<JsonStart> start = json_start_of(text, true);
    if (!start) return std::nullopt;
    if (start->missing.empty()) return read_cut_json_values(text.substr(start->at));
    // An object cut at its start is read with what the cut took put back; when nothing reads
    // from there, the first line below that opens an object is read instead.
    const std::string reopened = std::string(start->missing).append(text.substr(start->at));
    if (std::optional<CutJsonReport> report = read_cut_json_values(reopened)) return report;
    const std::string_view below = text.substr(start->at);
    const std::optional<JsonStart> object_start = json_start_of(below, false);
    if (!object_start || object_start->at == 0) return std::nullopt;
    return read_cut_json_values(below.substr(object_start->at));
}

bool cut_json_report_from_parse(std::string_view text, ParsedReport& parsed, std::optional<CutJsonReport>& out) {
    out.reset();
    if (!parsed.json_start || *parsed.json_start >= text.size() || text[*parsed.json_start] != '{') return false;
    // Where this reading starts too, when the text begins with an object.
    const std::optional<JsonStart> start = json_start_of(text, true);
    if (!start || !start->missing.empty() || start->at != *parsed.json_start) return false;
    const std::string_view json_text = text.substr(start->at);

    // A broken header is read on past (read_cut_json_report); that reading is not the parser's.
    if (parsed.values.empty() && parsed.broken) return false;
    CutJsonReport report;
    std::vector<json::Value> values(parsed.values.begin(), parsed.values.begin() + std::min<size_t>(parsed.values.size(), 2));
    if (values.size() < 2 && parsed.broken) {
        json::BrokenObject& broken = *parsed.broken;
        json::Object& kept = broken.members;
        if (broken.open_key) {
            report.dorer_string_cut = read_open_panic_text(json_text, *broken.open_key, broken.open_value_offset, kept);
        }
        if (!kept.empty()) {
            values.emplace_back(std::move(kept));
            report.cut = true;
        }
        parsed.broken.reset();
    }
    // Nothing read: the text may still read as a cut report another way.
    if (values.empty()) return false;
    report.header = std::move(values[0]);
    if (values.size() > 1) report.body = std::move(values[1]);
    out = std::move(report);
    return true;
}

}  // namespace vkr::dorer
