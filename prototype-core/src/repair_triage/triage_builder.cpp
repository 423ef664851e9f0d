/*
 * Turns the device facts, recognition result and watchdog record into one triage record. Facts are
 * derived once and the registry is matched against them; a base record with cautious defaults is
 * then filled and two rule stages add to it. The first stage replaces the default first check and
 * may add the audio targets, while the second adds the board reference or the beta leads. A device
 * conflict or sensor disagreement stops both stages, except that a sensor disagreement alone still
 * lets the watchdog check through. A pattern error ends the build without a record, whereas a bad
 * registry is just noted in it.
 */
#include "repair_triage/triage_builder.h"

#include <utility>

#include "json/writer.h"
#include "recognition_db/recognition_pack.h"
#include "repair_triage/evidence_checks.h"
#include "repair_triage/first_safe_check.h"
#include "repair_triage/investigation_targets.h"
#include "repair_triage/triage_values.h"
#include "repair_triage/watchdog_prs0.h"
#include "smc_observation/smc_observation.h"
#include "text/regex.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::repair_triage {
namespace {

using json::Object;
using json::Value;

using dorer::kSourceOcr;
using dorer::kSourceRawIps;
using dorer::kSourceRawText;

// The i2cscm0 token as a whole word anywhere in the recognition's literal details.
const text::FixedRegex kI2cscm0Token{R"((?i)\bi2cscm0\b)"};

// OCR text is not raw, so the rules that need this test never run on it.
bool is_raw_source(std::string_view source) { return source == kSourceRawText || source == kSourceRawIps; }
bool is_model(const TriageFacts& facts, std::string_view model) {
    return facts.model_identifier && *facts.model_identifier == model;
}
// Stricter than testing the optional: an empty model string counts as present for the blocked
// reasons but not here, so it can't open the SMC and AOP rules.
bool has_model(const TriageFacts& facts) { return facts.model_identifier && !facts.model_identifier->empty(); }
// Any source other than OCR gets the log wording, an unrecognised one included.
SourceWording wording_of(std::string_view source) { return source == kSourceOcr ? SourceWording::Ocr : SourceWording::Log; }

// Reads the S sensor arrays of the SMC observation into the value set and its two flags.
void read_smc_arrays(const Value* smc_observation, TriageFacts& facts) {
    // Without a list of arrays the facts keep their defaults: no values, no uncertainty and no
    // composite.
    const json::Array* arrays = as_list(member(smc_observation, "arrays"));
    if (!arrays) return;
    for (const Value& array : *arrays) {
        if (!is_text(array.get("kind"), "S")) continue;
        // An inexact label only raises the flag. The values are still read, so a record can carry
        // both a usable number and the uncertainty mark.
        if (!is_text(array.get("label_status"), smc::kExactRangeSyntax)) facts.smc_numeric_uncertainty = true;
        const json::Array* values = as_list(array.get("values"));
        if (!values) continue;
        for (const Value& value : *values) {
            const std::optional<std::uint64_t> number = whole_number(value.get("value"));
            if (!number) {
                facts.smc_numeric_uncertainty = true;
            } else if (*number != 0) {
                // Zeros are dropped and the set removes repeats, so readings of 0, 8 and 8 across
                // the arrays leave just {8}.
                facts.smc_s_values.insert(*number);
            }
        }
    }
    // A power of two shares no bits with the number below it: 8 & 7 is 0, while 12 & 11 is 8. The
    // size test must come first, because begin() of an empty set can't be dereferenced. Zero was
    // never stored, so the subtraction can't wrap.
    const bool single_power_of_two =
        facts.smc_s_values.size() == 1 && (*facts.smc_s_values.begin() & (*facts.smc_s_values.begin() - 1)) == 0;
    // So {8} is not composite, while {12} and {1, 2} are, and an empty set is neither.
    facts.composite_smc_value = !facts.smc_s_values.empty() && !single_power_of_two;
}

// The two gate codes are present whatever the input, so the list is never empty. The others follow
// in table order. An invalid registry also leaves no references, so its code comes together with
// the one for no applicable mapping.
Value blocked_reasons_of(const TriageFacts& facts, bool registry_invalid, bool no_references) {
    json::Array reasons{Value("READER_GATE_A_NOT_ACCEPTED"), Value("MAPPING_GATE_B_NOT_ACCEPTED")};
    const std::pair<bool, std::string_view> conditional[] = {
        {!facts.model_identifier, "MODEL_UNKNOWN"},
        {facts.device_conflict, "DEVICE_CONFLICT"},
        {facts.sensor_disagreement, "MIC1_MIC2_UNCERTAIN"},
        {facts.source == kSourceOcr, "OCR_UNREVIEWED"},
        {facts.smc_numeric_uncertainty, "SMC_NUMERIC_UNCERTAIN"},
        {facts.composite_smc_value, "COMPOSITE_MAPPING_NOT_REVIEWED"},
        {registry_invalid, "CANDIDATE_REGISTRY_INVALID"},
        {no_references, "NO_APPLICABLE_REVIEWED_MAPPING"},
    };
    for (const auto& [applies, code] : conditional) {
        if (applies) reasons.push_back(Value(code));
    }
    return Value(std::move(reasons));
}

// The approvals, gates and status are constants, so no input can switch them on. The arguments
// taken by value are moved into the record.
Value base_record(const TriageFacts& facts, Value blocked_reasons, json::Array references, const Value& recognition) {
    const Value* smc = recognition.get("smc_observation");
    Object record;
    record.insert("approved_component_checks", Value::empty_array());
    record.insert("blocked_reasons", std::move(blocked_reasons));
    record.insert("candidate_references", Value(std::move(references)));
    record.insert("component_recommendation", Value());
    // The default check, which stays unless a later rule inserts another under the same key.
    record.insert("first_safe_check", symptom_history_check());
    record.insert("guided_repair_enabled", false);
    record.insert("hardware_mapping_approved", false);
    record.insert("hypothesis_updated", false);
    record.insert("l3_authorized", false);
    record.insert("l4_authorized", false);
    record.insert("mapping_gate_b", "NOT_ACCEPTED");
    record.insert("part_status", "UNKNOWN");
    record.insert("physical_cause_confirmed", false);
    record.insert("reader_gate_a", "NOT_ACCEPTED");
    record.insert("schema_version", 1u);
    record.insert("smc_observation", smc ? *smc : Value());
    record.insert("source", facts.source);
    record.insert("status", "INSUFFICIENT_EVIDENCE");
    return Value(std::move(record));
}

// The watchdog, audio/restart, SMC and AOP rules in order; a later rule's check wins.
Status apply_first_safe_check_rules(Object& record, const TriageFacts& facts, const Value& recognition,
                                    const Value& watchdog) {
    const std::string_view source = facts.source;
    // A device conflict skips the pattern entirely, but a sensor disagreement doesn't. That is why
    // this rule stands before the hold below; moving it after would lose the check in that case.
    if (!facts.device_conflict && VKR_TRY(triage_watchdog_prs0_literal(watchdog, source))) {
        record.insert("first_safe_check", watchdog_prs0_check(wording_of(source)));
    }
    if (facts.conflict_hold()) return ok();

    if (source == kSourceOcr || is_raw_source(source)) {
        // Audio is tried first and the restart rule only when audio doesn't match, so a report
        // that fits both gets the audio check.
        if (VKR_TRY(triage_recognition_matches(recognition, audio_power_timeout_rule()))) {
            record.insert("first_safe_check", audio_power_timeout_check(wording_of(source)));
            if (is_model(facts, "iPhone10,6") && is_raw_source(source)) {
                // Must follow the insert of the audio check, since find returns that check for the
                // target to copy.
                Value audio_target =
                    audio_subsystem_target(recognition.get("matches"), *record.find("first_safe_check"), source);
                // The board target is made from audio_target and therefore has to come before the
                // next line, which moves audio_target away.
                record.insert("investigation_targets", json::Array{board_reference_target(audio_target)});
                record.insert("component_candidates", json::Array{std::move(audio_target)});
            }
        } else if (VKR_TRY(triage_recognition_matches(recognition, restart_timeout_rule()))) {
            record.insert("first_safe_check", restart_timeout_check(wording_of(source)));
        }
    }

    const Value* matches = recognition.get("matches");
    // Shared entry test for the SMC and AOP rules. They then ask for different primary families,
    // so at most one of them applies to a report.
    const bool raw_with_model = has_model(facts) && is_raw_source(source) &&
                                is_false(recognition.get("physical_cause_confirmed")) && as_list(matches);
    if (raw_with_model && is_text(recognition.get("primary_family"), "SMC") && VKR_TRY(triage_smc_signature(matches))) {
        SmcValueReading reading{facts.smc_numeric_uncertainty, facts.composite_smc_value, std::nullopt};
        // Filled when exactly one distinct non-zero value was read, even if it is composite: 12 is
        // passed on with the composite flag set, whereas {1, 2} passes no value.
        if (facts.smc_s_values.size() == 1) reading.single_value = *facts.smc_s_values.begin();
        record.insert("first_safe_check", smc_evidence_review_check(reading));
    }

    const Value* aop = recognition.get("aop_observation");
    if (raw_with_model && is_text(recognition.get("primary_family"), "AOP") &&
        VKR_TRY(triage_aop_signature(matches)) && is_text(member(aop, "status"), recognition_db::kAopLiteralObservationsOnly) &&
        is_false(member(aop, "hardware_cause_confirmed"))) {
        // The rules are picked by position: 0 is eiger, 1 i2cscm, 2 pearl and 3 outbox. Reordering
        // the list elsewhere would compile and silently give the wrong check.
        const auto& rules = aop_literal_item_rules();
        const bool eiger = VKR_TRY(triage_aop_observation(recognition, rules[0]));
        const bool i2cscm = VKR_TRY(triage_aop_observation(recognition, rules[1]));
        const bool pearl = VKR_TRY(triage_aop_observation(recognition, rules[2]));
        const bool outbox = VKR_TRY(triage_aop_observation(recognition, rules[3]));
        // The pair is tested before the single findings, otherwise eiger alone would hide it.
        // Pearl counts only when neither of the others was seen, and outbox just varies the pearl
        // check: on its own it changes nothing.
        if (eiger && i2cscm) {
            record.insert("first_safe_check", aop_eiger_i2cscm_check());
        } else if (eiger) {
            record.insert("first_safe_check", aop_eiger_assert_check());
        } else if (i2cscm) {
            record.insert("first_safe_check", aop_i2cscm_literal_check());
        } else if (pearl) {
            record.insert("first_safe_check", aop_pearl_pulse_check(outbox));
        }
    }
    return ok();
}

// The board reference and the two beta rules; each needs its own model.
Status apply_target_rules(Object& record, const TriageFacts& facts, const Value& recognition) {
    // No lead is offered while the device or the sensors are in doubt, because each rule below
    // relies on the exact model.
    if (facts.conflict_hold()) return ok();
    const std::string_view source = facts.source;
    const Value* matches = recognition.get("matches");
    const bool no_cause = is_false(recognition.get("physical_cause_confirmed"));

    // Narrower than the audio targets above: raw text isn't enough, and the audio family must be
    // the primary one. A report can thus have investigation targets but no board reference.
    if (is_model(facts, "iPhone10,6") && source == kSourceRawIps &&
        is_text(recognition.get("primary_family"), "AUDIO_POWER_TIMEOUT") && no_cause) {
        if (const Value* match = triage_audio_power_signature(matches)) {
            record.insert("board_component_reference", board_component_reference(triage_match_evidence(*match)));
        }
    }

    if (is_model(facts, "iPhone14,5") && is_raw_source(source) && is_text(recognition.get("primary_family"), "AOP") &&
        triage_has_aop_family(matches)) {
        const Value* details = recognition.get("literal_details");
        // Writing the details out as one compact text lets a single search cover nested values.
        // Missing details become a JSON null, which doesn't contain the token.
        const std::string compact = json::compact_json_text(details ? *details : Value());
        // Text built by code may hold bytes that are not UTF-8; such details hold no token.
        const Result<text::Subject> subject = text::Subject::from(compact);
        // The word boundaries accept "SCMController i2cscm0" but not "i2cscm01". Unusable text
        // counts as no match, while a failing pattern is still returned as an error.
        if (subject && VKR_TRY(kI2cscm0Token.is_match(*subject))) {
            record.insert("beta_investigation_targets", iphone14_5_beta_targets());
        }
    }

    const Value* aop = recognition.get("aop_observation");
    // Writes the same member as the rule above, but the two can't collide, as a report has just
    // one model.
    if (is_model(facts, "iPhone15,3") && source == kSourceRawIps && is_text(recognition.get("primary_family"), "AOP") &&
        no_cause && is_text(member(aop, "status"), recognition_db::kAopLiteralObservationsOnly) &&
        is_false(member(aop, "hardware_cause_confirmed")) && as_list(matches) && triage_aop_dorer_exact(matches)) {
        // Starts true and a single failed rule clears it for good; the && then skips the remaining
        // observations, so their patterns aren't run.
        bool all_three = true;
        for (const AopItemRule& rule : bounded_aop_literal_item_rules()) {
            all_three = all_three && VKR_TRY(triage_aop_observation_bounded(recognition, rule));
        }
        if (all_three) record.insert("beta_investigation_targets", iphone15_3_beta_targets());
    }
    return ok();
}

}  // namespace

TriageFacts derive_triage_facts(const Value& device_info, const Value& recognition, const Value& watchdog,
                                std::string_view source) {
    TriageFacts facts;
    facts.source = std::string(source);
    // A model that isn't a string leaves the field unset, which later yields the MODEL_UNKNOWN
    // reason.
    if (const std::optional<std::string_view> model = as_text(device_info.get("model_identifier"))) {
        facts.model_identifier = std::string(*model);
    }
    const json::Array* conflicts = as_list(device_info.get("conflicts"));
    // A missing conflicts member or an empty list both mean no conflict.
    facts.device_conflict = conflicts && !conflicts->empty();
    facts.sensor_disagreement = is_true(watchdog.get("sensor_pass_disagreement"));
    read_smc_arrays(recognition.get("smc_observation"), facts);
    return facts;
}

Result<Value> build_repair_triage(const Value& device_info, const Value& recognition, const Value& watchdog,
                                  std::string_view source, std::string_view registry_text) {
    const TriageFacts facts = derive_triage_facts(device_info, recognition, watchdog, source);
    json::Array references;
    // A registry that fails to load is not returned as an error. The references stay empty, the
    // failure becomes a blocked reason, and the rules that don't need the registry still run.
    const Result<Catalog> catalog = load_candidate_registry(registry_text);
    if (catalog) references = match_candidates(*catalog, facts, recognition, watchdog);
    // Taken now because the references are moved into the record in the next statement.
    const bool no_references = references.empty();

    Value record = base_record(facts, blocked_reasons_of(facts, !catalog, no_references), std::move(references),
                               recognition);
    // Both stages edit the record in place, and an error from either returns at once, so a
    // half-filled record never reaches the caller.
    VKR_TRY(apply_first_safe_check_rules(record.as_object(), facts, recognition, watchdog));
    VKR_TRY(apply_target_rules(record.as_object(), facts, recognition));
    return record;
}

// Takes the same path as the overload above, with the compiled-in registry text.
Result<Value> build_repair_triage(const Value& device_info, const Value& recognition, const Value& watchdog,
                                  std::string_view source) {
    return build_repair_triage(device_info, recognition, watchdog, source, CANDIDATE_REGISTRY_JSON);
}

}  // namespace vkr::repair_triage
