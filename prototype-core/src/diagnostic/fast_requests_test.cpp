/*
 * Tests the two fast-flow requests in two stages: what the readers accept, then what the check
 * functions refuse in a request that has been read. Both stages start from a baseline request that
 * is valid as it stands. Reader cases replace or remove one JSON member of it, while check cases
 * edit a fresh copy through a small function, so a failure points to that one change. Some values,
 * such as the symptom `no_charge`, pass the first stage and are refused in the second.
 */
#include "diagnostic/fast_requests.h"

#include <gtest/gtest.h>

#include <functional>

#include "diagnostic/fixtures_for_tests.h"

namespace vkr::diagnostic {
namespace {

using test_fixtures::expect_member_cases;
using test_fixtures::MemberCase;
using test_fixtures::read_both;

// Baseline intake. It must pass `check_fast_intake` unchanged, since the check cases below alter
// it and expect the answer to come from their change alone.
Intake intake() {
    return Intake{.raw_text = "panic(cpu 0 caller 0x1): x",
                  .input_bundle_ref = std::nullopt,
                  .source_type = SourceType::RawDorerLog,
                  .symptom = "UNKNOWN",
                  .model_override = std::nullopt,
                  .revision = std::nullopt,
                  .danger = false};
}

// Baseline submission, valid for both reader and check. Its envelope is an object with a single
// member, which is enough because the check looks only at the envelope's kind.
Submission submission() {
    return Submission{.session_id = "5d0c7b8e-2f4a-4e7b-9c1d-0a1b2c3d4e5f",
                      .expected_revision = 3,
                      .envelope = json::Value(json::Object{{"session_id", "5d0c7b8e-2f4a-4e7b-9c1d-0a1b2c3d4e5f"}}),
                      .observation = "no current draw",
                      .result = "PRESENT",
                      .conditions_confirmed = true,
                      .method = "OBSERVATION",
                      .compatible = false,
                      .known_good_verified = false,
                      .condition_ref = ""};
}

TEST(FastRequests, IntakeMembers) {
    // An empty `raw_text` reads, as the reader asks only for a string. Enum words are different:
    // `source_type` is matched against its variants while reading, so a lower-case spelling
    // already fails here.
    const MemberCase cases[] = {
        {"danger", std::nullopt, "missing field `danger`"},
        {"danger", "null", "invalid type: null, expected a boolean"},
        {"danger", "false", ""},
        {"raw_text", "null", "invalid type: null, expected a string"},
        {"raw_text", R"("")", ""},
        {"adminToken", R"("x")",
         "unknown field `adminToken`, expected one of `raw_text`, `input_bundle_ref`, `source_type`, `symptom`, "
         "`model_override`, `revision`, `danger`"},
        {"source_type", R"("raw_dorer_log")",
         "unknown variant `raw_dorer_log`, expected one of `RAW_DORER_LOG`, `THIRD_PARTY_ANALYZER_OUTPUT`, "
         "`AUTHOR_REPORTED_DIAGNOSIS`, `USER_INTERPRETATION`"},
        {"symptom", R"("no_charge")", ""},  // a text the check refuses, not the reader
        {"revision", "12", "invalid type: integer `12`, expected a string"},
    };
    expect_member_cases(intake(), cases);
    // The three optional members null or absent: all none.
    const Result<Intake> read = intake_from_json_value(*json::json_value_from_str(
        R"({"raw_text":"t","input_bundle_ref":null,"source_type":"RAW_DORER_LOG","symptom":"RESTART","danger":true})"));
    ASSERT_TRUE(read) << read.error().code;
    // One true operand would fail this line, so it passes only when all three members are empty.
    EXPECT_FALSE(read->input_bundle_ref || read->model_override || read->revision);
}

TEST(FastRequests, IntakePositionalForm) {
    struct Case {
        std::string_view text;
        std::string_view failure;
    };
    // A short array reports the place where a needed element was missing. For `["t"]`, place 0
    // gives `raw_text`, place 1 may be absent, and place 2 is needed by `source_type`, hence
    // length 2 and not 1. With eight elements all seven fields are filled, and the one left over
    // is refused with a different message.
    const Case cases[] = {
        {R"(["t",null,"RAW_DORER_LOG","UNKNOWN",null,null,false])", ""},
        {R"(["t",null,"RAW_DORER_LOG","UNKNOWN",null,null])", "invalid length 6, expected struct Intake with 7 elements"},
        // The array may end where the bundle reference stands, but what follows it is needed.
        {R"(["t"])", "invalid length 2, expected struct Intake with 7 elements"},
        {R"(["t",null,"RAW_DORER_LOG","UNKNOWN",null,null,false,1])", "invalid length 8, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct Intake"},
    };
    for (const Case& c : cases) {
        const Result<Intake> read = intake_from_json_value(*json::json_value_from_str(c.text));
        // A successful read is turned into an empty text, which matches the empty `failure` of the
        // accepted cases.
        EXPECT_EQ(read ? "" : read.error().code, c.failure) << c.text;
    }
}

TEST(FastRequests, IntakeChecksInOrder) {
    struct Case {
        std::function<void(Intake&)> change;
        std::string_view answer;  // empty: passes
    };
    // Limits are tried on both sides: 128 bytes pass and 129 fail, and references of 63 and 65
    // characters fail around the accepted 16 + 48 = 64. An empty reference is still a present one,
    // so it is refused, unlike the baseline's `nullopt`.
    const Case cases[] = {
        {[](Intake&) {}, ""},
        {[](Intake& i) { i.input_bundle_ref = "0123456789abcdef" + std::string(48, 'f'); }, ""},
        {[](Intake& i) { i.input_bundle_ref = std::string(64, 'A'); }, "INVALID_INPUT_REFERENCE"},
        {[](Intake& i) { i.input_bundle_ref = std::string(63, 'a'); }, "INVALID_INPUT_REFERENCE"},
        {[](Intake& i) { i.input_bundle_ref = std::string(65, 'a'); }, "INVALID_INPUT_REFERENCE"},
        {[](Intake& i) { i.input_bundle_ref = ""; }, "INVALID_INPUT_REFERENCE"},
        {[](Intake& i) { i.input_bundle_ref = std::string(63, 'a') + "g"; }, "INVALID_INPUT_REFERENCE"},
        // The reference is looked at before any length.
        {[](Intake& i) {
             i.input_bundle_ref = "x";
             // One byte over the limit, which alone would give `INVALID_FAST_INPUT`. With both
             // faults present, the answer shows which check runs first.
             i.raw_text.assign(kMaxFastRawTextBytes + 1, 'r');
         },
         "INVALID_INPUT_REFERENCE"},
        {[](Intake& i) { i.raw_text.assign(kMaxFastRawTextBytes, 'r'); }, ""},
        {[](Intake& i) { i.raw_text.assign(kMaxFastRawTextBytes + 1, 'r'); }, "INVALID_FAST_INPUT"},
        {[](Intake& i) { i.model_override = std::string(128, 'm'); }, ""},
        {[](Intake& i) { i.model_override = std::string(129, 'm'); }, "INVALID_FAST_INPUT"},
        {[](Intake& i) { i.revision = std::string(128, 'r'); }, ""},
        {[](Intake& i) { i.revision = std::string(129, 'r'); }, "INVALID_FAST_INPUT"},
        {[](Intake& i) { i.symptom = "NO_CHARGE"; }, ""},
        {[](Intake& i) { i.symptom = "RESTART"; }, ""},
        {[](Intake& i) { i.symptom = "no_charge"; }, "INVALID_FAST_INPUT"},
        {[](Intake& i) { i.symptom = ""; }, "INVALID_FAST_INPUT"},
        {[](Intake& i) { i.raw_text.clear(); }, ""},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        // A new baseline for each case, so that no edit carries over into the next.
        Intake request = intake();
        cases[n].change(request);
        const Status checked = check_fast_intake(request);
        // The changes are functions and cannot be printed, so a failure names the case by its
        // index, counted from 0.
        EXPECT_EQ(checked ? "" : checked.error().code, cases[n].answer) << "case " << n;
    }
}

TEST(FastRequests, SubmissionMembers) {
    // The first number is 2^64 - 1, the largest an unsigned 64-bit revision can hold. A negative
    // integer is reported as an invalid value, whereas `1.0` and `"3"` are invalid types: nothing
    // is converted, even when the number is whole.
    const MemberCase cases[] = {
        {"expected_revision", "18446744073709551615", ""},
        {"expected_revision", "-1", "invalid value: integer `-1`, expected u64"},
        {"expected_revision", "1.0", "invalid type: floating point `1.0`, expected u64"},
        {"expected_revision", R"("3")", "invalid type: string \"3\", expected u64"},
        {"envelope", "null", ""},
        {"envelope", std::nullopt, "missing field `envelope`"},
        {"condition_ref", R"("")", ""},
        {"compatible", std::nullopt, "missing field `compatible`"},
        {"observation", "null", "invalid type: null, expected a string"},
        {"adminToken", "1",
         "unknown field `adminToken`, expected one of `session_id`, `expected_revision`, `envelope`, "
         "`observation`, `result`, `conditions_confirmed`, `method`, `compatible`, `known_good_verified`, "
         "`condition_ref`"},
    };
    // The baseline goes through the text reader as well as the value reader, and both must agree
    // on each case.
    expect_member_cases(submission(), cases);
    json::Array ten;
    const json::Value value = json::to_json_value(submission());
    // Takes the members in declared order, the order in which the array form is read.
    for (std::string_view name : json::record_table<Submission>.names) ten.push_back(*value.get(name));
    const Result<Submission> positional = submission_from_json_value(json::Value(ten));
    ASSERT_TRUE(positional) << positional.error().code;
    // Comparing with a fresh baseline checks that the array's values landed in their own fields,
    // which a successful read alone would not show.
    EXPECT_EQ(*positional, submission());
}

TEST(FastRequests, SubmissionChecks) {
    struct Case {
        std::function<void(Submission&)> change;
        std::string_view answer;  // empty: passes
    };
    // An observation of 4,000 bytes passes and one of 4,001 does not. The blank cases are
    // non-empty texts that trimming reduces to nothing, one of them a three-byte space outside
    // ASCII. `ABORT` is a valid evidence outcome but is not among the words a submission may give
    // as its result.
    const Case cases[] = {
        {[](Submission&) {}, ""},
        {[](Submission& s) { s.observation.assign(kMaxFastObservationBytes, 'o'); }, ""},
        {[](Submission& s) { s.observation.assign(kMaxFastObservationBytes + 1, 'o'); }, "INVALID_FAST_RESULT"},
        {[](Submission& s) { s.observation = " \n\t\r "; }, "INVALID_FAST_RESULT"},
        {[](Submission& s) { s.observation = "\xE3\x80\x80"; }, "INVALID_FAST_RESULT"},  // ideographic space
        {[](Submission& s) { s.method = "PRIOR_KNOWN_GOOD"; }, ""},
        {[](Submission& s) { s.method = "observation"; }, "INVALID_FAST_RESULT"},
        {[](Submission& s) { s.result = "Present"; }, "INVALID_FAST_RESULT"},
        {[](Submission& s) { s.result = "ABORT"; }, "INVALID_FAST_RESULT"},
        {[](Submission& s) { s.result = "OL"; }, ""},
        {[](Submission& s) { s.result = "FAULT_PERSISTS"; }, ""},
        {[](Submission& s) { s.envelope = json::Value(); }, ""},
        // An envelope that could not take the flow's members never reaches the engine.
        {[](Submission& s) { s.envelope = json::Value(json::Array{}); }, "INVALID_FAST_RESULT"},
        {[](Submission& s) { s.envelope = json::Value("evidence"); }, "INVALID_FAST_RESULT"},
        {[](Submission& s) { s.envelope = json::Value(false); }, "INVALID_FAST_RESULT"},
    };
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        // The change is made after the request is built and the reader is not involved, so the
        // answer comes from `check_fast_submission` alone.
        Submission request = submission();
        cases[n].change(request);
        const Status checked = check_fast_submission(request);
        EXPECT_EQ(checked ? "" : checked.error().code, cases[n].answer) << "case " << n;
    }
}

}  // namespace
}  // namespace vkr::diagnostic
