#pragma once
// How many reports a text holds: one judgement for every road a text takes (the reader's
// analysis of a pasted or opened text, the input's classification, the observation of a
// screenshot's text, the OCR pass runner, the quick fix and the owner's preview). Each road
// asks it once per text and reads the one copy it answers.
//
// A report is known by what identifies it (report_identity.h): its incident, its time, its
// model and build, its panic line (cpu, caller address, message), its watchdog's service,
// time-out and crash count, its missing sensors, its boot session and kernel slide, each read
// only where a report writes it, and only within a report's extent (report_extents.h): outside
// every report a line is the document's, even in a report's label form, unless it states a
// member of a report's JSON (a body whose brace was cut off). A JSON object beside a report that
// holds no panic text and heads no body that does (a shop tool's line of the phone's values, a
// ticket's line) is the document's too, unless it writes a report's bug type. A text holds
// several reports exactly when two readings of one field cannot be one report's. Nothing else
// counts: not how many JSON values, panic lines, quotes or copies a text holds, not how far
// apart they stand nor in which order. So the same report seen again (a copy pasted twice or
// cut, screenshots that overlap, a quoted line, a doubled header) is one, a note that
// identifies nothing decides nothing, and two reports that differ in any field both show are
// two.
//
// Values are compared as written (after the folding of OCR's look-alike glyphs), with three
// allowances, each where a report is seen whole or cut:
// - a value cut or damaged is not read (report_identity.h);
// - a message agrees with its own start, and a sensor list with a list that is part of it
//   (its last name may be cut);
// - up to two glyphs of a value may be misread (read as others, added or lost: "9a1c" read
//   "9a7c" or "9al1c") where one copy breaks off, cut at a screen's
//   edge, and the next copy takes up its last lines again (an overlap: what one copy read
//   last, the next reads first, each copy showing more than those lines), and between a
//   report's header and body incident read from a picture. Elsewhere a differing glyph is a
//   differing value: two complete copies whose cpu, caller or counts differ are two reports.
#include <string_view>

#include "base/error.h"
#include "dorer_core/report_count.h"
#include "reader_analysis/reader_services.h"

namespace vkr::dorer {

// `text` must be valid UTF-8. Linear in the text. Fails only on a fault of our own fixed
// patterns or when one of them reaches the regex limits.
Result<ReportCount> count_reports(std::string_view text);

// The same for the reader, whose services keep a fault for the caller that answers it: the
// text is then read as it stands, as one report.
ReportCount count_reports(std::string_view text, const ReaderServices& services);

// Whether `text` (valid UTF-8) holds several reports: count_reports' answer alone.
Result<bool> text_holds_several_reports(std::string_view text);

}  // namespace vkr::dorer
