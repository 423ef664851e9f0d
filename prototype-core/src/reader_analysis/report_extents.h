#pragma once
// Where the reports of a text stand in it, found once, by the reading that finds each where it
// starts, wherever that is: below a note, a heading, a sender's line or a quote, inside a
// fence or a wiki's code block, in a cell or a string a document was read into.
//
// - A JSON report is its values, each from the line that opens it to where it closes, read through
//   its strings once (a body alone: its own closing brace), never to a later bracket of the
//   document (a chat's "[16:55]", "[Hình ảnh]", a link); one that breaks off (a cut or damaged
//   report) runs to the text's end. A line that only opens with a brace ("{code}",
//   "[truncated]") is no value.
// - A text report is its own lines: the header labels right above its panic text, each once
//   ("Incident Identifier", "CrashReporter Key", "Hardware Model", "Date/Time", "OS Version"),
//   and the blank lines among them; its panic text, from the line that opens it (its "Panic
//   String" label, its panic line, a watchdog's message or its missing sensors) to the first line
//   the kernel never writes in one: a label, a line that opens a JSON report, or a phone's model,
//   iOS version or build as a person types it ("Model: iPhone18,1", "iOS 26.1 (23A355)",
//   "Build:\u00A023A355 (sau update)", "Phiên bản iOS 26.1", "iPhone18,1" alone; the panic text's
//   own "OS version:" line holds a build alone); after it, the header labels it has not given yet
//   (its "Date/Time" below the backtrace). A label given again is another copy's or the
//   document's.
//
// Everything else is the document's: its notes, headings and fences, and the lines a person
// typed beside a report.
#include <span>
#include <string_view>
#include <vector>

#include "dorer_core/report_count.h"
#include "reader_analysis/report_identity.h"

namespace vkr::dorer {

// The reports' extents in the order they stand, none overlapping. `readings` are the text's
// readings (read_identity), in order: a panic line, a check-in message or a missing-sensor list
// opens a panic text wherever it stands on its line. Linear in the text.
std::vector<ReportExtent> report_extents(std::string_view text, std::span<const IdentityReading> readings);

// Whether a trimmed line is in the form of a text report's header label ("Hardware Model:",
// "OS Version:", whatever its value): outside a report's extent such a line is the document's,
// but a reader of labels would take it for the report's.
bool in_a_header_label_form(std::string_view trimmed_line);

}  // namespace vkr::dorer
