/*
 * Decides the model identifier, iOS version and iOS build from the sets of values the passes read,
 * then brings the rest of the observation into line with them. Control runs strictly forward:
 * fields and conflicts, names and parsed copies, recognition, then group, missing fields and
 * readability, each step reading what earlier ones wrote into the same JSON object. The
 * observation must come in as a complete text observation, since its members are used as objects
 * without a check.
 */
#include "ocr_observation/pass_decisions.h"

#include <array>
#include <utility>

#include "device_info/device_catalog.h"
#include "json/value_ops.h"
#include "ocr_observation/ambiguity.h"
#include "ocr_observation/observation_cache.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/text_observation.h"
#include "recognition_db/pack_in_force.h"
#include "recognition_db/recognition_pack.h"
#include "report_pipeline/report_pipeline.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::ocr {
namespace {

struct DecidedField {
    std::string_view field;         // key in the device facts
    std::string_view state_key;     // key in `field_states`
    std::string_view observed_key;  // key in `observed_values`
};
// The order here is also the order in which conflicts are recorded.
constexpr std::array<DecidedField, 3> kDecidedFields{{
    {"model_identifier", "MODEL", "model_identifiers"},
    {"ios_version", "IOS", "ios_versions"},
    {"ios_build", "BUILD", "ios_builds"},
}};

// Counts the identifiers that the catalog has a device name for. The model rule applies only when
// this is exactly 1.
std::size_t catalog_known_count(const std::set<std::string>& identifiers) {
    std::size_t known = 0;
    for (const std::string& identifier : identifiers) known += dorer::device_name_for_identifier(identifier) ? 1 : 0;
    return known;
}

// The tests run from worst to best, and an empty panic text outranks everything else. A group of
// CONFLICT needs no test of its own, because conflicts have already led to PARTIAL.
std::string_view readability_of(std::string_view panic, bool has_conflicts, const json::Array& missing,
                                const json::Value* ambiguous, const json::Value* group) {
    if (panic.empty()) return "UNREADABLE";
    if (has_conflicts || !missing.empty()) return "PARTIAL";
    // A list that is absent or not an array counts as ambiguity, so READABLE needs an array that
    // is present and empty.
    if (!ambiguous || !ambiguous->is_array() || !ambiguous->as_array().empty()) return "PARTIAL";
    const auto* group_text = group ? group->if_string() : nullptr;
    if (group_text && (*group_text == recognition_db::kFamilyOther || *group_text == recognition_db::kFamilyInsufficient)) {
        return "PARTIAL";
    }
    return "READABLE";
}

}  // namespace

// The observation is changed in place. If the triage fails, its fields are already decided while
// recognition, group and missing are still the old ones, so a caller should pass the error on and
// drop the observation.
Status summarize_pass_fields(json::Value& observation, const std::optional<json::Value>& reconciliation,
                             const PassFieldValues& pass_field_values, const std::set<std::string>& sensor_signatures,
                             std::string_view text, const recognition_db::PackSource& packs) {
    json::Object& o = observation.as_object();
    json::Object& device_info = o["device_info"].as_object();
    json::Object& field_states = o["field_states"].as_object();

    // Gives the reference below something lasting to bind to when no pass read the field.
    static const std::set<std::string> kNoValues;
    json::Array conflicts;
    for (const DecidedField& decided : kDecidedFields) {
        auto found = pass_field_values.find(decided.field);
        const std::set<std::string>& values = found == pass_field_values.end() ? kNoValues : found->second;
        // For iPhone14,2 and iPhone99,9 only the first is in the catalog, so it is selected. With
        // iPhone14,2 and iPhone14,3 both are known, the count is 2 and the case falls through to
        // the conflict branch, as it does when none is known.
        if (decided.field == "model_identifier" && values.size() >= 2 && catalog_known_count(values) == 1) {
            // Can be dereferenced because exactly one identifier was just found in the catalog.
            const std::string selected = *first_catalog_known_identifier(values);
            device_info.insert("model_identifier", selected);
            field_states.insert("MODEL", "CATALOG_RESOLVED_OCR_UNVERIFIED");
            device_info.insert("model_reconciliation",
                               json::Object{{"observed", json::json_array_from_string_set(values)},
                                            {"rule", kModelCatalogRule},
                                            {"selected", selected},
                                            {"status", kCatalogResolvedConflict},
                                            {"verified", false}});
        } else if (decided.field == "ios_version" && reconciliation) {
            // A reconciliation settles the version even when the passes read several, so this
            // branch records no conflict. If it selected nothing, the field becomes null.
            device_info.insert("ios_version", member_or_null(*reconciliation, "selected"));
            field_states.insert("IOS", "SOURCE_FIELDS_CORROBORATED_OCR_UNVERIFIED");
        } else if (values.size() >= 2) {
            // Passes that disagree also clear a value the report text had given.
            device_info.insert(std::string(decided.field), json::Value());
            field_states.insert(std::string(decided.state_key), "AMBIGUOUS");
            conflicts.emplace_back(
                json::Object{{"field", decided.field}, {"values", json::json_array_from_string_set(values)}});
        } else if (values.size() == 1 && is_null_or_absent(device_info.find(decided.field))) {
            // A single pass value only fills a gap. If the text gave 17.4 and a pass 17.5, no
            // branch runs and the text keeps its value and state.
            device_info.insert(std::string(decided.field), *values.begin());
            field_states.insert(std::string(decided.state_key), "EXTRACTED_UNVERIFIED_FROM_RETAINED_PASS");
        }
        // Written whichever branch ran, so unused readings stay visible and a field nobody read
        // gets an empty array.
        device_info["observed_values"].as_object().insert(std::string(decided.observed_key),
                                                          json::json_array_from_string_set(values));
    }
    // Both flags are taken here because the conflict list is moved away just below.
    const bool has_conflicts = !conflicts.empty();
    const bool model_conflict = any_model_identifier_field(conflicts);
    device_info.insert("conflicts", json::Value(std::move(conflicts)));

    const json::Value* model = device_info.find("model_identifier");
    // A candidate is dropped once the model is decided or disputed; otherwise the one from the
    // text stays.
    if (!is_null_or_absent(model) || model_conflict) device_info.insert("model_candidate", json::Value());
    const auto* model_text = model ? model->if_string() : nullptr;
    const std::optional<std::string_view> name =
        model_text ? dorer::device_name_for_identifier(*model_text) : std::nullopt;
    device_info.insert("commercial_model_name", name ? json::Value(*name) : json::Value());

    json::Object& parsed = o["parsed"].as_object();
    // These are copies of the decided facts, so they must be written after the loop above.
    parsed.insert("device_identifier", member_or_null(o["device_info"], "model_identifier"));
    parsed.insert("device_model", json::Value());
    parsed.insert("os_version", member_or_null(o["device_info"], "ios_version"));

    const auto* panic_text = string_member(o["parsed"], "dorer_string");
    // A missing panic string becomes empty, which later selects the reset text and gives
    // UNREADABLE.
    const std::string panic = panic_text ? panic_text->str() : std::string();

    // Every key written from here on already exists in a text observation, so the members
    // referred to stay where they are.
    json::Value& watchdog = o["watchdog"];
    // The set holds distinct signatures, so any number of agreeing passes gives size 1 and nothing
    // is flagged.
    if (sensor_signatures.size() >= 2) {
        json::Object& watchdog_object = watchdog.as_object();
        watchdog_object.insert("sensor_pass_disagreement", true);
        watchdog_object.insert("sensor_pass_observations", json::json_array_from_string_set(sensor_signatures));
        // The warning is added only to an existing list; none is created for it.
        if (json::Value* warnings = watchdog_object.find("warnings"); warnings && warnings->is_array()) {
            warnings->as_array().emplace_back(kMicPassDisagreementWarning);
        }
    }
    // The watchdog fields of the text observation stand, with the disagreement of the
    // passes added; recognition and triage see the decided device facts.
    const Result<recognition_db::RecognitionPackHandle> pack = recognition_db::active_recognition_pack(packs);
    // The whole text is offered as reset text only when there is no panic text. Device facts and
    // watchdog are handed over by pointer, so their changes have to be finished before this call.
    dorer::PanicFindings found = VKR_TRY(dorer::recognize_and_triage(
        {.panic_text = panic,
         .reset_text = panic.empty() ? std::optional<std::string_view>(text) : std::nullopt,
         .input_text = text,
         .device_info = &o["device_info"],
         .source_label = dorer::kSourceOcr,
         .watchdog = &watchdog},
        dorer::CorePipelineServices(pack)));
    o.insert("recognition", std::move(found.recognition));

    // Read from the new recognition stored just above. On a conflict the group says so, while the
    // observed group still names the family.
    json::Value observed_group = member_or_null(o["recognition"], "primary_family");
    o.insert("group", has_conflicts ? json::Value("CONFLICT") : observed_group);
    o.insert("observed_group", std::move(observed_group));
    // Set on a conflict but never reset, so an AMBIGUOUS verdict from the text outlives a conflict
    // list that the passes left empty.
    if (has_conflicts) o.insert("completeness", "AMBIGUOUS");

    // The old list is read before it is replaced: the preamble entry cannot be worked out from the
    // device facts and has to be carried over.
    const json::Value* previous_missing = o.find("missing");
    const bool preamble_missing =
        previous_missing && previous_missing->is_array() && contains_dorer_preamble(previous_missing->as_array());
    json::Array missing;
    const json::Value& info = o["device_info"];
    if (is_null_or_absent(info.get("model_identifier"))) missing.emplace_back("MODEL");
    if (is_null_or_absent(info.get("ios_version"))) missing.emplace_back("IOS");
    if (is_null_or_absent(info.get("ios_build"))) missing.emplace_back("BUILD");
    if (preamble_missing) missing.emplace_back(kMissingDorerPreamble);

    // Needs the new group, and must run before the missing list is moved into the observation.
    const std::string_view readability =
        readability_of(panic, has_conflicts, missing, o.find("ambiguous_fields"), o.find("group"));
    o.insert("missing", json::Value(std::move(missing)));
    o.insert("readability", readability);

    o.insert("smart_triage", std::move(found.triage));
    // Last: a new key may move the members that the references above point into.
    if (reconciliation) o.insert("metadata_resolution", *reconciliation);
    return ok();
}

}  // namespace vkr::ocr
