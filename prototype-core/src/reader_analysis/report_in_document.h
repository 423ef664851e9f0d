#pragma once
// A report as a shop receives it inside another document: a support ticket or a chat exported
// as JSON, the report JSON-escaped in one of its strings, and a spreadsheet row copied as it
// stands, the report in one of its cells (quoted, every quote inside doubled) beside the
// other cells. Every road reads such a text as the report it holds, so the one reading of a
// text's reports (count_reports.h) starts from what this gives; the document around the
// report is a note, and identifies nothing.
#include <optional>
#include <string>
#include <string_view>

namespace vkr::dorer {

// The text of the report(s) `text` (valid UTF-8) holds inside a document: for a spreadsheet
// row, every cell's contents, each cell on lines of its own (a cell's quotes no longer
// doubled); for a JSON document that is no report itself (the strict parser finds no panic
// text of its own in it), the strings that hold what identifies a report, decoded, one below
// the other. None for any other text, a whole report among them. Linear in the text.
std::optional<std::string> report_in_document(std::string_view text);

}  // namespace vkr::dorer
