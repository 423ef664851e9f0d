#pragma once
// Where the reports of a text stand in it, found once, by the reading that finds each where it
// starts, wherever that is: below a note, a heading, a sender's line or a quote, inside a
// fence or a wiki's code block, in a cell or a string a document was read into.
//
// - A JSON report is its values, from the line that opens the first to where the last closes (a
//   body alone: its own closing brace): where nothing after the text's last closing brace opens
//   a report, there; else each value to where it closes, one that breaks off (a cut or damaged
//   report) to the text's end. A line that only opens with a brace ("{code}", "[truncated]") is
//   no value.
// - A text report is its panic text, from the line that opens it (its "Panic String" label,
//   its panic line, a watchdog's message or its missing sensors) with the lines above it that
//   no report holds (its header labels, the model and iOS version a technician writes above a
//   pasted panic), to the first line the kernel never writes in a panic text: a report's header
//   label ("Incident Identifier", "Hardware Model" ...) or a phone's model, iOS version or build
//   as a person types it ("Model: iPhone18,1", "iOS 26.1", "Build: 23A355", "iPhone18,1" alone;
//   the panic text's own "OS version:" line holds a build alone), or a line that opens a JSON
//   report.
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

}  // namespace vkr::dorer
