#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "dorer_core/dorer_log.h"

namespace vkr::dorer {

// The plain-text reading of a report in which no JSON value could be read: the panic text
// and the header labels, or `Unsupported` when no panic text is found. The caller applies
// the steps common to every form (file name, family, missing-panic note).
ParsedDorerLog read_legacy_text(std::string_view text);

// A panic text that begins without its "panic(" line, as watchdog time-outs are often
// copied: from the first line that opens a watchdog message ("Debugger message: WDT
// timeout", "userspace watchdog timeout", "watchdog timeout", any capitalisation, leading
// blanks allowed) to the end, trimmed. Only a text fragment is read this way; the strict
// parser never is.
std::optional<std::string> watchdog_text_by_line(std::string_view text);

// A watchdog's message quoted without the line that opens it, as a technician pastes what a
// customer passed on: the lines that hold a check-in message ("no successful checkins
// from ...", wherever it stands on its line) or begin with "Missing sensor(s):", and with
// them the message's lines that name services ("service: ..." at the start, "... checkin(s)
// ok") where they follow it, each right after one of its lines (blank lines between count
// for nothing); any capitalisation, blanks around allowed; in their order, trimmed and
// joined by line feeds. A check-in message that ends its line with "from" keeps the next
// line, where a phone's wrap put its service. The other lines are the sender's own words and
// are left out. Only a text fragment is read this way.
std::optional<std::string> watchdog_message_lines(std::string_view text);

// Whether a line, stripped of leading blanks, opens a report's panic text: a "Panic String"
// label, the "panic(" line or a watchdog message as `watchdog_text_by_line` reads it.
bool opens_dorer_text(std::string_view stripped_line);

// Whether a trimmed line is one of a text report's header labels ("Incident Identifier",
// "CrashReporter Key", "Hardware Model", "Date/Time") or its "Panic String" label: a panic
// text read by its label ends before such a line.
bool stops_dorer_text(std::string_view trimmed_line);

}  // namespace vkr::dorer
