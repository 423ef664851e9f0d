#pragma once
// The literal reading of a text the strict parser gave up on: a report cut off by a chat
// app, pasted below typed lines, or copied from its watchdog message on. It decides whether
// the text is one text fragment and what its panic text is; the reader analysis, the input
// classification and the fast intake all ask it, so that they agree on the same text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "dorer_core/cut_report.h"
#include "json/value.h"
#include "reader_analysis/reader_services.h"
#include "report_pipeline/report_pipeline.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::dorer {

struct FragmentReading {
    // The text's literal observation.
    json::Value observation;
    // The panic text; empty when none was found, and the text is then no fragment.
    std::string dorer_string;
    // The panic text is a JSON member that ended before its closing quote.
    bool dorer_string_cut = false;
    json::Value dorer_family;  // a family name or null
    // `bug_type`, `incident_id` and `timestamp` as the text's JSON members give them (each
    // a text or null); they fill what the strict record lacks before the observation does.
    json::Value json_metadata;

    bool is_fragment() const { return !dorer_string.empty(); }
};

// Reads `raw_text` (valid UTF-8: the text of one report, as count_reports has it read; the
// caller counted it) literally. Its panic text is, in this order: the panic member of its
// JSON values (cut or whole, escapes decoded), the panic excerpt of its observation, the
// text from its first watchdog-message line, or the lines of a watchdog message quoted
// without that line. Without an observation (the service is not there) nothing is read.
// What the caller already read of the same text, which is then not read again.
struct AlreadyRead {
    const std::optional<CutJsonReport>* cut_json = nullptr;  // read_report's cut reading
    const json::Value* literal_metadata = nullptr;           // its literal metadata observations
    const WatchdogTextContext* watchdog_context = nullptr;   // its watchdog context
    // Where the report starts in the text (as count_reports found it): the lines above are
    // the document's, and name no phone.
    size_t report_begin = 0;
};
FragmentReading read_text_fragment(std::string_view raw_text, const ReaderServices& services,
                                   AlreadyRead already_read = {});

// `bug_type`, `incident_id` and `timestamp` as the members of a cut JSON report give them
// (each a text or null); null without such a report.
json::Value cut_json_metadata(const std::optional<CutJsonReport>& report);

// Chat apps and forums pass reports on with their quotes curled, non-breaking spaces, and
// each line behind a quote mark ("> ") or a line number; forums also wrap a quoted report's
// lines, and copies of a page's source write each quote as "&quot;". A phone's view of a
// report read back from a screenshot has its strings wrapped at the screen's width (see
// join_wrapped_json_view). The copy read in their place has those marks blanked and those
// wraps joined at the same length, so that every offset read from it outside a joined
// string is one of the text. None when the text has no such marks.
std::optional<std::string> blank_chat_marks(std::string_view text);

// A report text as the reader reads it, the text read once: its strict reading and, when
// the strict parser gave up on a text that carries chat marks, the blanked copy. When the
// copy is still no whole report, the copy's reading stands for the text's (its members
// before a cut are read); a copy that is whole is read only as a fragment, as before.
struct ReportText {
    ReadReport report;
    size_t report_begin = 0;  // where the report starts in the text
    std::optional<std::string> blanked;
    bool report_of_blanked = false;
    // The device facts of a blanked copy that is a whole report (null otherwise).
    json::Value whole_copy_device_info;
};
// `text` must be valid UTF-8: a text of one report, as count_reports has it read (up to the
// report's end); `report_begin`: where the report starts in it.
ReportText read_report_text(std::string_view text, std::optional<std::string_view> source_filename,
                            size_t report_begin = 0);

// The fragment reading of a text read by read_report_text, reusing what it read; the text is
// the one report's (its count is the caller's). `literal_metadata`, `watchdog_context`: the
// text's literal metadata observations and its watchdog context, when the caller has them.
FragmentReading read_report_fragment(std::string_view text, const ReportText& read, const ReaderServices& services,
                                     const json::Value* literal_metadata = nullptr,
                                     const WatchdogTextContext* watchdog_context = nullptr);

}  // namespace vkr::dorer
