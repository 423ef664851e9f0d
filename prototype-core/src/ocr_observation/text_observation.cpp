#include "ocr_observation/text_observation.h"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "device_info/device_catalog.h"
#include "device_info/device_info.h"
#include "device_info/several_reports.h"
#include "diagnostic/diagnostic_enums.h"
#include "dorer_core/parsed_log_json.h"
#include "dorer_core/wrapped_json_view.h"
#include "json/value_ops.h"
#include "json/writer.h"
#include "ocr_observation/ambiguity.h"
#include "ocr_observation/excerpt.h"
#include "ocr_observation/field_observation.h"
#include "ocr_observation/literal_metadata.h"
#include "ocr_observation/metadata_fields.h"
#include "ocr_observation/model_candidates.h"
#include "ocr_observation/observation_json.h"
#include "recognition_db/pack_in_force.h"
#include "recognition_db/recognition_pack.h"
#include "recognition_db/sensor_array_semantics.h"
#include "recognition_db/signature_matching.h"
#include "record_lists/ocr_lists.h"
#include "text/key_place.h"
#include "text/utf8.h"
#include "report_pipeline/report_pipeline.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::ocr {
namespace {

// Runs of white space that stand beside optional quotes and separators are possessive
// (\s*+): what follows them can never be white space, so the matches are the same, but a
// long blank run no longer makes each failed attempt try every way of splitting it (cubic
// for the model label, quadratic for the others, then a match-limit failure).
// The model label's match starts at the label, not at a quote before it: only the value's
// span is read, and it is the same, while a JSON text's every quote no longer starts an
// attempt (most of what the label cost in a report of quoted keys).
// A key's quotes may come back curled from a screenshot, as the paste's reading takes them.
// A document wraps the report's quotes in its own way, and the photo of it shows them so: a
// web page writes each as "&quot;", a string of a ticket or a record escapes each with a
// backslash, and OCR reads that escaped quote before a value as a V ("product" : ViPhone16,1").
// The product field is read through all of them, as it is on the report's own screen.
// A pattern and, for a label a person's sentence also writes, where its match must stand.
struct FieldPattern {
    std::string_view pattern;
    MatchPlace keep = nullptr;
};

constexpr std::array<FieldPattern, 2> kModelPatterns{{
    {R"((?im)(?:(?:product|model|model_identifier|modelCode)\s*+(?:\\?["'\x{201C}\x{201D}\x{2018}\x{2019}]|&quot;)?\s*+[:.;]?\s*+(?:\\?["'\x{201C}\x{201D}\x{2018}\x{2019}]|&quot;|V(?=iPhone))?\s*+|(?:Product|Model Identifier):\s*+)(iPhone[0-9]+[ \t\r\n]*,[ \t\r\n]*[0-9]+))"},
    {R"((?im)^[ \t]*["']product[ \t]*["'][ \t:.;]{0,5}•[ \t•:.;]{0,5}["'](iPhone[0-9]+,[0-9]+)["'])"},
}};

// The label's words from `at`: letters and the blanks between them ("OS version", "Build
// Number", "iOS Version").
size_t label_end(std::string_view text, size_t at) {
    size_t end = at;
    for (size_t i = at; i < text.size(); ++i) {
        const char c = text[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            end = i + 1;
        } else if (c != ' ' && c != '\t') {
            break;
        }
    }
    return end;
}
// A build label is read where a report writes one ("build: 22B83" in a person's sentence is
// a note).
bool build_label_stands(std::string_view text, text::ByteSpan match) {
    return text::stands_as_key(text, match.begin, label_end(text, match.begin));
}
// "iPhone OS" before a version is the report's own value wherever it stands; "iOS" is read
// where a report or a settings screen writes it ("lên iOS 18.1" in a sentence is a note).
bool version_label_stands(std::string_view text, text::ByteSpan match) {
    return !text::starts_with_ascii_ci(text.substr(match.begin), "ios") ||
           text::stands_as_key(text, match.begin, label_end(text, match.begin));
}

constexpr std::array<FieldPattern, 2> kIosVersionPatterns{{
    {R"((?i)(?:iPhone\s+OS|iOS(?:\s+Version)?)\s*+[:"']?\s*+([0-9]{1,2}(?:[ \t]*\.[ \t]*[0-9]{1,2}){1,2}))",
     version_label_stands},
    {R"((?i)["']?(?:os_version|ios_version)["']?\s*:\s*["']?OS\s+([0-9]{1,2}(?:[ \t]*\.[ \t]*[0-9]{1,2}){1,2}))"},
}};
constexpr std::array<FieldPattern, 3> kIosBuildPatterns{{
    {R"((?i)(?:OS\s+version|OS\s+Build|Build(?:\s+Number)?)\s*+["']?\s*+:\s*+["']?\s*+([0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?)\b)",
     build_label_stands},
    {R"((?:iPhone\s+OS|iOS|["\']?os_version["\']?\s*:\s*["\']?OS)\s+[0-9.]+\s*\(([0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?)\))"},
    {R"((?im)^\s*["']?build\s*+["']?\s*+[:;.]\s*[^\r\n]{0,80}?\(([0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?)\))"},
}};

template <std::size_t N>
Result<std::set<std::string>> observe_field(const text::Subject& subject, const std::array<FieldPattern, N>& patterns,
                                            std::string_view field, FieldEvidence& evidence) {
    std::set<std::string> values;
    for (const FieldPattern& pattern : patterns) {
        values.merge(VKR_TRY(ocr_field_observation(subject, pattern.pattern, field, evidence, pattern.keep)));
    }
    return values;
}

json::Value single_or_null(const std::set<std::string>& values) {
    return values.size() == 1 ? json::Value(*values.begin()) : json::Value();
}

bool catalog_knows(std::string_view identifier) { return dorer::device_name_for_identifier(identifier).has_value(); }

// Two or more identifiers of which the catalog knows exactly one: that one is taken, and
// the record says which were seen.
json::Value reconcile_models(std::set<std::string>& models) {
    if (models.size() < 2) return json::Value();
    const std::vector<std::string> known = records::collect_catalog_known_identifiers(models, catalog_knows);
    if (known.size() != 1) return json::Value();
    json::Object record;
    dorer::insert_listed_device_values(record, "observed", models);
    record.insert("rule", json::Value(kModelCatalogRule));
    record.insert("selected", json::Value(known.front()));
    record.insert("status", json::Value(kCatalogResolvedConflict));
    record.insert("verified", false);
    models = {known.front()};
    return json::Value(std::move(record));
}

json::Value model_candidate_record(GlyphModelReading reading) {
    return json::Object{{"evidence", std::move(reading.observation)},
                        {"rule", kModelGlyphCatalogRule},
                        {"status", "OCR_RECONCILED_SINGLE_READING"},
                        {"value", std::move(reading.identifier)},
                        {"verified", false}};
}

void add_conflict(json::Array& conflicts, std::string_view field, const std::set<std::string>& values) {
    if (values.size() < 2) return;
    json::Object conflict;
    conflict.insert("field", json::Value(field));
    dorer::insert_listed_device_values(conflict, "values", values);
    conflicts.emplace_back(std::move(conflict));
}

json::Value observed_values(const std::set<std::string>& builds, const std::set<std::string>& versions,
                            const std::set<std::string>& models) {
    json::Object observed;
    dorer::insert_listed_device_values(observed, "ios_builds", builds);
    dorer::insert_listed_device_values(observed, "ios_versions", versions);
    dorer::insert_listed_device_values(observed, "model_identifiers", models);
    return json::Value(std::move(observed));
}

// The literal header object as compact JSON text, keys in byte order, written from its parts:
// the excerpt may be most of a 2 MiB text, and a header value holding a copy of it, then
// written out by doubling, cost several more copies for as long as the observation ran.
std::string literal_header_text(const json::Value& metadata, const std::set<std::string>& builds,
                                std::string_view excerpt, const std::set<std::string>& versions,
                                const std::set<std::string>& models) {
    std::string text;
    text.reserve(json::json_written_string_size(excerpt) + 4096);
    text.push_back('{');
    json::json_write_map_entry(text, true, "bug_type", *metadata.get("bug_type"));
    json::json_write_map_entry(text, false, "build", single_or_null(builds));
    text.append(",\"dorerString\":");
    json::json_write_string(text, excerpt);
    json::json_write_map_entry(text, false, "incident_id", *metadata.get("incident_id"));
    json::json_write_map_entry(text, false, "os_version", single_or_null(versions));
    json::json_write_map_entry(text, false, "product", single_or_null(models));
    json::json_write_map_entry(text, false, "timestamp", *metadata.get("timestamp"));
    text.push_back('}');
    return text;
}

// The text with every glyph before `begin` a blank (its line breaks kept), so that a reading of
// it finds nothing there and its offsets stay those of the text.
std::string blanked_before(std::string_view text, std::size_t begin) {
    std::string blanked(text);
    for (std::size_t at = 0; at < begin; ++at) {
        if (blanked[at] != '\n') blanked[at] = ' ';
    }
    return blanked;
}

json::Value excerpt_entry(text::ByteSpan span, std::string_view excerpt) {
    json::Object entry;
    entry.insert("confidence", json::Value(kUnknownConfidence));
    entry.insert("end_byte", span.end);
    entry.insert("field", "dorer_excerpt");
    entry.insert("level", json::Value(kObservationLevel));
    entry.insert("start_byte", span.begin);
    entry.insert("value", json::Value(excerpt));
    return json::Value(std::move(entry));
}

}  // namespace

json::Value recognition_fallback_record(std::string_view pack_error) {
    return json::Object{{"blocked", json::Value::empty_array()}, {"error", pack_error},
                        {"hardware_hypotheses", json::Value::empty_array()}, {"hardware_mappings", 0u},
                        {"matches", json::Value::empty_array()}, {"primary_family", recognition_db::kFamilyInsufficient}};
}

namespace {

// The metadata fields and their evidence as the literal metadata observations of the same
// text recorded them; none when the record is not one.
std::optional<json::Value> metadata_from_record(const json::Value& record, FieldEvidence& evidence) {
    const json::Value* fields = record.get("fields");
    const json::Value* spans = record.get("evidence_spans");
    if (fields == nullptr || !fields->is_object() || spans == nullptr || !spans->is_array()) return std::nullopt;
    json::Object metadata{{"status", "LITERAL_UNVERIFIED_NOT_IOS_INFERENCE"}};
    for (std::string_view key : {"bug_type", "incident_id", "kernel_version", "timestamp"}) {
        const json::Value* value = fields->get(key);
        metadata.insert(std::string(key), value != nullptr ? *value : json::Value());
    }
    const json::Value* limit = record.get("evidence_spans_limit_reached");
    evidence.append_observed(spans->as_array(), limit != nullptr && limit->get_bool().value_or(false));
    return json::Value(std::move(metadata));
}

Result<json::Value> observe_text(std::string_view text, const recognition_db::PackSource& packs,
                                 const json::Value* literal_metadata,
                                 const dorer::WatchdogTextContext* watchdog_context,
                                 const DorerTextFallback* fallback, std::size_t report_begin);

}  // namespace

Result<json::Value> ocr_dorer_observation(std::string_view text, const recognition_db::PackSource& packs,
                                          const DorerTextFallback* fallback) {
    return observe_text(text, packs, nullptr, nullptr, fallback, 0);
}

// The reader's fragment reading asks for this one, and reads the panic text from the text
// itself when the observation finds none: it takes no fallback.
Result<json::Value> ocr_dorer_observation(std::string_view text, const recognition_db::PackSource& packs,
                                          const json::Value* literal_metadata,
                                          const dorer::WatchdogTextContext& watchdog_context,
                                          std::size_t report_begin) {
    return observe_text(text, packs, literal_metadata, &watchdog_context, nullptr, report_begin);
}

namespace {

Result<json::Value> observe_text(std::string_view text, const recognition_db::PackSource& packs,
                                 const json::Value* literal_metadata,
                                 const dorer::WatchdogTextContext* watchdog_context,
                                 const DorerTextFallback* fallback, std::size_t report_begin) {
    VKR_TRY(text::Subject::from(text));
    // A screenshot of two reports (a forum post, a customer's message) shows two panic texts:
    // the first alone would be judged as the whole case, and their lines read together would
    // make one panic of both. One report shown twice (screenshots that overlap) is observed
    // once, and what stands below it (an iOS version typed under the report) not at all.
    dorer::ReportCount count;
    if (fallback != nullptr) {
        count = VKR_TRY(fallback->count_reports(text));
        text = count.report_text(text);
        report_begin = count.report_begin();
    }
    const bool several_reports = count.several;
    const text::Subject subject = VKR_TRY(text::Subject::from(text));
    FieldEvidence evidence;

    // Above the report the lines are the document's (a note, a heading): the phone is read from
    // the report alone, every offset still one of the text.
    std::string report_lines;
    if (report_begin > 0 && report_begin <= text.size()) {
        report_lines = blanked_before(text, report_begin);
    }
    const text::Subject phone_subject = report_lines.empty() ? subject : VKR_TRY(text::Subject::from(report_lines));
    std::set<std::string> models = VKR_TRY(observe_field(phone_subject, kModelPatterns, "model_identifier", evidence));
    json::Value model_reconciliation = reconcile_models(models);
    json::Value model_candidate;
    if (models.empty()) {
        if (std::optional<GlyphModelReading> reading = VKR_TRY(model_identifier_glyph_observation(phone_subject, &subject))) {
            model_candidate = model_candidate_record(std::move(*reading));
        }
    }
    std::set<std::string> versions =
        VKR_TRY(observe_field(phone_subject, kIosVersionPatterns, "ios_version", evidence));
    std::set<std::string> builds = VKR_TRY(observe_field(phone_subject, kIosBuildPatterns, "ios_build", evidence));
    std::optional<json::Value> recorded_metadata;
    if (literal_metadata != nullptr) recorded_metadata = metadata_from_record(*literal_metadata, evidence);
    json::Value metadata;
    if (recorded_metadata) {
        metadata = std::move(*recorded_metadata);
    } else {
        const MetadataFieldSets metadata_sets = VKR_TRY(observe_metadata_fields(subject, evidence));
        metadata = json::Object{{"bug_type", single_or_null(metadata_sets.bug_type)},
                                {"incident_id", single_or_null(metadata_sets.incident_id)},
                                {"kernel_version", single_or_null(metadata_sets.kernel_version)},
                                {"status", "LITERAL_UNVERIFIED_NOT_IOS_INFERENCE"},
                                {"timestamp", single_or_null(metadata_sets.timestamp)}};
    }

    if (several_reports) {
        // Every value read is one of the reports': none is kept, nor where it stands.
        models.clear();
        versions.clear();
        builds.clear();
        model_reconciliation = json::Value();
        model_candidate = json::Value();
        forget_identity_fields(metadata.as_object());
        evidence.drop(identifies_a_report);
    }

    const Result<recognition_db::RecognitionPackHandle> pack = recognition_db::active_recognition_pack(packs);
    const recognition_db::RecognitionPack* pack_in_force = pack ? pack->get() : nullptr;

    const ExcerptSelection selection = VKR_TRY(select_dorer_excerpt(subject, pack_in_force));
    std::string_view excerpt;
    DorerTextFallback::Reading read_by_reader;  // the fallback's reading, when the excerpt is that
    // A report shown as its JSON with its strings wrapped reads as that JSON, as the reader
    // reads it, even where a panic header stands in it: the header's excerpt would hold the
    // screen's wraps and run on past its member.
    std::optional<DorerTextFallback::Reading> read;
    if (!several_reports && fallback != nullptr && (!selection.span || dorer::join_wrapped_json_view(text))) {
        read = VKR_TRY(fallback->dorer_text(text));
        // A whole report keeps its excerpt: only a view's reading stands for it.
        if (read && selection.span && !read->fragment) read.reset();
    }
    if (several_reports) {
        // Nothing of either report is read.
    } else if (read) {
        read_by_reader = std::move(*read);
        excerpt = read_by_reader.dorer_string;
    } else if (selection.span) {
        excerpt = text.substr(selection.span->begin, selection.span->size());
        // One excerpt per text: it always has room.
        if (evidence.admits("dorer_excerpt")) evidence.push_back(excerpt_entry(*selection.span, excerpt));
    }

    // The report pipeline reads what the text literally gave, as one small header object.
    dorer::ReadReport report =
        dorer::read_report(literal_header_text(metadata, builds, excerpt, versions, models), std::nullopt);
    if (several_reports) dorer::read_as_none_of_several(report.record);
    json::Value& device_info = report.device_info;

    json::Array conflicts;
    add_conflict(conflicts, "model_identifier", models);
    add_conflict(conflicts, "ios_version", versions);
    add_conflict(conflicts, "ios_build", builds);
    const bool has_conflicts = !conflicts.empty();
    json::Object& info = device_info.as_object();
    info.insert("conflicts", json::Value(std::move(conflicts)));
    info.insert("observed_values", observed_values(builds, versions, models));
    info.insert("model_reconciliation", std::move(model_reconciliation));
    info.insert("model_candidate", std::move(model_candidate));

    dorer::PanicFindings found = VKR_TRY(dorer::recognize_and_triage(
        {.panic_text = excerpt,
         .reset_text = excerpt.empty() && !several_reports ? std::optional<std::string_view>(text) : std::nullopt,
         .input_text = text,
         .device_info = &device_info,
         .source_label = dorer::kSourceOcr,
         .watchdog_context = watchdog_context,
         .fragment_reading = read_by_reader.fragment,
         .recognition_unavailable = recognition_fallback_record},
        dorer::CorePipelineServices(pack)));
    json::Value& recognition = found.recognition;

    const auto* family = string_member(recognition, "primary_family");
    const std::string primary_family = family ? family->str() : std::string(recognition_db::kFamilyInsufficient);

    const text::Subject excerpt_subject = VKR_TRY(text::Subject::from(excerpt));
    json::Array missing = missing_fields(device_info, selection.has_preamble);
    records::CappedArray ambiguous = VKR_TRY(scan_ambiguous_fields(subject, excerpt_subject));
    json::Object states = field_states({models.size(), versions.size(), builds.size()}, ambiguous.entries());
    const TextQuality quality =
        judge_text_quality(has_conflicts, excerpt.empty(), missing, ambiguous.entries(), primary_family);

    std::size_t preamble_end = excerpt.size();
    if (const json::Value* end = recognition.get("preamble_end_byte"); end && end->is_unsigned()) {
        preamble_end = static_cast<std::size_t>(std::min<std::uint64_t>(end->unsigned_value(), excerpt.size()));
    }

    json::Object observation;
    observation.reserve(27);
    records::insert_capped(observation, "ambiguous_fields", std::move(ambiguous));
    observation.insert("completeness", quality.completeness);
    observation.insert("confidence", kUnknownConfidence);
    observation.insert("dcv", json::to_json_value(diagnostic::Dcv::Insufficient));
    observation.insert("device_info", std::move(device_info));
    observation.insert("evidence_level", kObservationLevel);
    std::move(evidence).insert_into(observation, "evidence_spans");
    observation.insert("field_states", json::Value(std::move(states)));
    observation.insert("group", has_conflicts ? std::string("CONFLICT") : primary_family);
    observation.insert("hardware_mapping", false);
    observation.insert("l3_authorized", false);
    observation.insert("l4_authorized", false);
    observation.insert("metadata", std::move(metadata));
    observation.insert("missing", json::Value(std::move(missing)));
    recognition_db::insert_numeric_observations(observation, excerpt.substr(0, preamble_end));
    observation.insert("observed_group", primary_family);
    observation.insert("official_rule", false);
    observation.insert("original_text_preserved", true);
    observation.insert("parsed", dorer::parsed_dorer_log_to_json_value(report.record));
    observation.insert("physical_cause_confirmed", false);
    observation.insert("preamble_selection", selection.preamble_selection);
    observation.insert("readability", quality.readability);
    observation.insert("recognition", std::move(recognition));
    observation.insert("review_required", true);
    observation.insert("smart_triage", std::move(found.triage));
    observation.insert("source_type", json::to_json_value(diagnostic::SourceType::UserInterpretation));
    observation.insert("watchdog", std::move(found.watchdog));
    return json::Value(std::move(observation));
}

}  // namespace

}  // namespace vkr::ocr
