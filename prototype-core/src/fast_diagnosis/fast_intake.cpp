#include "fast_diagnosis/fast_intake.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_info/several_reports.h"
#include "diagnostic/session.h"
#include "diagnostic/test_records.h"
#include "dorer_core/parse_warnings.h"
#include "dorer_core/parsed_log_json.h"
#include "fast_diagnosis/board_assessment.h"
#include "fast_diagnosis/fast_entries.h"
#include "fast_diagnosis/similar_research.h"
#include "json/record.h"
#include "json/value_ops.h"
#include "knowledge/log_analysis.h"
#include "ocr_observation/text_observation.h"
#include "reader_analysis/core_reader_services.h"
#include "reader_analysis/count_reports.h"
#include "reader_analysis/fragment_reading.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reader_dorer_text.h"
#include "recognition_db/active_recognition.h"
#include "recognition_db/core_record_json.h"
#include "repair_triage/triage_builder.h"
#include "report_pipeline/report_pipeline.h"
#include "text/sha256.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::fast {
namespace {

using diagnostic::Intake;
using diagnostic::SourceType;

constexpr std::string_view kAnalysisFilename = "fast-input.ips";
constexpr std::string_view kRawTextLabel = "RAW_TEXT";
constexpr std::string_view kOcrLabel = "OCR";

constexpr std::string_view kEvidenceTaxonomy[] = {
    "RAW_FACT",           "SOURCE_CLAIM",          "THIRD_PARTY_ANALYZER_OUTPUT",
    "AI_INFERENCE",       "TECHNICIAN_PROPOSED_METHOD", "AUTHOR_REPORTED_OUTCOME",
    "REPORTED_FIXED",     "VERIFIED",              "UNKNOWN",
};

// The symptom's hypotheses and tests: each test permits one hypothesis, and the first test
// is the one a clean report starts with. No test permits the mainboard or context groups.
struct SymptomPlan {
    std::string_view seeds[3];
    std::pair<std::string_view, std::string_view> tests[3];  // (test id, hypothesis id)
    std::size_t test_count;
};
constexpr SymptomPlan kNoChargePlan{
    {"PORT_GROUP", "BATTERY_GROUP", "MAINBOARD_GROUP"},
    {{"PORT_HISTORY", "PORT_GROUP"}, {"BATTERY_HISTORY", "BATTERY_GROUP"}, {"EXTERNAL_OBSERVATION", "PORT_GROUP"}},
    3,
};
constexpr SymptomPlan kObservationPlan{
    {"CONTEXT_GROUP", "RECURRENCE_GROUP", "EXTERNAL_GROUP"},
    {{"SYMPTOM_HISTORY", "RECURRENCE_GROUP"}, {"EXTERNAL_OBSERVATION", "EXTERNAL_GROUP"}, {}},
    2,
};

const SymptomPlan& plan_of(std::string_view symptom) {
    return symptom == "NO_CHARGE" ? kNoChargePlan : kObservationPlan;
}

// What the blocking codes are judged on.
struct ReadReport {
    const Intake& intake;
    const dorer::ParsedDorerLog& parsed;
    const json::Value& device_info;

    const json::String* model_identifier() const {
        const json::Value* model = device_info.get("model_identifier");
        return model ? model->if_string() : nullptr;
    }
};

bool unsupported_family(const ReadReport& r) {
    const auto* model = r.model_identifier();
    return model && !is_iphone_model_identifier(*model);
}
bool raw_log_required(const ReadReport& r) {
    return text::trim_white_space(r.intake.raw_text).empty() || r.parsed.format == dorer::DorerLogFormat::Unsupported ||
           text::trim_white_space(r.parsed.dorer_string).empty();
}
bool model_not_in_log(const ReadReport& r) {
    const json::Value* model = r.device_info.get("model_identifier");
    return !model || model->is_null();
}
bool device_conflict(const ReadReport& r) {
    const json::Value* conflicts = r.device_info.get("conflicts");
    const json::Array* listed = conflicts ? conflicts->if_array() : nullptr;
    return listed && !listed->empty();
}
bool confirmation_mismatch(const ReadReport& r) {
    if (!r.intake.model_override || r.intake.model_override->empty()) return false;
    const auto* model = r.model_identifier();
    return !model || *model != *r.intake.model_override;
}
bool safety_stop(const ReadReport& r) { return r.intake.danger; }
bool not_raw_source(const ReadReport& r) { return r.intake.source_type != SourceType::RawDorerLog; }

struct MissingCheck {
    std::string_view code;
    bool (*applies)(const ReadReport&);
};
constexpr MissingCheck kMissingChecks[] = {
    {"UNSUPPORTED_DEVICE_FAMILY", unsupported_family},
    {"RAW_LOG_REQUIRED", raw_log_required},
    {"MODEL_NOT_IN_LOG", model_not_in_log},
    {"DEVICE_INFORMATION_CONFLICT", device_conflict},
    {"MODEL_CONFIRMATION_MISMATCH", confirmation_mismatch},
    {"SAFETY_STOP", safety_stop},
    {"SOURCE_IS_NOT_RAW_DORER", not_raw_source},
};

json::Array missing_codes(const ReadReport& report) {
    json::Array missing;
    for (const MissingCheck& check : kMissingChecks) {
        if (check.applies(report)) missing.emplace_back(check.code);
    }
    return missing;
}

// The report as the intake reads it: OCR text through the OCR observation, anything else
// as a panic report.
struct ReadIntake {
    dorer::ParsedDorerLog parsed;
    json::Value device_info;
    json::Value ocr_observation;
    json::Value text_fragment;  // null unless the text is read as a fragment
};

// What the reader reads in a report the strict parser gave up on (a cut report): shown in
// the preview so that the technician sees why the flow cannot start from it, and what it
// holds. Null when the text is no text fragment.
Result<json::Value> text_fragment_of(std::string_view raw_text, const dorer::ReportText& read,
                                     const recognition_db::PackSource& packs) {
    std::optional<Error> fault;
    const dorer::CoreReaderServices services(packs, &fault);
    dorer::FragmentReading fragment = dorer::read_report_fragment(raw_text, read, services);
    if (fault) return std::unexpected(std::move(*fault));
    if (!fragment.is_fragment()) return json::Value();
    json::Object shown{{"dorer_family", std::move(fragment.dorer_family)},
                       {"dorer_string", std::move(fragment.dorer_string)}};
    if (fragment.dorer_string_cut) shown.insert(std::string(dorer::kDorerStringCutKey), true);
    return json::Value(std::move(shown));
}

// A text of several reports is read as none of them: the parser's reading of one of them
// would be recognised, triaged and started from as the whole case, and a session saved from
// it would carry that phone's model.
bool holds_several_reports(const dorer::ParsedDorerLog& record) {
    return std::ranges::find(record.parse_warnings, dorer::kWarnReportsNotMerged) != record.parse_warnings.end();
}

ReadIntake read_as_none_of_several(ReadIntake read) {
    dorer::read_as_none_of_several(read.parsed);
    read.device_info = dorer::no_device_facts();
    return read;
}

Result<ReadIntake> read_intake_text(const Intake& intake, const recognition_db::PackSource& packs) {
    if (intake.source_type != SourceType::UserInterpretation) {
        // How many reports the text holds is judged as the analyse page's reading judges it
        // (a text that is not UTF-8 as that reading decodes it); one report shown more than
        // once is read in its one copy, and what stands around it not at all.
        std::string decoded;
        if (!text::is_valid_utf8(intake.raw_text)) decoded = text::decode_utf8_lossy(intake.raw_text);
        const std::string_view counted = decoded.empty() ? std::string_view(intake.raw_text) : std::string_view(decoded);
        const dorer::ReportCount count = VKR_TRY(dorer::count_reports(counted));
        const std::string_view counted_report =
            count.one_copy || count.extent ? count.report_text(counted) : std::string_view(intake.raw_text);
        // Whether a raw log is still needed is asked of the report the text holds, not of its
        // wrapping: a note line or a fence above a whole report leaves it whole, and the flow
        // may start from it.
        std::string_view raw_text = counted_report;
        // The text is read once; the fragment reading takes over what the parser read.
        dorer::ReportText read = dorer::read_report_text(raw_text, std::nullopt, count.report_begin());
        if (read.report.record.format == dorer::DorerLogFormat::Unsupported && count.report_begin() > 0) {
            // A JSON report is whole by its own values, wherever it starts; a text report's lines
            // from the middle of its panic text are still a fragment, read as the page reads it.
            const std::string_view from_its_start = raw_text.substr(std::min(count.report_begin(), raw_text.size()));
            dorer::ReportText whole = dorer::read_report_text(from_its_start, std::nullopt);
            const dorer::DorerLogFormat format = whole.report.record.format;
            if (format == dorer::DorerLogFormat::IpsTwoObject || format == dorer::DorerLogFormat::SingleJson) {
                raw_text = from_its_start;
                read = std::move(whole);
            }
        }
        if (count.several) {
            return read_as_none_of_several(
                ReadIntake{std::move(read.report.record), json::Value(), json::Value(), json::Value()});
        }
        json::Value fragment;
        if (read.report.record.format == dorer::DorerLogFormat::Unsupported && text::is_valid_utf8(raw_text)) {
            fragment = VKR_TRY(text_fragment_of(raw_text, read, packs));
        }
        return ReadIntake{std::move(read.report.record), std::move(read.report.device_info), json::Value(),
                          std::move(fragment)};
    }
    // Text read from screenshots holds the panic text it would hold pasted.
    const dorer::ReaderDorerText reader(packs);
    json::Value observation = VKR_TRY(ocr::ocr_dorer_observation(intake.raw_text, packs, &reader));
    const json::Value* parsed_member = observation.get("parsed");
    Result<dorer::ParsedDorerLog> parsed =
        dorer::parsed_dorer_log_from_json_value(parsed_member ? *parsed_member : json::Value());
    if (!parsed) return fail("OCR_PARSE_ERROR", parsed.error().code);
    const json::Value* device_info = observation.get("device_info");
    json::Value facts = device_info ? json::json_value_to_value(*device_info) : json::Value();
    ReadIntake read{std::move(*parsed), std::move(facts), std::move(observation), json::Value()};
    return holds_several_reports(read.parsed) ? read_as_none_of_several(std::move(read)) : std::move(read);
}

const json::String* text_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member ? member->if_string() : nullptr;
}

// The pack's raw facts of this very report on this model.
json::Array matching_raw_facts(const FastKnowledge& pack, const json::Value& artifact, const json::Value& device_info) {
    json::Array facts;
    const auto* sha256 = text_member(artifact, "sha256");
    const auto* model = text_member(device_info, "model_identifier");
    if (!sha256 || !model) return facts;
    for (const json::Value& fact : pack.raw_facts) {
        const auto* fact_sha256 = text_member(fact, "artifact_sha256");
        const auto* fact_model = text_member(fact, "model");
        if (fact_sha256 && fact_model && *fact_sha256 == *sha256 && *fact_model == *model) {
            facts.push_back(json::json_value_to_value(fact));
        }
    }
    return facts;
}

// Research claims about the same model; the raw reports themselves are raw facts, not
// references.
json::Array research_references(const FastKnowledge& pack, const json::Value& device_info) {
    json::Array references;
    const auto* model = text_member(device_info, "model_identifier");
    if (!model) return references;
    for (const ResearchRecord& record : pack.records) {
        if (!record.model || *record.model != *model) continue;
        if (record.kind == knowledge_loader::ResearchRecordKind::DorerSignatureExtraction) continue;
        references.emplace_back(json::Object{
            {"level", record.evidence_level},
            {"record_id", record.id},
            {"source_id", record.source_id},
            {"status", "RESEARCH_ONLY"},
        });
    }
    return references;
}

json::Value recognition_of(const recognition_db::PackSource& packs, const dorer::ParsedDorerLog& parsed,
                           const json::Value& device_info, const Intake& intake) {
    std::optional<std::string_view> revision;
    if (intake.revision) revision = *intake.revision;
    std::expected<json::Value, std::string> recognized =
        recognition_db::recognize_with_active_pack(packs, parsed.dorer_string, device_info, std::nullopt, revision);
    // Which check refused the pack is not the technician's concern here: one fixed stand-in.
    if (!recognized) return dorer::recognition_error_record("RECOGNITION_PACK_UNAVAILABLE");
    return std::move(*recognized);
}

json::Value snapshot_of(const FastKnowledge& pack, const json::Value& device_info, const Intake& intake) {
    json::Value stored_intake = intake_to_json_value(intake);
    // The report text is kept once, as the session's source text.
    stored_intake.as_object().insert("raw_text", json::Value(std::string()));
    return json::Object{
        {"approved_hardware_rules", json::Value::empty_array()},
        {"approved_mappings", json::Value::empty_array()},
        {"device_info", json::json_value_to_value(device_info)},
        {"evidence_taxonomy", json::json_array_from_strs(kEvidenceTaxonomy)},
        {"intake", std::move(stored_intake)},
        {"manifest_sha256", pack.manifest_sha256},
        {"pack_version", pack.pack_version},
        {"policy", kFastPolicy},
    };
}

Result<json::Value> smart_triage_of(const json::Object& preview, const Intake& intake) {
    const json::Value& device_info = *preview.find("device_info");
    json::Value watchdog;
    std::string_view label = kOcrLabel;
    if (intake.source_type == SourceType::RawDorerLog) {
        label = kRawTextLabel;
        const auto* dorer_string = text_member(*preview.find("parsed"), "dorer_string");
        std::optional<std::string_view> model;
        if (const auto* identifier = text_member(device_info, "model_identifier")) model = *identifier;
        watchdog = dorer::extract_watchdog_fields(dorer_string ? std::string_view(*dorer_string) : std::string_view(),
                                                  label, model, intake.raw_text);
    } else if (const json::Value* observed = preview.find("ocr_observation")->get("watchdog")) {
        watchdog = json::json_value_to_value(*observed);
    }
    return repair_triage::build_repair_triage(device_info, *preview.find("recognition"), watchdog, label);
}

}  // namespace

json::Value intake_to_json_value(const Intake& intake) { return json::to_json_value(intake); }

Result<json::Value> fast_intake(const FastKnowledge& pack, const Intake& intake,
                                const recognition_db::PackSource& recognition_packs) {
    VKR_TRY(diagnostic::check_fast_intake(intake));
    ReadIntake read = VKR_TRY(read_intake_text(intake, recognition_packs));

    json::Value observation;
    if (!intake.raw_text.empty()) {
        observation = recognition_db::artifact_record_to_json_value(
            VKR_TRY(knowledge::legacy_analyze_log(kAnalysisFilename, intake.raw_text)));
    }

    const ReadReport report{intake, read.parsed, read.device_info};
    json::Array missing = missing_codes(report);
    const auto* model_identifier = report.model_identifier();
    const std::string model = model_identifier ? model_identifier->str() : std::string("UNKNOWN");
    const SymptomPlan& plan = plan_of(intake.symptom);
    json::Value next_test;
    if (intake.source_type == SourceType::RawDorerLog && missing.empty()) next_test = plan.tests[0].first;
    const bool ready = missing.empty();

    json::Object knowledge{
        {"inventory", json::json_value_to_value(pack.summary)},
        {"raw_facts", matching_raw_facts(pack, observation, read.device_info)},
        {"research_references", research_references(pack, read.device_info)},
        {"similar_research", find_similar_research(pack, read.device_info, read.parsed.dorer_string)},
    };
    json::Value snapshot = snapshot_of(pack, read.device_info, intake);
    json::Value recognition = recognition_of(recognition_packs, read.parsed, read.device_info, intake);

    // Put in member by member: an object built from a list of members copies each of them,
    // and the reading's text, the analysis and the recognition each carry the report's
    // text (three more copies of a 2 MiB paste held at once).
    json::Object preview;
    preview.reserve(16);
    preview.insert("device_info", json::json_value_to_value(read.device_info));
    preview.insert("parsed", dorer::parsed_dorer_log_to_json_value(read.parsed));
    preview.insert("ocr_observation", std::move(read.ocr_observation));
    preview.insert("recognition", std::move(recognition));
    preview.insert("observation", std::move(observation));
    preview.insert("knowledge", std::move(knowledge));
    preview.insert("hypotheses", fast_observation_policy(plan.seeds, intake));
    preview.insert("missing", std::move(missing));
    preview.insert("next_test", std::move(next_test));
    preview.insert("state", ready ? "READY_FOR_OBSERVATION" : "INSUFFICIENT_EVIDENCE");
    preview.insert("stage", "EXTERNAL_FAULT_ISOLATION");
    preview.insert("model", model);
    preview.insert("persisted", false);
    preview.insert("l3_authorized", false);
    preview.insert("l4_authorized", false);
    // Present only for a cut or irregular report, so that every other preview is unchanged.
    if (!read.text_fragment.is_null()) preview.insert("text_fragment", std::move(read.text_fragment));
    json::Value triage = VKR_TRY(smart_triage_of(preview, intake));
    snapshot.as_object().insert("triage_reference", json::json_value_to_value(triage));
    preview.insert("snapshot", std::move(snapshot));
    preview.insert("smart_triage", std::move(triage));
    return json::Value(std::move(preview));
}

diagnostic::Start build_fast_start_request(const json::Value& preview, const Intake& intake) {
    const auto* model_text = text_member(preview, "model");
    const std::string model = model_text ? model_text->str() : std::string("UNKNOWN");
    const SymptomPlan& plan = plan_of(intake.symptom);

    std::vector<diagnostic::TestHypothesisPair> pairs;
    for (std::size_t i = 0; i < plan.test_count; ++i) {
        pairs.emplace_back(std::string(plan.tests[i].first), std::string(plan.tests[i].second));
    }
    diagnostic::Start start;
    diagnostic::fast_scope_policy_record(std::move(pairs), model, start.definitions);

    static const json::Value kNone;
    const json::Value* hypotheses = preview.get("hypotheses");
    start.hypotheses = fast_evidence_references(hypotheses ? *hypotheses : kNone);

    const json::Value* snapshot = preview.get("snapshot");
    start.knowledge_snapshot = snapshot ? json::json_value_to_value(*snapshot) : json::Value();
    start.knowledge_snapshot_id = text::sha256_hex(diagnostic::journal_value_to_json_text(start.knowledge_snapshot));

    start.device = diagnostic::Device{.model = model,
                                      .board_revision = std::string(diagnostic::kNoBoardScopeRevision),
                                      .boardview_available = false,
                                      .net_mapping_version = std::nullopt,
                                      .mapping_review_ref = std::nullopt};
    start.source_type = intake.source_type;
    start.source_text = intake.raw_text;
    return start;
}

}  // namespace vkr::fast
