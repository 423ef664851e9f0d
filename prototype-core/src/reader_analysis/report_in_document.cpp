#include "reader_analysis/report_in_document.h"

#include <vector>

#include "dorer_core/parser.h"
#include "json/reader.h"
#include "reader_analysis/report_identity.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::dorer {
namespace {

bool is_row_break(char c) { return c == '\n' || c == '\r'; }

// The cells of a spreadsheet row (or rows) copied as it stands: cells apart by tabs, rows by
// line breaks, a cell that holds a quote, a tab or a line break in quotes with every quote
// inside doubled. None when the text is not so written, or when no cell holds a doubled quote
// (a phrase in quotes is a person's, not a cell).
std::optional<std::string> spreadsheet_contents(std::string_view text) {
    text = text::trim_white_space(text);
    if (text.empty()) return std::nullopt;
    std::string contents;
    contents.reserve(text.size());
    bool doubled = false;
    for (size_t at = 0;;) {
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
            if (at < text.size() && text[at] != '\t' && !is_row_break(text[at])) return std::nullopt;
        } else {
            for (; at < text.size() && text[at] != '\t' && !is_row_break(text[at]); ++at) {
                if (text[at] == '"') return std::nullopt;
                contents += text[at];
            }
        }
        if (at == text.size()) break;
        // The next cell stands on lines of its own.
        contents += '\n';
        if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        ++at;
    }
    if (!doubled) return std::nullopt;
    return contents;
}

// Whether a string of a document holds what identifies a report: a report says "panic" (in
// its panic line or its members) or, quoted without that line, its watchdog's check-in.
bool holds_a_report(std::string_view string) {
    if (text::find_ascii_ci(string, "panic") == std::string_view::npos &&
        text::find_ascii_ci(string, "dorer") == std::string_view::npos &&
        text::find_ascii_ci(string, "successfu") == std::string_view::npos) {
        return false;
    }
    if (!text::is_valid_utf8(string)) return false;
    const Result<std::vector<IdentityReading>> readings = read_identity(string);
    return readings && !readings->empty();
}

// The strings of a JSON document that hold a report, one below the other (an array's in its
// order, an object's in its keys' order); none when the text is no single JSON document, or
// when no string but the document's own panic text holds a report.
std::optional<std::string> json_document_contents(std::string_view text) {
    text = text::trim_white_space(text);
    if (text.empty() || (text.front() != '{' && text.front() != '[')) return std::nullopt;
    // A report's header line stands before its body: that is two values, and read no further.
    Result<json::Value> document = json::json_value_from_str(text);
    if (!document) return std::nullopt;
    // A report of one JSON object keeps its own panic text, whatever else it holds.
    const std::string own_panic = extract_ips_fields(json::Value(), *document, DorerLogFormat::SingleJson).dorer_string;
    std::string contents;
    bool found = false;
    std::vector<const json::Value*> to_visit{&*document};
    std::vector<const json::Value*> strings;
    while (!to_visit.empty()) {
        const json::Value* value = to_visit.back();
        to_visit.pop_back();
        if (value->is_string()) {
            strings.push_back(value);
        } else if (const json::Array* items = value->if_array()) {
            for (auto item = items->rbegin(); item != items->rend(); ++item) to_visit.push_back(&*item);
        } else if (const json::Object* members = value->if_object()) {
            std::vector<const json::Value*> in_order;
            for (const json::Member& member : *members) in_order.push_back(&member.value);
            for (auto item = in_order.rbegin(); item != in_order.rend(); ++item) to_visit.push_back(*item);
        }
    }
    for (const json::Value* value : strings) {
        const std::string_view string = value->as_string().view();
        if (string == own_panic || !holds_a_report(string)) continue;
        if (found) contents += '\n';
        contents += string;
        found = true;
    }
    if (!found) return std::nullopt;
    return contents;
}

}  // namespace

std::optional<std::string> report_in_document(std::string_view text) {
    if (std::optional<std::string> cells = spreadsheet_contents(text)) return cells;
    return json_document_contents(text);
}

}  // namespace vkr::dorer
