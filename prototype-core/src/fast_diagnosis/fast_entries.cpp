/*
 * Builds the JSON arrays that describe fast tests and hypotheses, and turns a preview's hypothesis
 * entries into the seeds of a session. The intake puts the result of fast_observation_policy into
 * the preview as "hypotheses", and building the start request hands that array to
 * fast_evidence_references, so the keys written by the one must stay those read by the other. The
 * functions share only the constant tables below, and each result keeps the order of its input.
 */
#include "fast_diagnosis/fast_entries.h"

#include "diagnostic/diagnostic_enums.h"
#include "json/value_ops.h"

namespace vkr::fast {
namespace {

using diagnostic::HypothesisStatus;

// The six results the technician may answer a fast test with.
constexpr std::string_view kFastTestOutcomes[] = {"PRESENT", "ABSENT", "FAULT_PERSISTS", "UNKNOWN", "OL", "CONFLICT"};

struct StatusDisplay {
    HypothesisStatus status;
    std::string_view display;
};
// A status without a row here is shown as NOT_TESTED even when evidence exists, so a new status
// needs its own row.
constexpr StatusDisplay kTestedDisplay[] = {
    {HypothesisStatus::Active, "TESTED_INCONCLUSIVE"},
    {HypothesisStatus::Supported, "SUPPORTED"},
    {HypothesisStatus::Weakened, "WEAKENED"},
    {HypothesisStatus::Unresolved, "UNRESOLVED"},
    {HypothesisStatus::RuledOutWithEvidence, "RULED_OUT_WITH_EVIDENCE"},
};

std::string_view display_status(const diagnostic::Hypothesis& hypothesis) {
    // The log is asked before the status: a Supported hypothesis with an empty log shows
    // NOT_TESTED, and with one entry it shows SUPPORTED.
    if (hypothesis.evidence_log.empty()) return "NOT_TESTED";
    for (const StatusDisplay& row : kTestedDisplay) {
        if (row.status == hypothesis.status) return row.display;
    }
    return "NOT_TESTED";
}

struct PolicyBasis {
    std::string_view evidence_level;
    std::string_view reference;
};
constexpr PolicyBasis kNoChargeBasis{"TECHNICIAN_PROPOSED_METHOD", "OWNER_VKR14_NO_CHARGE_ISOLATION"};
constexpr PolicyBasis kObservationBasis{"AI_INFERENCE", "VKR_L1_L2_OBSERVATION_POLICY"};

// A missing member and a member that is not a string both give an empty string, so the caller has
// no null to handle.
std::string text_of(const json::Value& entry, std::string_view key) {
    const json::Value* member = entry.get(key);
    const auto* text = member ? member->if_string() : nullptr;
    return text ? text->str() : std::string();
}

}  // namespace

json::Value fast_test_details(std::span<const diagnostic::Definition> definitions) {
    json::Array details;
    details.reserve(definitions.size());
    for (const diagnostic::Definition& definition : definitions) {
        details.emplace_back(json::Object{
            {"goal", "REVIEW_EXISTING_OBSERVATION"},
            {"level", "L2"},
            {"outcomes", json::json_array_from_strs(kFastTestOutcomes)},
            {"required_tools", json::Value::empty_array()},
            {"scope_limit", "OBSERVATION_NOT_PHYSICAL_CAUSE_CONFIRMATION"},
            {"source", definition.provenance},
            {"targets", json::json_array_from_strings(definition.permitted_hypothesis_ids)},
            {"test_id", definition.id},
            {"time_estimate_seconds", nullptr},
            {"version", definition.version},
        });
    }
    return details;
}

json::Value fast_hypothesis_entries(std::span<const diagnostic::Hypothesis> hypotheses) {
    json::Array entries;
    entries.reserve(hypotheses.size());
    for (const diagnostic::Hypothesis& hypothesis : hypotheses) {
        json::Array changes;
        for (const diagnostic::Change& change : hypothesis.change_history) {
            changes.push_back(diagnostic::change_to_json_value(change));
        }
        // Both statuses are written because they can differ: an Active hypothesis with one log
        // entry has the display status TESTED_INCONCLUSIVE beside its recorded status.
        entries.emplace_back(json::Object{
            {"change_history", std::move(changes)},
            {"display_status", display_status(hypothesis)},
            {"evidence_log", json::json_array_from_strings(hypothesis.evidence_log)},
            {"id", hypothesis.id},
            {"provenance", hypothesis.provenance},
            {"status", diagnostic::hypothesis_status_to_json_value(hypothesis.status)},
        });
    }
    return entries;
}

json::Value fast_observation_policy(std::span<const std::string_view> seed_ids, const diagnostic::Intake& intake) {
    // Only the exact text NO_CHARGE picks the first basis. The intake's plan_of makes the same
    // comparison to choose the seed ids, so the two must change together.
    const PolicyBasis& basis = intake.symptom == "NO_CHARGE" ? kNoChargeBasis : kObservationBasis;
    json::Array entries;
    entries.reserve(seed_ids.size());
    for (std::string_view id : seed_ids) {
        entries.emplace_back(json::Object{
            {"display_status", "NOT_TESTED"},
            {"evidence_level", basis.evidence_level},
            {"id", id},
            {"physical_cause_confirmed", false},
            {"reference", basis.reference},
            {"status", "ACTIVE"},
        });
    }
    return entries;
}

std::vector<diagnostic::HypothesisSeed> fast_evidence_references(const json::Value& preview_hypotheses) {
    std::vector<diagnostic::HypothesisSeed> seeds;
    const json::Array* entries = preview_hypotheses.if_array();
    // A value that is not an array gives no seeds. The start request passes a null value here when
    // its preview has no "hypotheses" member.
    if (!entries) return seeds;
    seeds.reserve(entries->size());
    for (const json::Value& entry : *entries) {
        // No entry is skipped: one without any of the three texts still gives a seed, with an
        // empty id and the provenance ": ".
        seeds.push_back({.id = text_of(entry, "id"),
                         .provenance = text_of(entry, "evidence_level") + ": " + text_of(entry, "reference")});
    }
    return seeds;
}

}  // namespace vkr::fast
