/*
 * Picks the repair candidates that fit one report and writes each as a JSON reference.
 * match_candidates leads: a conflict hold ends the search with an empty list, then a candidate
 * must name the report's exact model, and its kind decides whether its trigger is compared with
 * the SMC values or with the missing sensors. Those that fit come out in catalog order through
 * candidate_reference.
 */
#include <charconv>

#include "repair_triage/triage_builder.h"
#include "repair_triage/triage_lists.h"
#include "repair_triage/triage_values.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::repair_triage {
namespace {

using json::Value;

// An unsigned decimal below 2^64, with at most one leading "+" and leading zeros allowed.
std::optional<std::uint64_t> decimal_trigger(std::string_view trigger) {
    // One sign is taken off because from_chars accepts no "+": "+64" is read as 64, while "++64"
    // keeps a sign and is refused.
    if (trigger.starts_with('+')) trigger.remove_prefix(1);
    if (trigger.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(trigger.data(), trigger.data() + trigger.size(), value, 10);
    // from_chars stops at the first non-digit without an error, so "64x" yields 64 with `end`
    // short of the text, and the second test refuses it. A value of 2^64 or more sets `error`.
    if (error != std::errc() || end != trigger.data() + trigger.size()) return std::nullopt;
    return value;
}

// No bits are tested: the trigger's number must itself be among the report's S values, so "64"
// fits when 64 is there but not when 65 stands alone. Either doubt about the SMC numbers rules the
// candidate out.
bool smc_mask_applies(const Candidate& candidate, const TriageFacts& facts, const Value& recognition) {
    if (!is_text(recognition.get("primary_family"), "SMC")) return false;
    if (facts.smc_numeric_uncertainty || facts.composite_smc_value) return false;
    const std::optional<std::uint64_t> value = decimal_trigger(candidate.trigger);
    return value && facts.smc_s_values.contains(*value);
}

bool missing_sensor_applies(const Candidate& candidate, const Value& watchdog) {
    if (!is_text(watchdog.get("dorer_family"), dorer::kUserspaceWatchdogFamily)) return false;
    const std::optional<std::string_view> service = as_text(watchdog.get("watchdog_service"));
    // The service may be written with or without its "com.apple." prefix, in any ASCII case.
    if (!service || !(ascii_eq_ignore_case(*service, "com.apple.thermalmonitord") ||
                      ascii_eq_ignore_case(*service, "thermalmonitord"))) {
        return false;
    }
    const json::Array* sensors = as_list(watchdog.get("missing_sensors"));
    return sensors && text_in_json_list(candidate.trigger, *sensors);
}

Value candidate_reference(const Catalog& catalog, const Candidate& candidate) {
    json::Array sources;
    for (Value& source : collect_triage_values(catalog.sources, candidate)) sources.push_back(std::move(source));
    json::Object title;
    title.insert("en", candidate.title_en);
    title.insert("vi", candidate.title_vi);
    json::Array limitations;
    for (const std::string& limitation : candidate.limitations) limitations.push_back(Value(limitation));

    json::Object reference;
    // The empty checks and the zero counts are constants, not read from the candidate. They agree
    // with the registry policy, which refuses a candidate with linked cases or approved tests.
    reference.insert("approved_checks", Value::empty_array());
    reference.insert("component_id", candidate.component_id);
    reference.insert("contradicting_linked_cases", 0u);
    reference.insert("count_scope", "VKR_LINKED_CASE_LEDGER_ONLY_NOT_WORLDWIDE_CASE_COUNT");
    reference.insert("id", candidate.id);
    reference.insert("image_asset_id", Value());
    reference.insert("image_status", "GENERIC_VKR_ILLUSTRATION_ONLY");
    reference.insert("limitations", Value(std::move(limitations)));
    reference.insert("linked_independent_cases", 0u);
    reference.insert("model", candidate.model);
    reference.insert("physical_cause_confirmed", false);
    reference.insert("reported_success_cases", 0u);
    reference.insert("sources", Value(std::move(sources)));
    reference.insert("status", "CANDIDATE_UNVERIFIED");
    reference.insert("title", Value(std::move(title)));
    reference.insert("trigger", candidate.trigger);
    reference.insert("verified_success_cases", 0u);
    reference.insert("version", candidate.version);
    return Value(std::move(reference));
}

}  // namespace

json::Array match_candidates(const Catalog& catalog, const TriageFacts& facts, const Value& recognition,
                             const Value& watchdog) {
    json::Array references;
    if (facts.conflict_hold()) return references;
    for (const Candidate& candidate : catalog.candidates) {
        // A report without a model identifier matches no candidate.
        if (!facts.model_identifier || *facts.model_identifier != candidate.model) continue;
        // A kind other than SMC_S_MASK, whatever its text, takes the missing-sensor test.
        const bool applies = candidate.kind == "SMC_S_MASK" ? smc_mask_applies(candidate, facts, recognition)
                                                            : missing_sensor_applies(candidate, watchdog);
        if (applies) references.push_back(candidate_reference(catalog, candidate));
    }
    return references;
}

}  // namespace vkr::repair_triage
