#pragma once
// The literal reading of a text the strict parser gave up on: a report cut off by a chat
// app, pasted below typed lines, or copied from its watchdog message on. It decides whether
// the text is one text fragment and what its panic text is; the reader analysis, the input
// classification and the fast intake all ask it, so that they agree on the same text.
#include <optional>
#include <string>
#include <string_view>

#include "dorer_core/cut_report.h"
#include "json/value.h"
#include "reader_analysis/reader_services.h"

namespace vkr::dorer {

struct FragmentReading {
    // The text holds several panics or incidents: nothing is read or merged.
    bool several = false;
    // The text's literal observation (null when several).
    json::Value observation;
    // The panic text; empty when none was found, and the text is then no fragment.
    std::string dorer_string;
    // The panic text is a JSON member that ended before its closing quote.
    bool dorer_string_cut = false;
    json::Value dorer_family;  // a family name or null
    // `bug_type`, `incident_id` and `timestamp` as the text's JSON members give them (each
    // a text or null); they fill what the strict record lacks before the observation does.
    json::Value json_metadata;

    bool is_fragment() const { return !several && !dorer_string.empty(); }
};

// Reads `raw_text` (valid UTF-8) literally. Its panic text is, in this order: the panic
// member of its JSON values (cut or whole, escapes decoded), the panic excerpt of its
// observation, or the text from its first watchdog-message line. Without an observation
// (the service is not there) nothing is read.
// What the caller already read of the same text, which is then not read again.
struct AlreadyRead {
    const std::optional<CutJsonReport>* cut_json = nullptr;  // read_report's cut reading
    const json::Value* literal_metadata = nullptr;           // its literal metadata observations
};
FragmentReading read_text_fragment(std::string_view raw_text, const ReaderServices& services,
                                   AlreadyRead already_read = {});

}  // namespace vkr::dorer
