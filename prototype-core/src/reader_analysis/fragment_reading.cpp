#include "reader_analysis/fragment_reading.h"

#include <optional>

#include "dorer_core/cut_report.h"
#include "dorer_core/family.h"
#include "dorer_core/legacy_text.h"
#include "dorer_core/parser.h"
#include "json/value_ops.h"
#include "text/regex.h"
#include "text/unicode.h"

namespace vkr::dorer {
namespace {

// One panic header per report; a second one means several reports pasted together.
const text::FixedRegex& fragment_count_pattern() {
    static const text::FixedRegex pattern{R"((?i)dorer\s*\(\s*cpu\b)", {.report_wording = true}};
    return pattern;
}

size_t count_dorer_headers(std::string_view text, size_t enough) {
    auto regex = fragment_count_pattern().get();
    if (!regex) return 0;
    auto subject = text::Subject::from(text);
    if (!subject) return 0;
    return (*regex)->count_matches_up_to(*subject, enough);
}

const json::Value& member_or_null(const json::Value& value, std::string_view first, std::string_view second) {
    static const json::Value kNull;
    const json::Value* outer = value.get(first);
    if (outer == nullptr) return kNull;
    const json::Value* inner = outer->get(second);
    return inner != nullptr ? *inner : kNull;
}

bool has_text(const std::string& text) { return !text::trim_white_space(text).empty(); }

// The panic text of the text's JSON values, read as the parser reads a whole report.
bool read_json_panic_text(std::string_view raw_text, FragmentReading& reading) {
    std::optional<CutJsonReport> report = read_cut_json_report(raw_text);
    if (!report) return false;
    ParsedDorerLog record = extract_ips_fields(report->header, report->body, DorerLogFormat::Unsupported);
    if (!has_text(record.dorer_string)) return false;
    reading.dorer_string = std::move(record.dorer_string);
    reading.dorer_string_cut = report->dorer_string_cut;
    reading.dorer_family = json::json_value_from_opt_str(classify_dorer_family(reading.dorer_string));
    reading.json_metadata = json::Object{{"bug_type", json::json_value_from_opt_str(record.bug_type)},
                                         {"incident_id", json::json_value_from_opt_str(record.incident_id)},
                                         {"timestamp", json::json_value_from_opt_str(record.timestamp)}};
    return true;
}

}  // namespace

FragmentReading read_text_fragment(std::string_view raw_text, const ReaderServices& services) {
    FragmentReading reading;
    json::Value observation = services.ocr_dorer_observation(raw_text);
    const json::Value identity = services.ocr_incident_identity(raw_text, observation);
    const json::Value* incident_ids = identity.get("incident_ids");
    const bool several_incidents = incident_ids != nullptr && incident_ids->is_array() &&
                                   incident_ids->as_array().size() >= 2;
    if (several_incidents || count_dorer_headers(raw_text, 2) >= 2) {
        reading.several = true;
        return reading;
    }
    // A fragment is shown through its observation; without the observation service there
    // is no literal reading at all.
    if (!observation.is_object()) return reading;
    reading.observation = std::move(observation);
    if (read_json_panic_text(raw_text, reading)) return reading;

    const json::Value& excerpt = member_or_null(reading.observation, "parsed", "dorer_string");
    if (excerpt.is_string() && !excerpt.as_string().empty()) {
        reading.dorer_string = excerpt.as_string();
        reading.dorer_family = member_or_null(reading.observation, "parsed", "dorer_family");
        return reading;
    }
    if (std::optional<std::string> watchdog = watchdog_text_by_line(raw_text)) {
        reading.dorer_string = std::move(*watchdog);
        reading.dorer_family = json::json_value_from_opt_str(classify_dorer_family(reading.dorer_string));
    }
    return reading;
}

}  // namespace vkr::dorer
