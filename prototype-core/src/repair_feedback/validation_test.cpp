// Event validation: each check with its edges, in the order the checks run, so that an
// event with two faults is answered by the earlier check.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/validation.h"

namespace vkr::repair_feedback {
namespace {

using test_fixtures::candidate;
using test_fixtures::event;

// One row of the table below. `change` edits a freshly built event in place, and `code` is the
// answer validation must then give.
struct ValidationCase {
    const char* label;
    // A std::function and not a plain function pointer, because the row that puts braces round an
    // id captures a local string.
    std::function<void(Event&)> change;
    std::string_view code;  // empty: the event passes
};

// Gives the fixture event a selected candidate, for rows that then alter one field of it. Those
// rows assign the result over the whole event, which discards earlier edits, so the assignment has
// to come before any other change and before `selected_candidate->` is used.
Event with_candidate() {
    Event e = event();
    e.selected_candidate = candidate();
    return e;
}

// Rows with two faults pin the order of the checks: event id "x" together with model "x" must
// answer FEEDBACK_ID, and component "battery" together with operation NOT_TESTED must answer
// FEEDBACK_ENUM, not FEEDBACK_OUTCOME_CONFLICT. Moving a check in the validator shows up here.
TEST(ValidateFeedbackEvent, ChecksRunInOrderAndTheFirstFailureAnswers) {
    // Captured by reference in one row, so it has to outlive the loop that calls the rows.
    const std::string uuid = test_fixtures::uuid(7);
    // Limits come as neighbours, the last accepted value and the first refused one: 120 and 121
    // bytes of family, 30 and 31 rule ids, target index 1000 and 1001, 2000 and 2001 bytes of
    // target. The 30 accepted ids are the same text, so repeated ids are no fault. Rows that set
    // one half of a pair, such as NOT_TESTED with RESOLVED, take the other half from the fixture
    // event, so changing the fixture changes what they test.
    const ValidationCase cases[] = {
        {"a valid event", [](Event&) {}, ""},
        // 1-2: the two identifiers
        {"event id in upper-case hexadecimal", [](Event& e) { e.event_id = "3F0C6F0E-1B2A-4C3D-8E4F-00000000000A"; }, ""},
        {"event id whose version digit is not 4", [](Event& e) { e.event_id = "3f0c6f0e-1b2a-1c3d-0e4f-000000000001"; }, ""},
        {"event id in braces", [&](Event& e) { e.event_id = "{" + uuid + "}"; }, kFeedbackId},
        {"event id without hyphens", [](Event& e) { e.event_id = std::string(32, 'a'); }, kFeedbackId},
        {"session id that is no UUID", [](Event& e) { e.context.session_id = "session"; }, kFeedbackId},
        {"bad event id before a bad model", [](Event& e) { e.event_id = "x"; e.context.model = "x"; }, kFeedbackId},
        // 3: the model
        {"no model", [](Event& e) { e.context.model.reset(); }, ""},
        {"model in Arabic-Indic digits", [](Event& e) { e.context.model = "iPhone\u0661\u0664,\u0662"; }, ""},
        {"model with a three-digit number", [](Event& e) { e.context.model = "iPhone140,2"; }, kFeedbackContext},
        {"model with a small first letter", [](Event& e) { e.context.model = "iphone14,2"; }, kFeedbackContext},
        {"model followed by a line feed", [](Event& e) { e.context.model = "iPhone14,2\n"; }, kFeedbackContext},
        // 4-5: context texts and lists
        {"family of 120 bytes", [](Event& e) { e.context.family = std::string(120, 'F'); }, ""},
        {"family of 121 bytes", [](Event& e) { e.context.family = std::string(121, 'F'); }, kFeedbackContext},
        {"empty family", [](Event& e) { e.context.family.clear(); }, kFeedbackContext},
        {"family with an accented letter", [](Event& e) { e.context.family = "SMC\u00e9"; }, kFeedbackContext},
        {"family with a semicolon", [](Event& e) { e.context.family = "SMC;"; }, kFeedbackContext},
        {"every allowed token character", [](Event& e) { e.context.pack_version = "aZ09 +,-./:_"; }, ""},
        {"empty recognition version", [](Event& e) { e.context.recognition_version.clear(); }, kFeedbackContext},
        {"30 rule ids", [](Event& e) { e.context.rule_ids.assign(30, "r"); }, ""},
        {"31 rule ids", [](Event& e) { e.context.rule_ids.assign(31, "r"); }, kFeedbackContext},
        {"empty lists", [](Event& e) { e.context.rule_ids.clear(); e.context.suggested_components.clear(); e.context.technical_tokens.clear(); }, ""},
        {"an empty technical token", [](Event& e) { e.context.technical_tokens = {""}; }, kFeedbackContext},
        {"bad context before a bad component", [](Event& e) { e.context.family = ";"; e.component = "x"; }, kFeedbackContext},
        // 6-8: the value sets, byte for byte
        {"component in lower case", [](Event& e) { e.component = "battery"; }, kFeedbackEnum},
        {"component with a blank", [](Event& e) { e.component = "BATTERY "; }, kFeedbackEnum},
        {"unknown operation", [](Event& e) { e.operation = "SWAPPED"; }, kFeedbackEnum},
        {"unknown outcome", [](Event& e) { e.outcome = "FIXED"; }, kFeedbackEnum},
        {"lower-case component and a NOT_TESTED conflict", [](Event& e) { e.component = "battery"; e.operation = "NOT_TESTED"; }, kFeedbackEnum},
        // 9: NOT_TESTED pairs
        {"NOT_TESTED with RESOLVED", [](Event& e) { e.operation = "NOT_TESTED"; }, kFeedbackOutcomeConflict},
        {"REPLACED with NOT_TESTED", [](Event& e) { e.outcome = "NOT_TESTED"; }, kFeedbackOutcomeConflict},
        {"NOT_TESTED with NOT_TESTED", [](Event& e) { e.operation = e.outcome = "NOT_TESTED"; }, ""},
        // 10: the candidate
        {"a candidate among the rule ids", [](Event& e) { e.selected_candidate = candidate(); }, ""},
        {"a candidate not among the rule ids", [](Event& e) { e = with_candidate(); e.selected_candidate->record_id = "VKR-CASE-002"; }, kFeedbackCandidate},
        {"target index 1000", [](Event& e) { e = with_candidate(); e.selected_candidate->target_index = 1000; }, ""},
        {"target index 1001", [](Event& e) { e = with_candidate(); e.selected_candidate->target_index = 1001; }, kFeedbackCandidate},
        {"target of 2000 bytes", [](Event& e) { e = with_candidate(); e.selected_candidate->target = std::string(2000, 't'); }, ""},
        {"target of 2001 bytes", [](Event& e) { e = with_candidate(); e.selected_candidate->target = std::string(2001, 't'); }, kFeedbackCandidate},
        {"empty target", [](Event& e) { e = with_candidate(); e.selected_candidate->target.clear(); }, kFeedbackCandidate},
        {"target with a line feed", [](Event& e) { e = with_candidate(); e.selected_candidate->target = "a\nb"; }, kFeedbackCandidate},
        {"target with U+0085", [](Event& e) { e = with_candidate(); e.selected_candidate->target = "a\u0085b"; }, kFeedbackCandidate},
        {"target with U+00A0", [](Event& e) { e = with_candidate(); e.selected_candidate->target = "a\u00a0b"; }, ""},
        {"digest of 63 characters", [](Event& e) { e = with_candidate(); e.selected_candidate->source_sha256.pop_back(); }, kFeedbackCandidate},
        {"digest in upper case", [](Event& e) { e = with_candidate(); e.selected_candidate->source_sha256 = std::string(64, 'F'); }, ""},
        {"digest with a non-hexadecimal letter", [](Event& e) { e = with_candidate(); e.selected_candidate->source_sha256[5] = 'g'; }, kFeedbackCandidate},
        {"bad candidate before a bad time", [](Event& e) { e = with_candidate(); e.selected_candidate->target_index = 5000; e.reported_at = "x"; }, kFeedbackCandidate},
        // 11: the time
        {"time with an offset", [](Event& e) { e.reported_at = "2026-12-04 07:44:15+07:00"; }, ""},
        {"a date without time", [](Event& e) { e.reported_at = "2026-12-04"; }, kFeedbackTime},
        {"time without seconds", [](Event& e) { e.reported_at = "2026-12-04T00:44Z"; }, kFeedbackTime},
        {"time followed by text", [](Event& e) { e.reported_at = "2026-12-04T00:44:15Z "; }, kFeedbackTime},
    };
    for (const ValidationCase& c : cases) {
        // Built anew for each row. `change` edits in place, so a shared event would keep an
        // earlier row's fault, and that fault could answer for later rows.
        Event e = event();
        c.change(e);
        const Status status = validate_feedback_event(e);
        if (c.code.empty()) {
            // GoogleTest evaluates the streamed part when the expectation fails, so error() is
            // read here only for a status that holds one.
            EXPECT_TRUE(status) << c.label << ": " << status.error().code;
        } else {
            // ASSERT and not EXPECT, because the next line reads error(), which a passing status
            // does not hold. It leaves the test at once, so the rows after a wrongly accepted
            // event are not run.
            ASSERT_FALSE(status) << c.label;
            EXPECT_EQ(status.error().code, c.code) << c.label;
        }
    }
}

// Pins the edges of the upper range: U+007F and U+009F count as control characters and U+00A0 does
// not. U+0080 is the two bytes C2 80 in UTF-8, so the answer has to come from code points and not
// from single bytes.
TEST(HasControlChar, CoversBothControlRanges) {
    const struct {
        // Turned into a string_view up to its terminating zero, so a text with U+0000 inside would
        // be cut short there.
        const char* text;
        bool control;
    } cases[] = {{"plain", false}, {"tab\there", true}, {"\x7f", true}, {"\u0080", true},
                 {"\u009f", true}, {"\u00a0 ạ", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(has_control_char(c.text), c.control) << c.text;
}

}  // namespace
}  // namespace vkr::repair_feedback
