/*
 * Exercises build_repair_triage and derive_triage_facts with small hand-made device, recognition
 * and watchdog values. Helpers assemble these inputs, a test passes them through with a source
 * name, and the returned record is then read back through its blocked reasons, chosen check,
 * candidate references or investigation targets. Many tests start from an input that satisfies a
 * rule and change one member, so a differing result points at that member. Input strings such as
 * the source and the model are compared literally, so case and trailing blanks in the tables are
 * significant. Candidate tests swap in a registry of their own, while the remaining tests use the
 * supplied one.
 */
#include "repair_triage/triage_builder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.h"
#include "repair_triage/triage_fixtures_for_tests.h"

namespace vkr::repair_triage {
namespace {

using json::Array;
using json::Object;
using json::Value;
using test_support::aop_item;
using test_support::aop_recognition;
using test_support::prs0_watchdog;
using test_support::recognition;
using test_support::reviewed_match;

// Stands for an absent record when passed as an input, and for an unreadable entry when used as a
// model or as an array value.
const Value kNull;

// Both members are plain values, so a test can supply a number as the model or an object as the
// conflicts. Leaving out the second argument gives an empty list, which raises no device conflict.
Value device(Value model, Value conflicts = Value::empty_array()) {
    return Object{{"conflicts", std::move(conflicts)}, {"model_identifier", std::move(model)}};
}

Value triage(const Value& device_info, const Value& recognition_result, const Value& watchdog, std::string_view source) {
    // Leaves the registry argument at its default and unwraps the result, so callers compare a
    // plain record. Tests that need their own candidates call build_repair_triage directly.
    return build_repair_triage(device_info, recognition_result, watchdog, source).value();
}

// Copies the codes in record order, so comparing the result with an expected vector checks order
// and duplicates as well as membership. The record must hold blocked_reasons as an array of
// strings, since the lookup is dereferenced without a test.
std::vector<std::string> blocked(const Value& record) {
    std::vector<std::string> codes;
    for (const Value& code : record.get("blocked_reasons")->as_array()) codes.push_back(code.as_string());
    return codes;
}

// Reduces a record to the identifier of its chosen check, which is what the rule tables compare.
// Without an applicable rule this is SYMPTOM_HISTORY, so that value in a table means the rule was
// held back.
std::string check_id(const Value& record) { return record.get("first_safe_check")->get("id")->as_string(); }

// An SMC observation with one array per (kind, label status, values) given.
struct ArraySpec {
    std::string_view kind;
    std::string_view label_status;
    // Held as general values so that a row can include null, a float or a negative number next to
    // ordinary integers.
    Array values;
};
// Takes the specs by value because the loop moves the values out of them; the const tables that
// callers pass in therefore stay intact. A spec of kind S with the value 64 becomes an array entry
// whose values list is [{"value": 64}].
Value smc_observation(std::vector<ArraySpec> specs) {
    Array arrays;
    for (ArraySpec& spec : specs) {
        Array values;
        // The reading sits one level down, under a value member, rather than directly in the list.
        for (Value& v : spec.values) values.push_back(Object{{"value", std::move(v)}});
        arrays.push_back(Object{{"kind", std::string(spec.kind)},
                                {"label_status", std::string(spec.label_status)},
                                {"values", Value(std::move(values))}});
    }
    return Object{{"arrays", Value(std::move(arrays))}, {"version", "smc-literal-v1"}};
}

// Joins one reviewed SMC match to the given observation. The evidence text matters as much as the
// observation: the default text lets the SMC check be chosen, while the longer "SMC PANIC: more"
// does not.
Value smc_recognition(Value observation, std::string_view evidence = "SMC PANIC") {
    Value result = recognition("SMC", Array{reviewed_match("SIG-SMC-ASSERT", "SMC", evidence)});
    result.as_object().insert("smc_observation", std::move(observation));
    return result;
}

// The label status under which an S array's integers count as certain. The other status used in
// these tests makes the reading uncertain, even for an array with no values.
constexpr std::string_view kExact = "EXACT_RANGE_SYNTAX";
// These two codes lead each blocked list compared below. They remain even when a candidate
// reference is found, in which case they are the entire list.
const std::vector<std::string> kGates = {"READER_GATE_A_NOT_ACCEPTED", "MAPPING_GATE_B_NOT_ACCEPTED"};
// Appends to a copy of the two gate codes, so the shared constant is untouched and the extra codes
// keep the order written in the test. For example, one extra code gives a list of three with that
// code last.
std::vector<std::string> gates_and(std::initializer_list<std::string> more) {
    std::vector<std::string> codes = kGates;
    codes.insert(codes.end(), more);
    return codes;
}

// With no device, recognition or watchdog there is still a complete record, not an error. This
// pins its members and most of its serialized text.
TEST(RepairTriage, NothingKnownGivesTheBlockedDefault) {
    const Value record = triage(kNull, kNull, kNull, "RAW_TEXT");
    EXPECT_EQ(blocked(record), gates_and({"MODEL_UNKNOWN", "NO_APPLICABLE_REVIEWED_MAPPING"}));
    // The exact key list also proves that optional members such as component_candidates and
    // investigation_targets are left out when they don't apply, rather than being present as null.
    std::vector<std::string> keys;
    for (const json::Member& m : record.as_object()) keys.push_back(m.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"approved_component_checks", "blocked_reasons", "candidate_references",
                                              "component_recommendation", "first_safe_check", "guided_repair_enabled",
                                              "hardware_mapping_approved", "hypothesis_updated", "l3_authorized",
                                              "l4_authorized", "mapping_gate_b", "part_status",
                                              "physical_cause_confirmed", "reader_gate_a", "schema_version",
                                              "smc_observation", "source", "status"}));
    // Both sides are cut at 330 bytes, which falls inside the planner value. The rest of the
    // check, including its wording, is left open here, and the next assertion resumes at
    // guided_repair_enabled.
    EXPECT_EQ(json::compact_json_text(record).substr(0, 330),
              std::string(R"({"approved_component_checks":[],"blocked_reasons":["READER_GATE_A_NOT_ACCEPTED",)"
                          R"("MAPPING_GATE_B_NOT_ACCEPTED","MODEL_UNKNOWN","NO_APPLICABLE_REVIEWED_MAPPING"],)"
                          R"("candidate_references":[],"component_recommendation":null,"first_safe_check":{"id":)"
                          R"("SYMPTOM_HISTORY","level":"L1","not_a_component_test":true,"planner":"EXISTING_FAST_DIAGNOSIS",)")
                  .substr(0, 330));
    // The closing members carry the refusals: no repair, mapping, hypothesis update or higher
    // level is switched on by an empty input, and the missing observation appears as null.
    EXPECT_TRUE(json::compact_json_text(record).ends_with(
        R"("guided_repair_enabled":false,"hardware_mapping_approved":false,"hypothesis_updated":false,)"
        R"("l3_authorized":false,"l4_authorized":false,"mapping_gate_b":"NOT_ACCEPTED","part_status":"UNKNOWN",)"
        R"("physical_cause_confirmed":false,"reader_gate_a":"NOT_ACCEPTED","schema_version":1,"smc_observation":null,)"
        R"("source":"RAW_TEXT","status":"INSUFFICIENT_EVIDENCE"})"));
}

TEST(RepairTriage, BlockedReasonsInTheirFixedOrder) {
    // Only the boolean true counts as a disagreement; a later row passes the text "true" and gets
    // no MIC1_MIC2_UNCERTAIN code.
    const Value disagreement = Object{{"sensor_pass_disagreement", true}};
    const Value ambiguous_composite = recognition("OTHER_DORER", {});
    Value with_smc = ambiguous_composite;
    // One array triggers two codes. Its ambiguous label makes the number uncertain, and its two
    // distinct values, 4 and 8, make the reading composite, so the ambiguity does not hide the
    // second condition.
    with_smc.as_object().insert("smc_observation",
                                smc_observation({{"S", "AMBIGUOUS_NO_CHARACTER_REPAIR", {Value(4), Value(8)}}}));
    struct Case {
        std::string_view name;
        Value device_info, recognition, watchdog;
        std::string_view source;
        std::vector<std::string> expected;
    };
    // The rows fix what each code depends on. Only the exact source "OCR" counts as unreviewed,
    // any string is a known model even when empty, and conflicts count only when they are a list
    // with an entry. The last row raises the conditions together to fix their relative order.
    const std::vector<Case> cases = {
        {"ocr", kNull, kNull, kNull, "OCR", gates_and({"MODEL_UNKNOWN", "OCR_UNREVIEWED", "NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"lower-case ocr", kNull, kNull, kNull, "ocr", gates_and({"MODEL_UNKNOWN", "NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"ocr and a blank", kNull, kNull, kNull, "OCR ", gates_and({"MODEL_UNKNOWN", "NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"empty model is a model", device(""), kNull, kNull, "RAW_TEXT", gates_and({"NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"numeric model", device(12), kNull, kNull, "RAW_TEXT", gates_and({"MODEL_UNKNOWN", "NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"one conflict", device("iPhone12,1", Array{Value("x")}), kNull, kNull, "RAW_TEXT",
         gates_and({"DEVICE_CONFLICT", "NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"conflicts not a list", device("iPhone12,1", Object{{"a", 1}}), kNull, kNull, "RAW_TEXT",
         gates_and({"NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"disagreement", device("iPhone12,1"), kNull, disagreement, "RAW_TEXT",
         gates_and({"MIC1_MIC2_UNCERTAIN", "NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"disagreement as text", device("iPhone12,1"), kNull, Object{{"sensor_pass_disagreement", "true"}}, "RAW_TEXT",
         gates_and({"NO_APPLICABLE_REVIEWED_MAPPING"})},
        {"everything", device(kNull, Array{Value(1)}), with_smc, disagreement, "OCR",
         gates_and({"MODEL_UNKNOWN", "DEVICE_CONFLICT", "MIC1_MIC2_UNCERTAIN", "OCR_UNREVIEWED", "SMC_NUMERIC_UNCERTAIN",
                    "COMPOSITE_MAPPING_NOT_REVIEWED", "NO_APPLICABLE_REVIEWED_MAPPING"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value record = triage(c.device_info, c.recognition, c.watchdog, c.source);
        // A vector comparison, so a correct set of codes in another order fails.
        EXPECT_EQ(blocked(record), c.expected);
        // The source is echoed as given, without trimming or case folding, so "OCR " comes back
        // with its blank.
        EXPECT_EQ(*record.get("source"), Value(c.source));
    }
}

TEST(RepairTriage, SmcSensorArrayReading) {
    struct Case {
        std::string_view name;
        std::vector<ArraySpec> arrays;
        bool uncertain, composite;
    };
    // Only kind "S", in that case, is read. Zero is dropped and repeated values collapse, so 4 and
    // 4 count once. A reading is composite when it has two distinct values or one value with
    // several bits set: 12 is 8 + 4, while 1 and 4 are single bits. Null, negative and float
    // entries make it uncertain, and 4.0 is not accepted as the integer 4.
    const std::vector<Case> cases = {
        {"one power of two", {{"S", kExact, {Value(1)}}}, false, false},
        {"same value twice", {{"S", kExact, {Value(4)}}, {"S", kExact, {Value(4)}}}, false, false},
        {"two values", {{"S", kExact, {Value(4), Value(8)}}}, false, true},
        {"one composite", {{"S", kExact, {Value(12)}}}, false, true},
        {"zero is nothing", {{"S", kExact, {Value(0)}}}, false, false},
        {"other kinds ignored", {{"F", "AMBIGUOUS_NO_CHARACTER_REPAIR", {Value(12), kNull}}, {"s", kExact, {Value(12)}}}, false, false},
        {"ambiguous label", {{"S", "AMBIGUOUS_NO_CHARACTER_REPAIR", {}}}, true, false},
        {"null value", {{"S", kExact, {kNull, Value(4)}}}, true, false},
        {"float value", {{"S", kExact, {Value(4.0)}}}, true, false},
        {"negative value", {{"S", kExact, {Value(-4)}}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checks the derived facts directly, because both flags can be read here without going
        // through the record's reason codes.
        const TriageFacts facts = derive_triage_facts(kNull, smc_recognition(smc_observation(c.arrays)), kNull, "RAW_IPS");
        EXPECT_EQ(facts.smc_numeric_uncertainty, c.uncertain);
        EXPECT_EQ(facts.composite_smc_value, c.composite);
    }
    // A readable observation must reach the record unchanged, wrapper objects and version
    // included.
    const Value observation = smc_observation({{"S", kExact, {Value(64)}}});
    const Value record = triage(kNull, smc_recognition(observation), kNull, "RAW_IPS");
    EXPECT_EQ(*record.get("smc_observation"), observation);
    // Here the arrays member is text instead of a list. That yields no values and no uncertainty,
    // unlike a null entry inside a real S array, which does count as uncertain.
    const TriageFacts unreadable =
        derive_triage_facts(kNull, Object{{"smc_observation", Object{{"arrays", "no"}}}}, kNull, "RAW_IPS");
    EXPECT_TRUE(unreadable.smc_s_values.empty());
    EXPECT_FALSE(unreadable.smc_numeric_uncertainty || unreadable.composite_smc_value);
}

TEST(RepairTriage, AnUnusableRegistryBlocksButChangesNothingElse) {
    // A known model keeps MODEL_UNKNOWN out of the expected list, leaving the registry code as the
    // only addition.
    const Value info = device("iPhone12,1");
    const Value good = build_repair_triage(info, kNull, kNull, "RAW_TEXT", CANDIDATE_REGISTRY_JSON).value();
    // The first registry is cut-off JSON and the second parses but carries schema version 2. Both
    // still give a record, with the failure reported as a blocked reason instead of an error from
    // the builder.
    for (std::string_view broken : {std::string_view("{"), std::string_view(R"({"schema_version":2,"purpose":)"
                                                                            R"("RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION",)"
                                                                            R"("reader_gate_a":"NOT_ACCEPTED","sources":[],)"
                                                                            R"("candidates":[]})")}) {
        Value bad = build_repair_triage(info, kNull, kNull, "RAW_TEXT", broken).value();
        EXPECT_EQ(blocked(bad), gates_and({"CANDIDATE_REGISTRY_INVALID", "NO_APPLICABLE_REVIEWED_MAPPING"}));
        // Overwrites the one member that may differ, since insert replaces an existing key.
        // Equality of the two records afterwards proves that the registry failure touched nothing
        // else.
        bad.as_object().insert("blocked_reasons", *good.get("blocked_reasons"));
        EXPECT_EQ(bad, good);
    }
}

// ---- candidate matching -------------------------------------------------------------------

std::string candidate_json(std::string_view id, std::string_view model, std::string_view kind, std::string_view trigger,
                           std::string_view source_ids = R"(["S2","S1"])") {
    // The arguments are pasted in without escaping, so they must not contain quotes or
    // backslashes. source_ids is raw JSON and must be a complete array; its default names S2
    // before S1 so that a test can tell candidate order from registry order.
    return std::string(R"({"id":")") + std::string(id) + R"(","component_id":"COMP","version":"v1","model":")" +
           std::string(model) + R"(","kind":")" + std::string(kind) + R"(","trigger":")" + std::string(trigger) +
           R"(","title_vi":"tv","title_en":"te","status":"CANDIDATE","gate_b":"NOT_ACCEPTED","source_ids":)" +
           std::string(source_ids) + R"(,"case_ids":[],"approved_test_ids":[],"limitations":["L1","L2"]})";
}

std::string registry_with(std::initializer_list<std::string> candidates) {
    std::string list;
    // A comma goes in front of each candidate after the first, so one candidate yields no stray
    // separator and two are joined by exactly one.
    for (const std::string& c : candidates) list += (list.empty() ? "" : ",") + c;
    // Declares S1 before S2. References list their sources in this order, whichever order the
    // candidate names them in.
    return R"({"schema_version":1,"purpose":"RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION","reader_gate_a":"NOT_ACCEPTED",)"
           R"("sources":[{"id":"S1","url":"https://one","status":"BODY_READ","scope":"a"},)"
           R"({"id":"S2","url":"https://two","status":"BODY_READ","scope":"b"}],"candidates":[)" +
           list + "]}";
}

std::size_t reference_count(const Value& info, const Value& recognition_result, const Value& watchdog,
                             const std::string& registry) {
    // Uses RAW_IPS throughout, so a change in the count comes from the device, recognition,
    // watchdog or registry passed in, not from the source.
    return build_repair_triage(info, recognition_result, watchdog, "RAW_IPS", registry)
        .value()
        .get("candidate_references")
        ->as_array()
        .size();
}

TEST(CandidateMatching, SmcMaskTriggerMustNameTheSingleExactValue) {
    const Value info = device("iPhone12,1");
    // The baseline for the mask tests: a certain S array holding the single value 64, together
    // with the matching family and evidence.
    const Value exact64 = smc_recognition(smc_observation({{"S", kExact, {Value(64)}}}));
    struct Case {
        std::string_view trigger;
        std::size_t expected;
    };
    // The trigger is read as a decimal number with at most one plus sign, and leading zeros are
    // allowed, so "064" is 64. Hexadecimal, a minus sign, a trailing blank and an empty number
    // match nothing. The last entry is 2 to the power 64, one more than an unsigned 64-bit integer
    // can hold, and must not wrap round into a match.
    const Case cases[] = {{"64", 1}, {"+64", 1}, {"064", 1}, {"0x40", 0}, {"-64", 0}, {"64 ", 0},
                          {"", 0},   {"+", 0},   {"++64", 0}, {"0", 0},   {"18446744073709551616", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        EXPECT_EQ(reference_count(info, exact64, kNull, registry_with({candidate_json("C1", "iPhone12,1", "SMC_S_MASK", c.trigger)})),
                  c.expected);
    }
    const std::string registry = registry_with({candidate_json("C1", "iPhone12,1", "SMC_S_MASK", "64")});
    // A second value blocks the match even though 64 is among the values; the mask has to be the
    // only one read.
    EXPECT_EQ(reference_count(info, smc_recognition(smc_observation({{"S", kExact, {Value(64), Value(128)}}})), kNull, registry), 0u);
    // The value is still exactly 64, but an ambiguous label alone is enough to rule it out.
    EXPECT_EQ(reference_count(info, smc_recognition(smc_observation({{"S", "AMBIGUOUS_NO_CHARACTER_REPAIR", {Value(64)}}})), kNull, registry), 0u);
    EXPECT_EQ(reference_count(device("iphone12,1"), exact64, kNull, registry), 0u);
    // The family is compared with case, as the model is just above, so "smc" does not qualify
    // although the match itself still says SMC.
    Value lower_family = exact64;
    lower_family.as_object().insert("primary_family", "smc");
    EXPECT_EQ(reference_count(info, lower_family, kNull, registry), 0u);
    // Device conflicts and sensor disagreement suppress references for every match kind tried
    // here, including this mask, which does not depend on any watchdog sensor.
    EXPECT_EQ(reference_count(device("iPhone12,1", Array{Value(1)}), exact64, kNull, registry), 0u);
    EXPECT_EQ(reference_count(info, exact64, Object{{"sensor_pass_disagreement", true}}, registry), 0u);
}

TEST(CandidateMatching, SensorTriggerAgainstTheThermalMonitorWatchdog) {
    const Value info = device("iPhone12,1");
    // The trigger is lower case while the watchdog reports Prs0, so the expected matches also show
    // that sensor names are compared without regard to case.
    const std::string registry = registry_with({candidate_json("C1", "iPhone12,1", "SENSOR", "prs0")});
    // Fixes the missing sensor and varies the service. Passing Value() as the family makes that
    // member null, which tests a record that has the right service and sensor but no family.
    auto watchdog = [](std::string_view service, Value family = Value("USERSPACE_WATCHDOG")) {
        return Value(Object{{"dorer_family", std::move(family)},
                            {"missing_sensors", Array{Value("Prs0")}},
                            {"watchdog_service", std::string(service)}});
    };
    // The service may carry the com.apple. prefix or not, in any case, but the whole string has to
    // match: a trailing blank or an extra letter gives no reference.
    EXPECT_EQ(reference_count(info, kNull, watchdog("COM.APPLE.THERMALMONITORD"), registry), 1u);
    EXPECT_EQ(reference_count(info, kNull, watchdog("thermalmonitord"), registry), 1u);
    EXPECT_EQ(reference_count(info, kNull, watchdog("thermalmonitord "), registry), 0u);
    EXPECT_EQ(reference_count(info, kNull, watchdog("com.apple.thermalmonitordx"), registry), 0u);
    // The service and sensors alone are not enough: the record must be of the watchdog family.
    EXPECT_EQ(reference_count(info, kNull, watchdog("thermalmonitord", Value()), registry), 0u);
    // Unlike the service, the family is compared with case.
    EXPECT_EQ(reference_count(info, kNull, watchdog("thermalmonitord", Value("userspace_watchdog")), registry), 0u);
    // An empty kind is still matched through the sensor trigger. The empty model in the candidate
    // equals an empty device model, but not a null one, so an unknown device never matches by
    // having nothing to compare.
    const std::string empty_kind = registry_with({candidate_json("C1", "", "", "PRS0")});
    EXPECT_EQ(reference_count(device(""), kNull, watchdog("thermalmonitord"), empty_kind), 1u);
    EXPECT_EQ(reference_count(kNull, kNull, watchdog("thermalmonitord"), empty_kind), 0u);
}

TEST(CandidateMatching, ReferencesCarrySourcesInRegistryOrderAndZeroCounts) {
    const Value watchdog = Object{{"dorer_family", "USERSPACE_WATCHDOG"},
                                  {"missing_sensors", Array{Value("Prs0")}},
                                  {"watchdog_service", "thermalmonitord"}};
    // C1 relies on the default S2, S1 source list and C2 names only S1. Their triggers differ in
    // case yet name the same sensor, so both must be returned, in registry order.
    const std::string registry = registry_with({candidate_json("C1", "iPhone12,1", "SENSOR", "Prs0"),
                                                candidate_json("C2", "iPhone12,1", "SENSOR", "PRS0", R"(["S1"])")});
    const Value record = build_repair_triage(device("iPhone12,1"), kNull, watchdog, "RAW_IPS", registry).value();
    const Array& references = record.get("candidate_references")->as_array();
    // Stops the test on a wrong size, because the lines below index into the array.
    ASSERT_EQ(references.size(), 2u);
    // Sources come out as S1 then S2 although the candidate listed them the other way round. The
    // trigger keeps the registry's spelling, the case counts are zero, and the candidate's status
    // is reported as unverified.
    EXPECT_EQ(json::compact_json_text(references[0]),
              R"({"approved_checks":[],"component_id":"COMP","contradicting_linked_cases":0,)"
              R"("count_scope":"VKR_LINKED_CASE_LEDGER_ONLY_NOT_WORLDWIDE_CASE_COUNT","id":"C1","image_asset_id":null,)"
              R"("image_status":"GENERIC_VKR_ILLUSTRATION_ONLY","limitations":["L1","L2"],"linked_independent_cases":0,)"
              R"("model":"iPhone12,1","physical_cause_confirmed":false,"reported_success_cases":0,"sources":[)"
              R"({"id":"S1","independence":"NOT_ESTABLISHED","scope":"a","url":"https://one"},)"
              R"({"id":"S2","independence":"NOT_ESTABLISHED","scope":"b","url":"https://two"}],)"
              R"("status":"CANDIDATE_UNVERIFIED","title":{"en":"te","vi":"tv"},"trigger":"Prs0",)"
              R"("verified_success_cases":0,"version":"v1"})");
    EXPECT_EQ(*references[1].get("id"), Value("C2"));
    // Finding references removes NO_APPLICABLE_REVIEWED_MAPPING but neither gate code, and the
    // overall status stays at insufficient evidence.
    EXPECT_EQ(blocked(record), kGates);
    EXPECT_EQ(*record.get("status"), Value("INSUFFICIENT_EVIDENCE"));
}

// ---- first safe check rules -----------------------------------------------------------------

const std::string kAudioLine = "AppleCS42L75Audio::setPowerState(0x1, 2) timed out after 10001 ms";

// The smallest input that selects the audio timeout check. Later tests add matches to it or
// compare the record's evidence with this single one.
Value audio_recognition() {
    return recognition("AUDIO_POWER_TIMEOUT",
                       Array{reviewed_match("SIG-OWNER-AUDIO-POWER-TIMEOUT", "AUDIO_POWER_TIMEOUT", kAudioLine)});
}

// The restart counterpart, also used as a donor: its one match is copied into an audio result to
// test precedence.
Value restart_recognition() {
    return recognition("RESTART_TIMEOUT", Array{reviewed_match("SIG-OWNER-RESTART-TIMEOUT", "RESTART_TIMEOUT",
                                                               "Halt/Restart Timed Out @ IOPlatformExpert.cpp:42")});
}

TEST(FirstSafeCheckRules, WatchdogRuleAndWhatHoldsItBack) {
    struct Case {
        std::string_view name;
        Value device_info;
        Value watchdog;
        std::string_view source;
        std::string expected;
    };
    // Starts from a record that passes and adds only the disagreement flag, so the fallback in the
    // last row has a single cause.
    Value disagreeing = prs0_watchdog("RAW_TEXT");
    disagreeing.as_object().insert("sensor_pass_disagreement", true);
    // The source is given twice in a row, inside the watchdog record and as the triage argument,
    // and the two agree. An OCR record with its warnings still earns the watchdog check, whereas a
    // device conflict withdraws it.
    const std::vector<Case> cases = {
        {"raw", device("iPhone12,1"), prs0_watchdog("RAW_TEXT"), "RAW_TEXT", "VERIFY_WATCHDOG_PRS0"},
        {"ocr", device("iPhone12,1"), prs0_watchdog("OCR"), "OCR", "VERIFY_WATCHDOG_PRS0"},
        {"device conflict", device("iPhone12,1", Array{Value(1)}), prs0_watchdog("RAW_TEXT"), "RAW_TEXT", "SYMPTOM_HISTORY"},
        // The literal check itself refuses a record whose OCR passes disagreed on sensors.
        {"sensor disagreement", device("iPhone12,1"), disagreeing, "RAW_TEXT", "SYMPTOM_HISTORY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Value record = triage(c.device_info, kNull, c.watchdog, c.source);
        EXPECT_EQ(check_id(record), c.expected);
    }
    // The check stays the same for OCR input; what changes is the title, which must open by saying
    // that the reading is only a suggestion.
    const Value ocr = triage(device("iPhone12,1"), kNull, prs0_watchdog("OCR"), "OCR");
    EXPECT_TRUE(ocr.get("first_safe_check")->get("title")->get("en")->as_string().starts_with("OCR suggests"));
}

TEST(FirstSafeCheckRules, TimeoutRulesBySourceAndPrecedence) {
    Value both = audio_recognition();
    // Appends the restart match after the audio one and leaves the primary family as audio, giving
    // a result with evidence for both rules.
    both.as_object()["matches"].as_array().push_back(restart_recognition().get("matches")->as_array()[0]);
    struct Case {
        std::string_view name;
        Value recognition;
        Value watchdog;
        std::string_view source;
        std::string expected;
    };
    // Audio wins over a valid watchdog record and over a restart match. Raw text, IPS and exact
    // "OCR" sources are accepted in these rows, while a text fragment or lower-case "ocr" falls
    // back to the symptom history.
    const std::vector<Case> cases = {
        {"audio over watchdog", audio_recognition(), prs0_watchdog("RAW_TEXT"), "RAW_TEXT", "L1_AUDIO_POWER_TIMEOUT"},
        {"audio over restart", both, kNull, "RAW_IPS", "L1_AUDIO_POWER_TIMEOUT"},
        {"restart", restart_recognition(), kNull, "OCR", "L1_RESTART_TIMEOUT"},
        {"fragment", audio_recognition(), kNull, "TEXT_FRAGMENT", "SYMPTOM_HISTORY"},
        {"lower-case ocr", restart_recognition(), kNull, "ocr", "SYMPTOM_HISTORY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_id(triage(device("iPhone12,1"), c.recognition, c.watchdog, c.source)), c.expected);
    }
    const Value ocr = triage(device("iPhone12,1"), audio_recognition(), kNull, "OCR");
    EXPECT_TRUE(ocr.get("first_safe_check")->get("title")->get("vi")->as_string().starts_with("OCR gợi ý Audio"));
}

TEST(FirstSafeCheckRules, SmcRuleNeedsARawSourceAModelAndNoCause) {
    const Value exact64 = smc_recognition(smc_observation({{"S", kExact, {Value(64)}}}));
    const Value record = triage(device("iPhone12,1"), exact64, kNull, "RAW_IPS");
    EXPECT_EQ(check_id(record), "L1_SMC_EVIDENCE_REVIEW");
    // The single value 64 is shown to the reader in hexadecimal, as 0x40.
    EXPECT_NE(record.get("first_safe_check")->get("title")->get("en")->as_string().find("0x40"), std::string::npos);

    struct Case {
        std::string_view name;
        std::vector<ArraySpec> arrays;
        std::string_view sentence_start;
    };
    // The array contents choose the sentence, not the check. Several values, an uncertain label
    // beside a value, and no S array at all each still record the SMC signature, with wording that
    // states what could be read.
    const std::vector<Case> sentences = {
        {"two values", {{"S", kExact, {Value(64), Value(128)}}}, "Có nhiều giá trị"},
        {"uncertain and one value", {{"S", "AMBIGUOUS_NO_CHARACTER_REPAIR", {}}, {"S", kExact, {Value(64)}}}, "Sensor array có"},
        {"no S array", {}, "Chưa trích xuất rõ"},
    };
    for (const Case& c : sentences) {
        SCOPED_TRACE(c.name);
        const Value r = triage(device("iPhone12,1"), smc_recognition(smc_observation(c.arrays)), kNull, "RAW_TEXT");
        EXPECT_TRUE(r.get("first_safe_check")->get("title")->get("en")->as_string().starts_with(
            "SMC signature recorded. " + std::string(c.sentence_start)));
    }

    Value cause_absent = exact64;
    // The rule needs an explicit false. Removing the member holds it back, so a missing statement
    // about the cause is not taken as "no cause claimed".
    cause_absent.as_object().erase("physical_cause_confirmed");
    EXPECT_EQ(check_id(triage(device("iPhone12,1"), cause_absent, kNull, "RAW_IPS")), "SYMPTOM_HISTORY");
    // An empty model passes as known for the blocked reasons but is not enough for this rule.
    EXPECT_EQ(check_id(triage(device(""), exact64, kNull, "RAW_IPS")), "SYMPTOM_HISTORY");
    EXPECT_EQ(check_id(triage(device("iPhone12,1"), exact64, kNull, "OCR")), "SYMPTOM_HISTORY");
    // The evidence text differs from the default by a suffix. An empty observation alone would
    // still have given the SMC check, as the "no S array" row shows, so the suffix is what holds
    // it back.
    EXPECT_EQ(check_id(triage(device("iPhone12,1"), smc_recognition(smc_observation({}), "SMC PANIC: more"), kNull,
                              "RAW_IPS")),
              "SYMPTOM_HISTORY");
}

TEST(FirstSafeCheckRules, AopRuleChoosesByLiteralItems) {
    const Value eiger = aop_item("EIGER_ASSERT", "[Eiger.cpp:812] assert", 40);
    const Value i2cscm = aop_item("I2CSCM_CONTROLLER", "SCMController i2cscm0", 80);
    const Value pearl = aop_item("PEARL_PULSE", "!pulse pearl@0x1f", 120);
    const Value outbox = aop_item("OUTBOX_NOT_READY", "OUTBOX3 not ready", 160);
    struct Case {
        std::string_view name;
        Array items;
        std::string expected;
    };
    // The most specific combination comes first: Eiger with i2cscm has its own check, then Eiger,
    // then i2cscm, then pearl. An outbox item alone selects nothing, and adding it to Eiger does
    // not change the choice.
    const std::vector<Case> cases = {
        {"all", {eiger, i2cscm, pearl}, "L1_AOP_EIGER_I2CSCM"},
        {"eiger", {eiger, outbox}, "L1_AOP_EIGER_ASSERT"},
        {"i2cscm", {pearl, i2cscm}, "L1_AOP_I2CSCM_LITERAL"},
        {"pearl", {pearl}, "L1_AOP_PEARL_PULSE"},
        {"outbox alone", {outbox}, "SYMPTOM_HISTORY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_id(triage(device("iPhone12,1"), aop_recognition(c.items), kNull, "RAW_IPS")), c.expected);
    }
    auto pearl_vi = [&](Array items) {
        const Value r = triage(device("iPhone12,1"), aop_recognition(std::move(items)), kNull, "RAW_IPS");
        // Copied into a string of its own because the record it is read from is destroyed when the
        // lambda returns.
        return std::string(r.get("first_safe_check")->get("title")->get("vi")->as_string());
    };
    // The outbox item doesn't alter which check is chosen, but it is added to the pearl sentence.
    // The second expectation ends in a full stop and a blank to prove that it is left out when
    // absent.
    EXPECT_TRUE(pearl_vi({pearl, outbox}).starts_with("Log AOP ghi !pulse pearl và OUTBOX not ready."));
    EXPECT_TRUE(pearl_vi({pearl}).starts_with("Log AOP ghi !pulse pearl. "));

    // An AOP observation that is not literal-only, or that claims a hardware cause, holds the
    // rule back and leaves the watchdog rule's check standing.
    struct Hold {
        std::string_view member;
        Value value;
    };
    const std::vector<Hold> holds = {
        {"status", Value("NO_AOP_PREAMBLE")},
        {"hardware_cause_confirmed", Value(true)},
    };
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.member);
        // The Eiger item alone would select L1_AOP_EIGER_ASSERT. Replacing one observation member
        // has to remove that choice without affecting the separate watchdog record.
        Value held = aop_recognition({eiger});
        held.as_object()["aop_observation"].as_object().insert(std::string(hold.member), hold.value);
        EXPECT_EQ(check_id(triage(device("iPhone12,1"), held, prs0_watchdog("RAW_IPS"), "RAW_IPS")),
                  "VERIFY_WATCHDOG_PRS0");
    }
}

// ---- model-scoped targets ------------------------------------------------------------------

TEST(InvestigationTargets, AudioTargetsForIphone10_6BySource) {
    const Value info = device("iPhone10,6");
    // Raw text is enough for the candidates and targets, but not for the board reference, which
    // also requires the IPS source.
    const Value from_text = triage(info, audio_recognition(), kNull, "RAW_TEXT");
    EXPECT_TRUE(from_text.get("component_candidates"));
    EXPECT_TRUE(from_text.get("investigation_targets"));
    EXPECT_FALSE(from_text.get("board_component_reference"));

    const Value from_ips = triage(info, audio_recognition(), kNull, "RAW_IPS");
    // Uses at(0), so an empty list fails with an exception here instead of reading past its end.
    const Value& audio = from_ips.get("component_candidates")->as_array().at(0);
    const Value& board = from_ips.get("investigation_targets")->as_array().at(0);
    // The audio candidate repeats the record's own check, so a reader sees the same first step in
    // both places. The board target below carries a check with just two members instead.
    EXPECT_EQ(*audio.get("first_safe_check"), *from_ips.get("first_safe_check"));
    EXPECT_EQ(*audio.get("id"), Value("AUDIO_SUBSYSTEM_INVESTIGATION"));
    // Whole matches are carried over as evidence here, while the board reference further down
    // keeps only the evidence member of the first match.
    EXPECT_EQ(*audio.get("recognition_evidence"), *audio_recognition().get("matches"));
    EXPECT_EQ(*board.get("id"), Value("IPHONEX_INTEL_U4700_REFERENCE"));
    EXPECT_EQ(board.get("first_safe_check")->as_object().size(), 2u);
    EXPECT_EQ(*board.get("input_source"), Value("RAW_IPS"));
    EXPECT_EQ(board.get("reference_sources")->as_array().size(), 2u);
    const Value& reference = *from_ips.get("board_component_reference");
    EXPECT_EQ(*reference.get("evidence"), *audio_recognition().get("matches")->as_array()[0].get("evidence"));
    // No invented address: the link says the source is unavailable.
    EXPECT_EQ(*reference.get("source_url"), Value("https://source-unavailable.invalid/"));
    EXPECT_EQ(*board.get("reference_sources")->as_array()[1].get("url"), *reference.get("source_url"));
    EXPECT_EQ(*from_ips.get("status"), Value("INSUFFICIENT_EVIDENCE"));

    // OCR input still selects the audio check, yet it names no component or board part. A device
    // conflict removes the candidates even for an IPS source.
    const Value from_ocr = triage(info, audio_recognition(), kNull, "OCR");
    EXPECT_EQ(check_id(from_ocr), "L1_AUDIO_POWER_TIMEOUT");
    EXPECT_FALSE(from_ocr.get("component_candidates"));
    EXPECT_FALSE(from_ocr.get("board_component_reference"));
    EXPECT_FALSE(triage(device("iPhone10,6", Array{Value(1)}), audio_recognition(), kNull, "RAW_IPS").get("component_candidates"));
}

TEST(InvestigationTargets, EveryAudioOwnerMatchIsEvidenceAndAMissingEvidenceIsNull) {
    Value result = audio_recognition();
    Value unreviewed = reviewed_match("SIG-OWNER-AUDIO-POWER-TIMEOUT", "AUDIO_POWER_TIMEOUT", "x");
    // Replaces the reviewed status, so this match could not qualify on its own.
    unreviewed.as_object().insert("verification_status", "RESEARCH_ONLY");
    Value no_evidence = reviewed_match("SIG-OWNER-AUDIO-POWER-TIMEOUT", "AUDIO_POWER_TIMEOUT",
                                       "AppleCS42L75Audio::setPowerState(1) timed out after");
    no_evidence.as_object().erase("evidence");
    Array& matches = result.as_object()["matches"].as_array();
    // The reviewed match from audio_recognition stays in the list and satisfies the rule. Once it
    // does, both matches appear as evidence, which is why two are expected. The matches name
    // refers to the array inside result, so the insertion reaches the triage call.
    matches.insert(matches.begin(), unreviewed);
    const Value record = triage(device("iPhone10,6"), result, kNull, "RAW_IPS");
    EXPECT_EQ(record.get("component_candidates")->as_array()[0].get("recognition_evidence")->as_array().size(), 2u);

    // A qualifying match needs its evidence for the span test, so only the loose audio test
    // of the board reference can find one without evidence.
    Value loose = recognition("AUDIO_POWER_TIMEOUT", Array{no_evidence});
    EXPECT_FALSE(triage(device("iPhone10,6"), loose, kNull, "RAW_IPS").get("board_component_reference"));
}

TEST(InvestigationTargets, BetaTargetsForIphone14_5AndIphone15_3) {
    // Builds an AOP result with no observation items, so that only the raw text under
    // literal_details can produce the target.
    auto with_details = [](std::string_view detail) {
        Value result = aop_recognition({});
        result.as_object().insert("literal_details", Object{{"observations", Array{Object{{"raw", std::string(detail)}}}}});
        result.as_object().insert("physical_cause_confirmed", true);  // not consulted by this rule
        return result;
    };
    // The name is found without regard to case and inside longer text, but it must end where the
    // name ends: i2cscm01 contains i2cscm0 as a prefix and is still rejected.
    for (const auto& [detail, expected] : {std::pair{"I2CSCM0", true}, std::pair{"SCMController i2cscm0", true},
                                           std::pair{"i2cscm01", false}}) {
        SCOPED_TRACE(detail);
        const Value record = triage(device("iPhone14,5"), with_details(detail), kNull, "RAW_TEXT");
        EXPECT_EQ(record.get("beta_investigation_targets") != nullptr, expected);
    }
    // The same detail text produced a target above, so the conflict here and the sensor
    // disagreement below are each enough to withhold it.
    EXPECT_FALSE(triage(device("iPhone14,5", Array{Value(1)}), with_details("i2cscm0"), kNull, "RAW_TEXT")
                     .get("beta_investigation_targets"));
    EXPECT_FALSE(triage(device("iPhone14,5"), with_details("i2cscm0"), Object{{"sensor_pass_disagreement", true}}, "RAW_TEXT")
                     .get("beta_investigation_targets"));

    // The second model's rule needs this combination of literals, with the offsets merely spaced
    // apart to keep the items distinct.
    const Array trio{aop_item("I2CSCM_CONTROLLER", "SCMController i2cscm0", 40),
                     aop_item("EIGER_ASSERT", "[Eiger.cpp:812] assert", 80),
                     aop_item("OUTBOX_NOT_READY", "OUTBOX3 not ready", 120)};
    const Value ips = triage(device("iPhone15,3"), aop_recognition(trio), kNull, "RAW_IPS");
    const Array& targets = ips.get("beta_investigation_targets")->as_array();
    ASSERT_EQ(targets.size(), 3u);
    // Priorities count from 1 in array order, so the first target has 1 and the third has 3.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(*targets[i].get("priority"), Value(i + 1));
    EXPECT_EQ(*targets[2].get("id"), Value("BETA_IPHONE14PROMAX_AOP_I2CSCM0_BOARD_BUS"));
    // The IPS source is required for this model, although raw text was enough for the other one.
    EXPECT_FALSE(triage(device("iPhone15,3"), aop_recognition(trio), kNull, "RAW_TEXT").get("beta_investigation_targets"));
    Array outbox4 = trio;
    // The item kind is unchanged and only the digit in its text differs, which shows that the rule
    // reads the literal text as well as the kind.
    outbox4[2] = aop_item("OUTBOX_NOT_READY", "OUTBOX4 not ready", 120);
    EXPECT_FALSE(triage(device("iPhone15,3"), aop_recognition(outbox4), kNull, "RAW_IPS").get("beta_investigation_targets"));
    // Two blanks in the match text are enough to miss, as the panic text is compared without
    // collapsing spaces.
    EXPECT_FALSE(triage(device("iPhone15,3"), aop_recognition(trio, "AOP  PANIC"), kNull, "RAW_IPS")
                     .get("beta_investigation_targets"));
    Value cause_claimed = aop_recognition(trio);
    // A cause claimed inside the observation blocks these targets, whereas the physical cause flag
    // set in with_details did not block the other model's.
    cause_claimed.as_object()["aop_observation"].as_object().insert("hardware_cause_confirmed", true);
    EXPECT_FALSE(triage(device("iPhone15,3"), cause_claimed, kNull, "RAW_IPS").get("beta_investigation_targets"));
}

}  // namespace
}  // namespace vkr::repair_triage
