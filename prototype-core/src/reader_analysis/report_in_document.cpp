#include "reader_analysis/report_in_document.h"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dorer_core/wrapped_json_view.h"
#include "dorer_core/report_keys.h"
#include "json/container_strings.h"
#include "reader_analysis/report_identity.h"
#include "text/ascii_words.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "text/uuid.h"

namespace vkr::dorer {
namespace {

// A document inside a string or cell of another is read in turn, to this many layers: a
// report in a ticket's string, the ticket in a webhook's payload string, that log in a row.
constexpr int kLayers = 4;

// `report_itself`, unless null: set where the text is a report itself, no document.
std::optional<std::string> document_contents(std::string_view text, int layer, bool* report_itself = nullptr);

bool is_row_break(char c) { return c == '\n' || c == '\r'; }

// The words that tell a string may hold a report: a report says "panic" (in its panic line or
// its members) or, quoted without that line, its watchdog's check-in.
constexpr text::AsciiWords<3> kReportWords{{"panic", "dorer", "successfu"}};

// Whether `text` holds one of the report words, ASCII letters folded. In a long text the places
// are found by memchr, a letter in either case at a time, so a text of 2 MiB that never says
// them costs little to ask.
bool mentions_a_report(std::string_view text) {
    if (text.size() < 64) return kReportWords.found_in(text);
    return std::ranges::any_of(kReportWords.words(), [&](std::string_view word) {
        bool found = false;
        text::each_place_ascii_ci(text, word, 0, [&](size_t) {
            found = true;
            return false;
        });
        return found;
    });
}

// Whether a string of JSON text that says a report word may hold what identifies a report
// (report_identity.h). A document's reading reads those strings alone, so where none may, the
// text holds no report and its structure need not be walked: each place a report word stands
// is looked at through the string around it, and a log of half a million strings that say
// "panic" and no more costs about what finding the word costs. Which letter of a word memchr
// looks for is the one the text holds least often.
bool a_report_word_may_identify(std::string_view text) {
    const text::ByteCounts counts(text);
    for (const std::string_view word : kReportWords.words()) {
        size_t looked_to = 0;  // the strings around the places before end here
        std::string_view looked_at;
        bool may = false;
        text::each_place_ascii_ci(text, word, counts.rarest_letter(word), [&](size_t at) {
            if (at < looked_to) return true;
            const json::StringSpan around = json::string_around(text, at, looked_to);
            looked_to = around.end;
            const std::string_view string = text.substr(around.begin, around.end - around.begin);
            // A log's lines repeat: a string is asked once.
            if (string == looked_at) return true;
            looked_at = string;
            may = may_hold_identity(string);
            return !may;
        });
        if (may) return true;
    }
    return false;
}

// Where the first of `pieces` ([begin, end) in `text`) that holds what identifies a report
// starts: a piece holds one where a reading of `text` starts in it. None when none does.
std::optional<size_t> first_report_piece(std::string_view text, const std::vector<std::pair<size_t, size_t>>& pieces) {
    if (pieces.empty()) return std::nullopt;
    const Result<std::vector<IdentityReading>> readings = read_identity(text);
    if (!readings) return std::nullopt;
    auto piece = pieces.begin();
    for (const IdentityReading& reading : *readings) {
        while (piece != pieces.end() && piece->second <= reading.begin) ++piece;
        if (piece == pieces.end()) return std::nullopt;
        if (reading.begin >= piece->first) return piece->first;
    }
    return std::nullopt;
}

// The cells of spreadsheet rows apart by `delimiter`, rows apart by line breaks, a cell that
// holds a quote, a delimiter or a line break in quotes with every quote inside doubled. None
// when the text is not so written, or when no cell holds a doubled quote (a phrase in quotes
// is a person's, not a cell). The cells above the first that holds a report are the
// document's own (its headings, the dates, names and messages of the rows before it) and are
// left out: the report's cell and every cell after it are read.
std::optional<std::string> cells_apart_by(std::string_view text, char delimiter, int layer) {
    std::string contents;
    contents.reserve(text.size());
    bool doubled = false;
    std::vector<std::pair<size_t, size_t>> mentioning;  // the cells that say what a report says
    const auto ends_a_cell = [&](char c) { return c == delimiter || is_row_break(c); };
    for (size_t at = 0;;) {
        const size_t cell_start = contents.size();
        if (text[at] == '"') {
            for (++at;; ++at) {
                if (at == text.size()) return std::nullopt;
                if (text[at] != '"') {
                    contents += text[at];
                } else if (at + 1 < text.size() && text[at + 1] == '"') {
                    contents += '"';
                    doubled = true;
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
            if (at < text.size() && !ends_a_cell(text[at])) return std::nullopt;
        } else {
            for (; at < text.size() && !ends_a_cell(text[at]); ++at) {
                if (text[at] == '"') return std::nullopt;
                contents += text[at];
            }
        }
        // A cell that is itself a document (a ticket's JSON) is read in turn.
        const std::string_view cell = text::trim_white_space(std::string_view(contents).substr(cell_start));
        if (!cell.empty() && (cell.front() == '{' || cell.front() == '[' || cell.front() == '"')) {
            if (std::optional<std::string> inner = document_contents(cell, layer + 1)) {
                contents.resize(cell_start);
                contents += *inner;
            }
        }
        if (mentions_a_report(std::string_view(contents).substr(cell_start))) {
            mentioning.emplace_back(cell_start, contents.size());
        }
        if (at == text.size()) break;
        // The next cell stands on lines of its own.
        contents += '\n';
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        ++at;
    }
    if (!doubled) return std::nullopt;
    if (const std::optional<size_t> report = first_report_piece(contents, mentioning)) contents.erase(0, *report);
    return contents;
}

// The delimiter of spreadsheet rows, as the text shows it: the glyph beside the first quoted
// cell that has a neighbour on its line (a cell's quotes stand only at its ends, so that glyph
// is the delimiter or the text is no rows); a tab where every quoted cell stands alone on its
// lines. None when that glyph is no tab, comma or semicolon.
std::optional<char> row_delimiter(std::string_view text) {
    const auto delimiter = [](char c) -> std::optional<char> {
        if (c == '\t' || c == ',' || c == ';') return c;
        return std::nullopt;
    };
    for (size_t open = text.find('"'); open != std::string_view::npos;) {
        if (open > 0 && !is_row_break(text[open - 1])) return delimiter(text[open - 1]);
        size_t close = open + 1;
        for (;; close += 2) {
            close = text.find('"', close);
            if (close == std::string_view::npos) return '\t';
            if (close + 1 == text.size() || text[close + 1] != '"') break;
        }
        if (close + 1 < text.size() && !is_row_break(text[close + 1])) return delimiter(text[close + 1]);
        open = text.find('"', close + 1);
    }
    return '\t';
}

// Spreadsheet rows copied or saved as they stand: tab, comma or semicolon apart, whichever the
// text holds.
std::optional<std::string> spreadsheet_contents(std::string_view text, int layer) {
    text = text::trim_white_space(text);
    if (text.empty()) return std::nullopt;
    const std::optional<char> delimiter = row_delimiter(text);
    // Only a cell that holds a doubled quote makes the text rows.
    if (!delimiter || text.find("\"\"") == std::string_view::npos) return std::nullopt;
    return cells_apart_by(text, *delimiter, layer);
}

// Whether a member at the top of a value holds the panic text where a report's body writes it:
// its `panicString`, or a forced reset's `string`.
bool holds_a_bodys_panic_text(const json::ContainerString& string, bool forced_reset) {
    if (string.depth != 1 || string.key.empty()) return false;
    return key_matches_any(string.key, std::span(kDorerStringAliases).first(2)) ||
           (forced_reset && string.key == kResetDorerStringKey);
}

std::string_view unquoted(const json::ContainerString& string) {
    return string.quoted.substr(1, string.quoted.size() - 2);
}

// Whether a member at the top of a document's first value takes the form a report's header
// writes it in: its bug type in digits ("210"), its incident as a UUID. A shop's own papers
// name members so too, in their own forms: a helpdesk's `incident_id` "INC0010023", a
// tracker's `bug_type` "hardware".
bool takes_a_headers_form(const json::ContainerString& string) {
    static constexpr std::array<std::string_view, 3> kIncidentKeys{"incident_id", "incidentID", "incident"};
    if (string.value != 0 || string.depth != 1 || string.key.empty() || string.escaped) return false;
    const std::string_view value = unquoted(string);
    if (key_matches_any(string.key, kBugTypeAliases)) {
        return !value.empty() && value.size() <= 4 &&
               std::ranges::all_of(value, [](char c) { return c >= '0' && c <= '9'; });
    }
    return key_matches_any(string.key, kIncidentKeys) && text::is_uuid_text(value);
}

// Whether a member at the top of a value takes a form only a report's body writes its own in:
// the phone's model as `product`, the crash reporter's key, its incident under `incident`.
bool takes_a_bodys_form(const json::ContainerString& string) {
    if (string.depth != 1 || string.escaped) return false;
    const std::string_view value = unquoted(string);
    if (string.key == kCrashReporterKey || key_matches_any(string.key, kDeviceIdentifierAliases)) return !value.empty();
    return string.key == "incident" && text::is_uuid_text(value);
}

// Whether JSON text (a document, or one of its strings as written) may hold a whole report in a
// string (a ticket's `panic_log` holding the .ips the customer sent). Every report writes its
// incident: a JSON report's member, its quotes escaped in a string (`\"incident_id\"`), a text
// report's first label ("Incident Identifier:"). A report of 2 MiB is passed at memchr's pace.
bool may_hold_a_whole_report(std::string_view quoted) {
    static constexpr std::string_view kIncident = "incident";
    static constexpr std::string_view kTextReportLabel = "Incident Identifier";
    bool may = false;
    text::each_place_ascii_ci(quoted, kIncident, text::ByteCounts(quoted).rarest_letter(kIncident), [&](size_t at) {
        may = (at >= 2 && quoted[at - 1] == '"' && quoted[at - 2] == '\\') ||
              quoted.substr(at).starts_with(kTextReportLabel);
        return !may;
    });
    return may;
}

// The strings of JSON containers one after another that hold a report, one below the other;
// none when the text is no such containers, when it is a report itself, or when no string
// holds one. A document is a report itself only where its panic text stands where a report
// writes it: a body's own panic member at a value's top, or a body after its header. A shop's
// ticket may take a report's forms in its own members (a UUID incident id, a digit bug type,
// a header's fields copied) and keep the panic text under a key of its own: it is a document.
// A report holds no whole report in its strings, but a ticket may keep one beside a panic
// member of its own, so every string of a report itself is the report's unless it holds a
// whole report. In any other document, a string that holds a panic text (its panic line, its
// watchdog's message) holds a report whatever its key says (`panic_log`, `description`), and a
// customer's sentence that says "panic" identifies nothing. Which strings hold what identifies
// a report is read once over them all, not string by string, and a string the one before it
// repeats (a log's lines) is read once: a document may hold half a million strings that say
// "panic".
std::optional<std::string> json_document_contents(std::string_view text, int layer, bool* report_itself_out) {
    text = text::trim_white_space(text);
    if (text.empty() || (text.front() != '{' && text.front() != '[') || !a_report_word_may_identify(text)) {
        return std::nullopt;
    }
    std::string said;            // the strings that may hold a report, decoded, each ended by a line break
    std::vector<size_t> ends;    // where each ends in `said`
    std::vector<size_t> places;  // each such string of the text in turn, as the one of `ends` it reads
    bool report_itself = false;
    bool forced_reset = false;
    // The first value may be a report's header: members in a header's forms, and no string that
    // says what a report's panic text says (a ticket's, whose description holds the panic text,
    // is a document).
    bool header_forms = false;
    bool first_says_a_report = false;
    const json::WalkEnd walked = json::walk_container_strings(text, [&](const json::ContainerString& string) {
        const bool says_a_report = mentions_a_report(string.quoted);
        if (string.value == 0) {
            header_forms = header_forms || takes_a_headers_form(string);
            first_says_a_report = first_says_a_report || says_a_report;
        }
        if (string.value <= 1 && string.depth == 1 && key_matches_any(string.key, kBugTypeAliases)) {
            forced_reset = forced_reset || unquoted(string) == kResetBugType;
        }
        // A report is a body (its panic text at its top), or a header with the body after it. A
        // value in a header's forms is a header only where a body follows: a ticket's line (its
        // own UUID, its digit bug type) above a line that keeps the panic text under a key of its
        // own is a document holding that text.
        const bool body_after_a_header =
            string.value > 0 && header_forms && !first_says_a_report && takes_a_bodys_form(string);
        if (!report_itself && (holds_a_bodys_panic_text(string, forced_reset) || body_after_a_header)) {
            report_itself = true;
            // A report holds no whole report in its strings: where the text cannot, its walk
            // ends here, and a report of 2 MiB is not walked to its end.
            if (!may_hold_a_whole_report(text)) return false;
        }
        if (!says_a_report) return true;
        // Nothing but valid escapes stands in it: it decodes.
        std::optional<std::string> decoded;
        std::string_view contents = string.quoted.substr(1, string.quoted.size() - 2);
        if (string.escaped) {
            decoded = json::decoded_string(string.quoted);
            contents = decoded ? std::string_view(*decoded) : std::string_view();
        }
        const size_t last_start = ends.size() < 2 ? 0 : ends[ends.size() - 2];
        if (ends.empty() || std::string_view(said).substr(last_start, ends.back() - 1 - last_start) != contents) {
            said += contents;
            said += '\n';
            ends.push_back(said.size());
        }
        places.push_back(ends.size() - 1);
        return true;
    });
    // A text that opens with a report's header is a report, however its body broke off.
    if (report_itself_out != nullptr) *report_itself_out = report_itself || (header_forms && !first_says_a_report);
    if (walked != json::WalkEnd::whole || ends.empty()) return std::nullopt;
    const Result<std::vector<IdentityReading>> readings = read_identity(said);
    if (!readings) return std::nullopt;
    // A string holds a report where a reading starts in it; in a report itself, one of a whole
    // report's header or body.
    std::vector<bool> holds(ends.size(), false);
    for (size_t i = 0; const IdentityReading& reading : *readings) {
        while (i < ends.size() && ends[i] <= reading.begin) ++i;
        if (i == ends.size()) break;
        if (!report_itself || is_header_or_body_form(reading.form)) holds[i] = true;
    }
    std::string contents;
    bool found = false;
    for (const size_t i : places) {
        if (!holds[i]) continue;
        if (found) contents += '\n';
        found = true;
        // A string that is itself a document (a ticket's JSON in a webhook's payload) is read in
        // turn.
        const size_t start = i == 0 ? 0 : ends[i - 1];
        const std::string_view piece = std::string_view(said).substr(start, ends[i] - 1 - start);
        const std::optional<std::string> inner = document_contents(piece, layer + 1);
        contents += inner ? std::string_view(*inner) : piece;
    }
    if (!found) return std::nullopt;
    return contents;
}

std::optional<std::string> document_contents(std::string_view text, int layer, bool* report_itself) {
    if (layer == kLayers) return std::nullopt;
    if (std::optional<std::string> cells = spreadsheet_contents(text, layer)) return cells;
    return json_document_contents(text, layer, report_itself);
}

}  // namespace

std::optional<std::string> report_in_document(std::string_view text) {
    // A byte-order mark (a file saved by Windows tools, pasted as it is) is no part of the
    // document.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    bool report_itself = false;
    if (std::optional<std::string> contents = document_contents(text, 0, &report_itself)) return contents;
    // A document read from a screenshot no longer reads as JSON; the strings that hold its
    // reports still stand between their quotes.
    if (report_itself) return std::nullopt;
    return escaped_report_view(text);
}

}  // namespace vkr::dorer
