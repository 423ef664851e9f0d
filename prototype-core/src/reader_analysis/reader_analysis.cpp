#include "reader_analysis/reader_analysis.h"

#include <initializer_list>
#include <string>

#include "device_info/several_reports.h"
#include "dorer_core/parsed_log_json.h"
#include "ocr_observation/literal_metadata.h"
#include "reader_analysis/count_reports.h"
#include "reader_analysis/fragment_reading.h"
#include "record_lists/capped_list.h"
#include "report_pipeline/report_pipeline.h"
#include "text/utf8.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::dorer {
namespace {

constexpr std::string_view kWarnPartialFragment =
    "PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. "
    "Not a verified raw Dorer report.";
constexpr std::string_view kFragmentSourceType = "TEXT_FRAGMENT_NOT_RAW_REPORT";
constexpr std::string_view kFragmentEvidenceLevel = "LITERAL_TEXT_OBSERVATION";
constexpr std::string_view kFragmentBlockedReason = "MALFORMED_INPUT_OBSERVATION_ONLY";

constexpr std::string_view kIntegrityFragment = "PARTIAL_OR_MALFORMED_TEXT_OBSERVATION";
constexpr std::string_view kIntegrityUnsupported = "UNSUPPORTED";
constexpr std::string_view kIntegrityAccepted = "STRICT_PARSER_ACCEPTED";


const json::Value& member_or_null(const json::Value& value, std::string_view key) {
    static const json::Value kNull;
    const json::Value* member = value.get(key);
    return member != nullptr ? *member : kNull;
}

void append_text(json::Object& object, std::string_view key, std::string_view text) {
    if (json::Value* list = object.find(key); list != nullptr && list->is_array()) {
        list->as_array().emplace_back(text);
    }
}

bool has_ips_suffix(std::optional<std::string_view> filename) {
    return filename && !filename->empty() && text::ends_with_ascii_ci(*filename, ".ips");
}

// Sets `bug_type`, `timestamp` and `incident_id`, where the result holds none, from the first
// of `sources` (objects, or null; at least one) that holds one.
void fill_missing_metadata(json::Object& result, std::initializer_list<const json::Value*> sources) {
    for (std::string_view key : {std::string_view("bug_type"), std::string_view("timestamp"),
                                 std::string_view("incident_id")}) {
        const json::Value* current = result.find(key);
        if (current != nullptr && !current->is_null()) continue;
        const json::Value* found = nullptr;
        for (const json::Value* source : sources) {
            found = &member_or_null(*source, key);
            if (!found->is_null()) break;
        }
        result.insert(std::string(key), *found);
    }
}

struct FragmentCheck {
    bool fragment = false;
    bool multiple = false;
};

// The two members that later steps read while the result is still growing are kept out
// of it until the end: a view into an object member would not survive the object taking
// in new members, and copying a 2 MiB panic text to be safe costs memory.
struct Working {
    std::string dorer_string;
    json::Value device_info;
};

// The literal reading of a report the strict parser gave up on, a text of one report. It
// replaces the strict fields when it finds a panic text.
FragmentCheck check_fragment(std::string_view raw_text, const ReportText& read, json::Object& result,
                             Working& working, const ReaderServices& services,
                             const WatchdogTextContext& watchdog_context) {
    // The metadata record is read before the check adds anything to the result.
    FragmentReading reading =
        read_report_fragment(raw_text, read, services, result.find("metadata_observations"), &watchdog_context);
    if (!reading.is_fragment()) return {};

    json::Value& observation = reading.observation;
    json::Value strict_copy(result);
    strict_copy.as_object().insert("dorer_string", json::Value(working.dorer_string));
    strict_copy.as_object().insert("device_info", working.device_info);
    result.insert("strict_parser_result", std::move(strict_copy));
    working.dorer_string = std::move(reading.dorer_string);
    working.device_info = member_or_null(observation, "device_info");
    result.insert("dorer_family", std::move(reading.dorer_family));
    if (reading.dorer_string_cut) result.insert(std::string(kDorerStringCutKey), true);
    result.insert("device_identifier", member_or_null(member_or_null(observation, "device_info"), "model_identifier"));
    result.insert("os_version", member_or_null(member_or_null(observation, "device_info"), "ios_version"));
    // What the strict record lacks comes from the text's own JSON members first, then from
    // the literal metadata of the observation.
    fill_missing_metadata(result, {&reading.json_metadata, &member_or_null(observation, "metadata")});
    if (json::Object* fields = observation.if_object()) {
        fields->insert("source_type", json::Value(kFragmentSourceType));
        fields->insert("evidence_level", json::Value(kFragmentEvidenceLevel));
    } else {
        // Not reached with a real observation (always an object); an odd one still carries
        // the fragment marks rather than dropping them.
        observation = json::Object{{"source_type", json::Value(kFragmentSourceType)},
                                   {"evidence_level", json::Value(kFragmentEvidenceLevel)}};
    }
    result.insert("partial_input_observation", std::move(observation));
    append_text(result, "parse_warnings", kWarnPartialFragment);
    return {.fragment = true, .multiple = false};
}

// The report pipeline reaches recognition and the triage through the reader's services.
// They answer every call, a fault of their own included, so the pipeline never fails here.
class ThroughReaderServices final : public PipelineServices {
public:
    explicit ThroughReaderServices(const ReaderServices& services) : services_(services) {}

    std::expected<json::Value, std::string> recognize(std::string_view panic_text, std::optional<std::string_view>,
                                                      const json::Value& device_info) const override {
        // The reader hands recognition no reset text.
        return services_.recognize_with_active_pack(panic_text, device_info);
    }
    Result<json::Value> build_repair_triage(const json::Value& device_facts, const json::Value& recognition,
                                            const json::Value& watchdog, std::string_view source_label) const override {
        return services_.build_repair_triage(device_facts, recognition, watchdog, source_label);
    }

private:
    const ReaderServices& services_;
};

}  // namespace

json::Value reader_analyze(std::string_view raw_text, std::optional<std::string_view> source_filename,
                           const ReaderServices& services) {
    // Every later step matches patterns over the text, which needs valid UTF-8; a text that
    // is not is read the way the parser reads it.
    std::string decoded;
    if (!text::is_valid_utf8(raw_text)) {
        decoded = text::decode_utf8_lossy(raw_text);
        raw_text = decoded;
    }
    // A text of one report seen more than once is read in its one copy, every step of it, and
    // what stands below the report (a line typed under it, the cells after its cell) not at all.
    ReportCount count = count_reports(raw_text, services);
    raw_text = count.report_text(raw_text);

    ReportText read = read_report_text(raw_text, source_filename, count.report_begin());
    ReadReport& report = read.report;
    ParsedDorerLog& record = report.record;
    // A text of several reports reads none of them, whatever the strict parser made of it (a
    // whole report followed by another is read as the first), and says so.
    if (count.several) {
        read_as_none_of_several(record);
        report.device_info = no_device_facts();
    }
    Working working;
    working.device_info = std::move(report.device_info);
    working.dorer_string = std::move(record.dorer_string);
    record.dorer_string.clear();
    json::Object result = std::move(parsed_dorer_log_to_json_value(record).as_object());
    result.erase("dorer_string");
    if (record.loaded_kexts_limit_reached) result.insert(records::limit_reached_key("loaded_kexts"), true);
    json::Value metadata = services.literal_metadata_observations(raw_text);
    if (count.several) ocr::forget_report_identity(metadata);
    result.insert("metadata_observations", std::move(metadata));
    // Read once for the watchdog fields of the report and of its literal observation.
    const WatchdogTextContext watchdog_context = read_watchdog_text_context(raw_text);

    // Nor is a text of several reports read literally.
    FragmentCheck fragment{.multiple = count.several};
    if (!count.several && record.format == DorerLogFormat::Unsupported) {
        fragment = check_fragment(raw_text, read, result, working, services, watchdog_context);
        // Cut before its panic text, a report is no fragment; what its members state before
        // the cut is read all the same, as its device facts are.
        if (!fragment.fragment && !fragment.multiple) {
            const json::Value metadata = cut_json_metadata(read.report.cut_json);
            fill_missing_metadata(result, {&metadata});
        }
    }

    std::string_view source_label = kSourceRawText;
    if (fragment.fragment) {
        source_label = kSourceTextFragment;
    } else if (has_ips_suffix(source_filename) || record.format == DorerLogFormat::IpsTwoObject) {
        source_label = kSourceRawIps;
    }

    // A fragment's device facts come from a literal reading; the triage is told no model at
    // all rather than one it cannot trust.
    const json::Value no_device_facts =
        json::Object{{"conflicts", json::Value::empty_array()}, {"model_identifier", json::Value()}};
    PanicFindings found = recognize_and_triage({.panic_text = working.dorer_string,
                                                .input_text = raw_text,
                                                .device_info = &working.device_info,
                                                .source_label = source_label,
                                                .triage_device_facts = fragment.fragment ? &no_device_facts : nullptr,
                                                .watchdog_context = &watchdog_context},
                                               ThroughReaderServices(services))
                              .value();
    if (fragment.fragment) {
        if (json::Object* fields = found.triage.if_object()) {
            append_text(*fields, "blocked_reasons", kFragmentBlockedReason);
        }
    }

    result.insert("dorer_string", json::Value(std::move(working.dorer_string)));
    result.insert("device_info", std::move(working.device_info));
    result.insert("recognition", std::move(found.recognition));
    result.insert("watchdog", std::move(found.watchdog));
    result.insert("smart_triage", std::move(found.triage));
    std::string_view integrity = kIntegrityAccepted;
    if (fragment.fragment) {
        integrity = kIntegrityFragment;
    } else if (record.format == DorerLogFormat::Unsupported) {
        integrity = kIntegrityUnsupported;
    }
    result.insert("input_integrity", json::Value(integrity));
    return json::Value(std::move(result));
}

Result<json::Value> reader_analyze_checked(std::string_view raw_text, std::optional<std::string_view> source_filename,
                                           const recognition_db::PackSource& packs) {
    std::optional<Error> first_fault;
    const CoreReaderServices services(packs, &first_fault);
    json::Value result = reader_analyze(raw_text, source_filename, services);
    if (first_fault) return std::unexpected(std::move(*first_fault));
    return result;
}

}  // namespace vkr::dorer
