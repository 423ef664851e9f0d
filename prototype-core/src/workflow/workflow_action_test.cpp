// The workflow actions on a real journal file: every code the view shows, the stale
// revision refusals, the scope of the list, and a session walked from a pasted report to
// its audit.
#include "workflow/workflow_action.h"

#include <gtest/gtest.h>

#include <string>

#include "base/stop_test_for_tests.h"
#include "diagnostic/diagnostic_action.h"
#include "diagnostic/engine_fixtures_for_tests.h"
#include "diagnostic/journal_store.h"
#include "json/writer.h"
#include "workflow/workflow_view.h"

namespace vkr::workflow {
namespace {

using diagnostic::engine_fixtures::device_report;
using diagnostic::engine_fixtures::kModel;
using diagnostic::engine_fixtures::ScopedClock;

std::string text_at(const json::Value& value, std::string_view key) {
    const json::Value* member = value.get(key);
    return member && member->is_string() ? member->as_string().str() : std::string("<none>");
}

// Drives workflow_action the way a caller would, with each reply feeding the next request.
// GoogleTest builds a new fixture object for each test, so every test starts with its own scratch
// directory and an empty journal.
class WorkflowActions : public ::testing::Test {
protected:
    Result<json::Value> act(std::string_view action, const json::Value& data) {
        return workflow_action(journal_, action, data);
    }
    // The reply of an action that must succeed; a failure stops the test (its callers read
    // the reply's members).
    json::Value act_ok(std::string_view action, const json::Value& data) {
        return test_support::value_or_stop(act(action, data), action);
    }
    // The code of an action that must fail; "ok" when it succeeded.
    std::string refusal(std::string_view action, const json::Value& data) {
        return test_support::code_or_ok(act(action, data));
    }
    // The report text stays the same whatever model is passed. The default model matches the
    // device in the report; another one, such as "iPhone15,3", gives a session whose report
    // contradicts it.
    json::Value create(std::string_view model = kModel, std::string_view source_type = "RAW_DORER_LOG") {
        return act_ok("workflow_create", json::Object{{"identity_confirmed", true},
                                                      {"model", model},
                                                      {"source_text", device_report()},
                                                      {"source_type", source_type}});
    }
    // {session_id, expected_revision} of a session record.
    static json::Value handle(const json::Value& session) {
        // The revision is the one in the record passed in, not the newest stored one. Handing over
        // an older record is how the tests produce a stale request.
        return json::Object{{"expected_revision", *session.get("revision")}, {"session_id", *session.get("session_id")}};
    }
    // The view's result draft for the session's pending test.
    static json::Value draft(const json::Value& session, std::string observation = "Settings show iPhone14,2",
                             std::string result = "PRESENT", bool conditions = true) {
        // The session must have a pending test, since its members are dereferenced below. The
        // reported ids copy the permitted ones, so an unchanged draft is a fitting answer to the
        // issued test, and each test then alters just the member it is about.
        const json::Value& pending = *session.get("pending");
        return json::Object{
            {"conditions_confirmed", conditions},
            {"envelope", json::Object{{"permitted_hypothesis_ids", *pending.get("permitted_hypothesis_ids")},
                                      {"reported_hypothesis_ids", *pending.get("permitted_hypothesis_ids")},
                                      {"session_id", *session.get("session_id")},
                                      {"test_definition_id", *pending.get("definition_id")},
                                      {"test_definition_version", *pending.get("definition_version")},
                                      {"test_execution_id", *pending.get("id")}}},
            {"expected_revision", *session.get("revision")},
            {"observation", std::move(observation)},
            {"result", std::move(result)},
            {"session_id", *session.get("session_id")},
        };
    }
    std::size_t listed() {
        const json::Value list = act_ok("workflow_list", json::Value::empty_object());
        return list.get("sessions")->as_array().size();
    }

    ScopedClock clock_;
    test_support::ScratchDir scratch_;
    // Must stay below scratch_: the initializer asks scratch_ for the path, and members are
    // destroyed in reverse order, so the connection goes before the directory.
    store::Connection journal_ = diagnostic::open_diagnostic_journal_file(scratch_.file("workflow.sqlite")).value();
};

// Apart from the array, each case changes one member of a valid request, so the code can only come
// from that change. The empty list after the loop shows that no refused create left a session
// behind.
TEST_F(WorkflowActions, CreateRefusesBadInputAndWritesNothing) {
    const std::string report = device_report();
    auto request = [&](json::Object changes) {
        json::Object data{{"identity_confirmed", true}, {"model", kModel}, {"source_text", report},
                          {"source_type", "RAW_DORER_LOG"}};
        for (const json::Member& member : changes) {
            // "<drop>" is a marker that removes the member instead of setting it. Other values go
            // through insert, which is relied on to replace an existing member as well as to add a
            // new one such as "admin_token".
            if (member.value == json::Value("<drop>")) {
                data.erase(member.key);
            } else {
                data.insert(member.key, member.value);
            }
        }
        return json::Value(std::move(data));
    };
    struct Case {
        json::Value data;
        const char* code;
    };
    // The sizes sit one past a limit: 2'097'153 is 2 * 1024 * 1024 + 1, and 129 is one more than
    // the model length accepted at the end of this test. The lower-case source type shows that its
    // match is case-sensitive, and the number 1 does not count as a confirmed identity.
    const Case cases[] = {
        {json::Value(json::Array{}), "INVALID_WORKFLOW_INPUT"},
        {request({{"source_text", "<drop>"}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"source_text", " \n\t"}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"source_text", std::string(2'097'153, 'a')}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"source_type", "AUTHOR_REPORTED_DIAGNOSIS"}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"source_type", "raw_dorer_log"}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"model", "  "}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"model", std::string(129, 'x')}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"model", 14}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"admin_token", "t"}}), "INVALID_WORKFLOW_INPUT"},
        {request({{"identity_confirmed", false}}), "IDENTITY_CONFIRMATION_REQUIRED"},
        {request({{"identity_confirmed", "<drop>"}}), "IDENTITY_CONFIRMATION_REQUIRED"},
        {request({{"identity_confirmed", 1}}), "IDENTITY_CONFIRMATION_REQUIRED"},
    };
    for (const Case& c : cases) {
        Result<json::Value> reply = act("workflow_create", c.data);
        // Has to be an ASSERT, because error() may not be read on a reply that succeeded. The
        // message is cut to 200 bytes since one case carries a text of over two million.
        ASSERT_FALSE(reply.has_value()) << json::compact_json_text(c.data).substr(0, 200);
        EXPECT_EQ(reply.error().code, c.code) << json::compact_json_text(c.data).substr(0, 200);
    }
    EXPECT_EQ(listed(), 0u);
    // A model of exactly 128 characters (not bytes), blanks around it dropped, is taken.
    const std::string long_model(128, 'x');
    // The model sent is 130 characters long with its two blanks, so this passes only if the length
    // is measured after trimming.
    const json::Value made = act_ok("workflow_create", request({{"model", " " + long_model + " "}}));
    EXPECT_EQ(text_at(made, "model"), long_model);
}

// Each successful change moves the revision on, so session is replaced by every reply and the next
// handle or draft is built from it. Leaving out one of these assignments would make the following
// step fail as stale.
TEST_F(WorkflowActions, ASessionFromAPastedReportThroughChecksSuspendResumeAndAudit) {
    json::Value session = create();
    EXPECT_EQ(text_at(session, "state"), "HYPOTHESIS_SET_ACTIVE");
    EXPECT_EQ(text_at(session, "evidence_level"), "RAW_FACT");
    EXPECT_EQ(text_at(*session.get("parsed"), "device_identifier"), kModel);
    EXPECT_EQ(json::compact_json_text(*session.get("missing")), R"(["NO_APPROVED_HARDWARE_HYPOTHESES"])");
    EXPECT_EQ(session.get("hypotheses")->as_array().size(), 3u);
    EXPECT_TRUE(session.get("pending")->is_null());

    session = act_ok("workflow_issue", handle(session));
    EXPECT_EQ(text_at(session, "state"), "AWAITING_USER_RESULT");
    // This reference points into session and must not be read after the submit below assigns a new
    // value to it.
    const json::Value& pending = *session.get("pending");
    EXPECT_EQ(text_at(pending, "definition_id"), "CONFIRM_IDENTITY");
    EXPECT_EQ(text_at(pending, "level"), "L1");
    // An exact value can be expected because the fixture's clock stands still at kT0 until a test
    // advances it. The test of late results moves it by 1801, one past this limit.
    EXPECT_EQ(pending.get("expires_at")->get_i64(), diagnostic::engine_fixtures::kT0 + 1800);

    session = act_ok("workflow_submit", draft(session));
    const json::Value& entry = session.get("history")->as_array()[0];
    EXPECT_EQ(text_at(entry, "tev"), "VALID");
    EXPECT_EQ(text_at(entry, "reason"), "OPERATOR_OBSERVATION_ONLY");
    EXPECT_EQ(text_at(entry, "observation"), "Settings show iPhone14,2");
    EXPECT_EQ(text_at(session.get("hypotheses")->as_array()[0], "status"), "SUPPORTED");
    EXPECT_EQ(session.get("hypotheses")->as_array()[0].get("evidence_count")->get_u64(), 1u);

    session = act_ok("workflow_suspend", handle(session));
    EXPECT_EQ(text_at(session, "state"), "SESSION_SUSPENDED");
    // The revision is current, so this refusal comes from the suspended state and not from
    // staleness. A refusal leaves the revision as it was, which is why the same session value
    // still serves for the resume.
    EXPECT_EQ(refusal("workflow_issue", handle(session)), "SESSION_NOT_READY");
    session = act_ok("workflow_resume", handle(session));
    EXPECT_NE(text_at(session, "state"), "SESSION_SUSPENDED");

    // The two remaining checks: one answered "unable to determine", one declined.
    session = act_ok("workflow_issue", handle(session));
    EXPECT_EQ(text_at(*session.get("pending"), "definition_id"), "RECORD_SYMPTOMS");
    session = act_ok("workflow_submit", draft(session, "Restarts twice an hour", "UNKNOWN"));
    // An UNKNOWN answer is kept as the second history entry, but it does not make the checks
    // complete, as the next line expects.
    EXPECT_EQ(text_at(session.get("history")->as_array()[1], "reason"), "INCOMPLETE_OR_UNKNOWN");
    EXPECT_FALSE(*session.get("all_completed")->get_bool());
    session = act_ok("workflow_issue", handle(session));
    EXPECT_EQ(text_at(*session.get("pending"), "level"), "L2");
    session = act_ok("workflow_decline", handle(session));
    EXPECT_TRUE(session.get("pending")->is_null());
    // The first decline has cleared the pending test. The handle is up to date, so the second one
    // is refused for the session's state.
    EXPECT_EQ(refusal("workflow_decline", handle(session)), "SESSION_NOT_READY");

    const json::Value audit = act_ok("workflow_audit", json::Object{{"session_id", *session.get("session_id")}});
    EXPECT_EQ(text_at(audit, "session_id"), text_at(session, "session_id"));
    // Three checks were issued but only two were answered: the declined one leaves an audit event
    // and no history entry.
    EXPECT_EQ(audit.get("test_history")->as_array().size(), 2u);
    // Joining the names with blanks lets a single find check that events follow each other
    // directly, not merely that each of them occurs somewhere.
    std::string events;
    for (const json::Value& e : audit.get("audit")->as_array()) events += text_at(e, "event") + " ";
    EXPECT_NE(events.find("SESSION_CREATED TEST_ISSUED EVIDENCE_ACCEPTED"), std::string::npos) << events;
    EXPECT_NE(events.find("SESSION_SUSPENDED SESSION_RESUMED"), std::string::npos) << events;
    EXPECT_NE(events.find("TEST_DECLINED"), std::string::npos) << events;

    const json::Value list = act_ok("workflow_list", json::Value::empty_object());
    ASSERT_EQ(list.get("sessions")->as_array().size(), 1u);
    const json::Value& listed_entry = list.get("sessions")->as_array()[0];
    EXPECT_EQ(text_at(listed_entry, "session_id"), text_at(session, "session_id"));
    EXPECT_EQ(text_at(listed_entry, "model"), kModel);
    EXPECT_EQ(text_at(listed_entry, "state"), text_at(session, "state"));
    // Below the bound the member is left out altogether, not set to false, so the pointer itself
    // is null.
    EXPECT_EQ(list.get("sessions_limit_reached"), nullptr);
    // A get answers the newest revision, as the last action left it.
    EXPECT_EQ(act_ok("workflow_get", json::Object{{"session_id", *session.get("session_id")}}), session);
}

// Uses three records of one session: as created, after the issue and after the submit. Only the
// last is current, so a handle from either of the others names an old revision.
TEST_F(WorkflowActions, EveryChangeWithAnOldRevisionIsRefusedAndWritesNothing) {
    const json::Value first = create();
    const json::Value issued = act_ok("workflow_issue", handle(first));
    // The same draft is accepted on the next line. When it is sent again in the loop its content
    // is still well formed, and the revision is what makes it fail.
    const json::Value stale_draft = draft(issued);
    const json::Value current = act_ok("workflow_submit", draft(issued));  // moves the revision on
    struct Case {
        const char* action;
        json::Value data;
    };
    json::Value no_revision = handle(current);
    no_revision.as_object().erase("expected_revision");
    json::Value text_revision = handle(current);
    // A number written as text must be refused as stale too, even where its digits would match a
    // stored revision.
    text_revision.as_object().insert("expected_revision", "2");
    // The resume case is sent to a session that is not suspended and still expects the stale code,
    // so the revision has to be judged before the state.
    const Case cases[] = {
        {"workflow_issue", handle(issued)},  {"workflow_suspend", handle(first)}, {"workflow_resume", handle(first)},
        {"workflow_decline", handle(issued)}, {"workflow_submit", stale_draft},    {"workflow_issue", no_revision},
        {"workflow_suspend", text_revision},
    };
    for (const Case& c : cases) {
        Result<json::Value> reply = act(c.action, c.data);
        ASSERT_FALSE(reply.has_value()) << c.action;
        EXPECT_EQ(reply.error().code, "STALE_SESSION_REVISION") << c.action;
    }
    // A write would have moved the revision on, so equality with the earlier record shows that
    // none of the refusals stored anything.
    EXPECT_EQ(act_ok("workflow_get", handle(current)), current);
}

TEST_F(WorkflowActions, ResultDraftsAreCheckedBeforeTheEngineSeesThem) {
    const json::Value issued = act_ok("workflow_issue", handle(create()));
    // Starts from a fresh valid draft on each call, so changes do not pile up from case to case.
    // It reaches top-level members only, which is why the draft with an extra envelope key is
    // built separately below.
    auto changed = [&](std::string_view key, json::Value value) {
        json::Value data = draft(issued);
        data.as_object().insert(std::string(key), std::move(value));
        return data;
    };
    json::Value extra_envelope_key = draft(issued);
    extra_envelope_key.as_object()["envelope"].as_object().insert("outcome", "POSITIVE");
    struct Case {
        json::Value data;
        const char* code;
    };
    // 4001 is one character over the limit. "FAULT_PERSISTS" is a string but not one of the four
    // result words, and "method" is refused as an unlisted key whatever its value. The two
    // session_id cases fail while the session is being loaded, before the rest of the draft is
    // looked at.
    const Case cases[] = {
        {changed("observation", "   "), "OBSERVATION_REQUIRED"},
        {changed("observation", std::string(4001, 'o')), "OBSERVATION_REQUIRED"},
        {changed("observation", 7), "OBSERVATION_REQUIRED"},
        {changed("result", "FAULT_PERSISTS"), "INVALID_WORKFLOW_INPUT"},
        {changed("conditions_confirmed", "yes"), "INVALID_WORKFLOW_INPUT"},
        {changed("envelope", nullptr), "INVALID_WORKFLOW_INPUT"},
        {changed("method", "PRIOR_KNOWN_GOOD"), "INVALID_WORKFLOW_INPUT"},
        {extra_envelope_key, "INVALID_WORKFLOW_INPUT"},
        {changed("session_id", 5), "INVALID_WORKFLOW_INPUT"},
        {changed("session_id", "00000000-0000-4000-8000-000000000000"), "SESSION_NOT_FOUND"},
    };
    for (const Case& c : cases) {
        Result<json::Value> reply = act("workflow_submit", c.data);
        ASSERT_FALSE(reply.has_value()) << c.code;
        EXPECT_EQ(reply.error().code, c.code);
    }
    // The revision has not moved, so a draft built from issued can still be submitted below.
    EXPECT_EQ(act_ok("workflow_get", handle(issued)), issued);
    // 4,000 characters is the limit, whatever their bytes.
    const json::Value saved = act_ok("workflow_submit", changed("observation", [] {
                                         std::string text;
                                         // The letter takes three bytes in UTF-8, so the text is
                                         // 12,000 bytes long and would be refused if the limit
                                         // counted bytes.
                                         for (int i = 0; i < 4000; ++i) text += "ệ";
                                         return text;
                                     }()));
    EXPECT_EQ(saved.get("history")->as_array().size(), 1u);
}

TEST_F(WorkflowActions, LateMisattributedAndMismatchedResultsAreKeptButChangeNoHypothesis) {
    // Late: the check must be retried.
    json::Value session = act_ok("workflow_issue", handle(create()));
    // The issued test expires after 1800, so 1801 is just too late. The draft is otherwise valid
    // and is still stored in the history, but the hypothesis stays ACTIVE where a timely answer
    // would have made it SUPPORTED.
    clock_.advance(1801);
    session = act_ok("workflow_submit", draft(session));
    EXPECT_EQ(text_at(session, "state"), "RETRY_REQUIRED");
    EXPECT_EQ(text_at(session.get("history")->as_array()[0], "reason"), "EXPIRED_OR_INVALID");
    EXPECT_EQ(text_at(session.get("hypotheses")->as_array()[0], "status"), "ACTIVE");

    // Answering another execution: quarantined, and the session waits for review.
    session = act_ok("workflow_issue", handle(session));
    json::Value wrong = draft(session);
    // Only the execution id differs. The envelope keeps its permitted keys and so passes
    // submission_request; the mismatch is found by the engine, which stores the entry as
    // quarantined instead of refusing it.
    wrong.as_object()["envelope"].as_object().insert("test_execution_id", "another-execution");
    session = act_ok("workflow_submit", wrong);
    EXPECT_EQ(text_at(session, "state"), "MANUAL_REVIEW_REQUIRED");
    const json::Value& entry = session.get("history")->as_array()[1];
    EXPECT_EQ(entry.get("quarantined")->get_bool(), true);
    EXPECT_EQ(text_at(entry, "reason"), "ATTRIBUTION_MISMATCH");

    // A report of another model: nothing can be issued, and the view says what is missing.
    json::Value other = create("iPhone15,3");
    EXPECT_EQ(text_at(other, "state"), "INSUFFICIENT_EVIDENCE");
    EXPECT_EQ(json::compact_json_text(*other.get("missing")),
              R"(["NO_APPROVED_HARDWARE_HYPOTHESES","RAW_LOG_EXACT_MODEL_REQUIRED"])");
    // With nothing to issue, the action still succeeds: the reply is a session without a pending
    // test, not an error code.
    other = act_ok("workflow_issue", handle(other));
    EXPECT_TRUE(other.get("pending")->is_null());
    EXPECT_EQ(text_at(other, "state"), "INSUFFICIENT_EVIDENCE");
    // Analyzer output is a source's claim, never an original fact.
    EXPECT_EQ(text_at(create(kModel, "THIRD_PARTY_ANALYZER_OUTPUT"), "evidence_level"), "SOURCE_CLAIM");
}

// Covers both sides of the scope rule, a direct request by id and the list, and then fills the
// journal past the list's bound.
TEST_F(WorkflowActions, OnlyWorkflowSessionsAreListedOrServedAndTheListIsBounded) {
    // A session of the same engine under another policy shares the journal file.
    const json::Value foreign = diagnostic::diagnostic_action(
        journal_, "diagnostic_start",
        diagnostic::start_request_to_json_value(diagnostic::engine_fixtures::start_request())).value();
    const json::Value foreign_id = json::Object{{"session_id", *foreign.get("session_id")}};
    // The id does exist in this journal, so the answer is a scope refusal and not
    // SESSION_NOT_FOUND.
    EXPECT_EQ(refusal("workflow_get", foreign_id), "WORKFLOW_SCOPE_REJECTED");
    EXPECT_EQ(refusal("workflow_audit", foreign_id), "WORKFLOW_SCOPE_REJECTED");
    EXPECT_EQ(listed(), 0u);

    struct Case {
        const char* action;
        json::Value data;
        const char* code;
    };
    // The empty object lacks a session_id, while the plain text is refused for not being an
    // object. The last two names are not in the action table, one of them only because of its
    // case.
    const Case cases[] = {
        {"workflow_get", json::Object{{"session_id", "00000000-0000-4000-8000-000000000000"}}, "SESSION_NOT_FOUND"},
        {"workflow_get", json::Object{}, "INVALID_WORKFLOW_INPUT"},
        {"workflow_issue", json::Value("text"), "INVALID_WORKFLOW_INPUT"},
        {"workflow_run", json::Object{}, "UNKNOWN_WORKFLOW_ACTION"},
        {"WORKFLOW_LIST", json::Object{}, "UNKNOWN_WORKFLOW_ACTION"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.action, c.data), c.code) << c.action;

    // Fills the list exactly to its bound; the foreign session in the same journal must not take
    // one of the places. The create after it goes one over.
    for (std::size_t i = 0; i < kMaxListedSessions; ++i) (void)create();
    EXPECT_EQ(listed(), kMaxListedSessions);
    const json::Value newest = create();
    const json::Value list = act_ok("workflow_list", json::Value::empty_object());
    EXPECT_EQ(list.get("sessions")->as_array().size(), kMaxListedSessions);
    ASSERT_NE(list.get("sessions_limit_reached"), nullptr);
    EXPECT_EQ(*list.get("sessions_limit_reached"), json::Value(true));
    // The newest session comes first, so when the bound cuts the list, the session just created is
    // still in it.
    EXPECT_EQ(text_at(list.get("sessions")->as_array()[0], "session_id"), text_at(newest, "session_id"));
}

}  // namespace
}  // namespace vkr::workflow
