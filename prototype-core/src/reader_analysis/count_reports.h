#pragma once
// The one judgement of how many reports a text holds, for every road a text takes: the
// reader's analysis of a pasted or opened text, the fragment reading behind the input's
// classification, the observation of a screenshot's text and the OCR pass runner.
//
// A report is known by what identifies it: its header object (with its incident and its
// time), an incident identifier, its panic text and the sensor line of its watchdog. Two
// reports are two identities, or two panic texts (two sensor lines) that differ where both
// stand. The same report seen again is one: lines that overlapping screenshots repeat, a
// copy pasted twice (once with CR LF), a doubled header line, the first line of its panic
// quoted before it. A note that identifies nothing (a number, a quoted phrase) is no report.
// The text is read as OCR reads it: quotes curled or single, a panic header with its bracket
// lost or changed, identifiers wrapped, broken by blanks or with O, S, B and I for 0, 5, 8
// and 1 are the same signs.
#include <string_view>

#include "base/error.h"
#include "dorer_core/report_count.h"
#include "reader_analysis/reader_services.h"

namespace vkr::dorer {

// `text` must be valid UTF-8. Fails only on a fault of our own fixed patterns or when one of
// them reaches the regex limits.
Result<ReportCount> count_reports(std::string_view text);

// The same for the reader, whose services keep a fault for the caller that answers it: the
// text is then read as it stands, as one report.
ReportCount count_reports(std::string_view text, const ReaderServices& services);

// Whether `text` (valid UTF-8) holds several reports: count_reports' answer alone.
Result<bool> text_holds_several_reports(std::string_view text);

}  // namespace vkr::dorer
