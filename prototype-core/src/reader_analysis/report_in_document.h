#pragma once
// A report as a shop receives it inside another document: a spreadsheet's rows copied or saved
// as they stand (cells apart by tabs, commas or semicolons, a cell that holds a quote in
// quotes with every quote inside doubled), the report in one of the cells; a support ticket,
// a chat or a helpdesk's log exported as JSON (one document, or one a line), the report
// JSON-escaped in one of its strings; and such a document inside a string or cell of another
// (a webhook's log whose payload string holds the ticket's JSON). Every road reads such a text
// as the report it holds, so the one reading of a text's reports (count_reports.h) starts
// from what this gives; the document around the report is a note, and identifies nothing.
#include <optional>
#include <string>
#include <string_view>

namespace vkr::dorer {

// The text of the report(s) `text` (valid UTF-8) holds inside a document: for spreadsheet
// rows, the contents of the first cell that holds what identifies a report and of every cell
// after it, each cell on lines of its own (its quotes no longer doubled; the cells above it
// are the document's own, its headings and earlier rows), or of every cell where none holds
// one; for JSON containers one after another that are no report themselves (a report is a
// body, its panic text at its top, or a header with its body after it), the strings that hold
// what identifies a report, decoded, one below the other, in the order they stand, whatever
// their keys. A cell or string that is itself such a document is read in turn, a few layers
// deep. A document read from a screenshot, whose structure no longer reads as JSON, gives the
// strings that hold an escaped report, read through the screen's wraps and OCR's misreads
// (escaped_report_view). None for any other text, a whole report among them. Linear in the
// text: the strings are found as it is scanned, its values never built.
std::optional<std::string> report_in_document(std::string_view text);

}  // namespace vkr::dorer
