#include "diagnostic/session_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diagnostic/engine_fixtures_for_tests.h"
#include "diagnostic/test_issue.h"

namespace vkr::diagnostic {
namespace {

using namespace engine_fixtures;

void resume(Session& s) { check_rule_versions_or_resume(s, kEngineVersion, kRuleSetVersion, kStateMachineVersion); }

std::string outcome(const Status& status) { return status ? "ok" : status.error().code; }

Session issued() {
    Session s = new_session();
    EXPECT_TRUE(issue_next_test(s, "x-1"));
    return s;
}

TEST(SessionControl, DeclineTakesThePendingTestOutAndRemembersIt) {
    ScopedClock clock;
    Session s = issued();
    const Execution pending = *s.pending;
    ASSERT_EQ(outcome(decline_pending_test(s)), "ok");
    EXPECT_FALSE(s.pending);
    EXPECT_EQ(s.state, State::TestAborted);
    EXPECT_EQ(s.declined_tests, (std::set<std::string>{"T1"}));
    EXPECT_EQ(s.audit.back().event, "TEST_DECLINED");
    EXPECT_EQ(s.audit.back().detail, execution_to_json_value(pending));
    EXPECT_TRUE(s.test_history.empty());
    EXPECT_EQ(s.issue_counters["T1"], 1u);
    const Session before = s;
    EXPECT_EQ(outcome(decline_pending_test(s)), "NO_PENDING_EXECUTION");
    EXPECT_EQ(s, before);
    EXPECT_EQ(safety_gate_reason(s, s.definitions[0]), "DECLINED");
}

TEST(SessionControl, DeclineWaitsForResumeInASuspendedSession) {
    ScopedClock clock;
    Session s = issued();
    suspend_session(s);
    EXPECT_EQ(outcome(decline_pending_test(s)), "SESSION_NOT_READY");
    resume(s);
    EXPECT_EQ(s.state, State::AwaitingUserResult);
    EXPECT_EQ(outcome(decline_pending_test(s)), "ok");
    s.state = State::ManualReviewRequired;
    s.pending = Execution{};
    EXPECT_EQ(outcome(decline_pending_test(s)), "SESSION_NOT_READY");
}

TEST(SessionControl, SuspendAndResumeAreAllowedInEveryState) {
    ScopedClock clock;
    Session s = issued();
    suspend_session(s);
    suspend_session(s);
    EXPECT_TRUE(s.stop_requested);
    EXPECT_EQ(s.state, State::SessionSuspended);
    EXPECT_TRUE(s.pending);
    EXPECT_EQ(audit_events(s, s.audit.size() - 2),
              (std::vector<std::string>{"SESSION_SUSPENDED", "SESSION_SUSPENDED"}));
    resume(s);
    EXPECT_FALSE(s.stop_requested);
    EXPECT_EQ(s.audit.back().event, "SESSION_RESUMED");
    EXPECT_EQ(s.audit.back().detail, json::Value::empty_object());
}

TEST(SessionControl, ResumeReturnsToReviewWhenTheHistoryCarriesAMark) {
    struct Case {
        const char* name;
        std::function<void(Session&)> edit;
        State state;
    };
    const auto mark = [](const char* event) {
        return [event](Session& s) { push_audit(s, event, json::Value()); };
    };
    const Case cases[] = {
        {"clean, nothing pending", [](Session&) {}, State::HypothesisSetActive},
        {"clean, a test pending", [](Session& s) { s.pending = Execution{}; }, State::AwaitingUserResult},
        {"a migration record", [](Session& s) { s.migration_record = Migration{}; }, State::ManualReviewRequired},
        {"a quarantined result, long ago",
         [](Session& s) {
             s.test_history.push_back(Record{.quarantined = true});
             s.state = State::HypothesisSetActive;
         },
         State::ManualReviewRequired},
        {"no safe test was left", mark("NO_SAFE_ELIGIBLE_TEST"), State::ManualReviewRequired},
        {"a source conflict", mark("SOURCE_CONFLICT"), State::ManualReviewRequired},
        {"a recurrence report", mark("RECURRENCE_REPORTED"), State::ManualReviewRequired},
        {"an excluded hypothesis", mark("EXCLUDED_HYPOTHESIS_REQUIRES_REVIEW"), State::ManualReviewRequired},
        {"an unrelated event", mark("TEST_DECLINED"), State::HypothesisSetActive},
        // Held for its evidence, the session stays there: no check could be issued.
        {"not an original log of this model", [](Session& s) { s.raw_eligible = false; }, State::InsufficientEvidence},
        {"not an original log, a test pending",
         [](Session& s) {
             s.raw_eligible = false;
             s.pending = Execution{};
         },
         State::AwaitingUserResult},
        {"every test held back by its model",
         [](Session& s) {
             for (Definition& d : s.definitions) d.model = "iPhone1,1";
         },
         State::InsufficientEvidence},
        {"every test declined, none held back by its model",
         [](Session& s) {
             for (Definition& d : s.definitions) s.declined_tests.insert(d.id);
         },
         State::HypothesisSetActive},
        {"every hypothesis ruled out",
         [](Session& s) {
             for (Hypothesis& h : s.hypotheses) h.status = HypothesisStatus::RuledOutWithEvidence;
         },
         State::CauseNotIdentified},
    };
    for (const Case& c : cases) {
        ScopedClock clock;
        Session s = new_session();
        c.edit(s);
        const std::size_t audit_before = s.audit.size();
        resume(s);
        EXPECT_EQ(s.state, c.state) << c.name;
        std::vector<std::string> expected{"SESSION_RESUMED"};
        if (c.state == State::CauseNotIdentified) expected.insert(expected.begin(), "ALL_HYPOTHESES_RULED_OUT");
        EXPECT_EQ(audit_events(s, audit_before), expected) << c.name;
    }
}

TEST(SessionControl, OtherRulesGiveAMigrationRecordAndNothingElse) {
    ScopedClock clock;
    Session s = issued();
    suspend_session(s);
    s.rule_set_version = "phase5e-vkr12-0.9";
    check_rule_versions_or_resume(s, kEngineVersion, kRuleSetVersion, kStateMachineVersion);
    ASSERT_TRUE(s.migration_record);
    EXPECT_EQ(*s.migration_record, (Migration{"diagnostic-prototype-0.1.0", "phase5e-vkr12-0.9",
                                              "phase5e-v5-prototype-0.1", "diagnostic-prototype-0.1.0",
                                              "phase5e-vkr13-corrections-0.1", "phase5e-v5-prototype-0.1",
                                              "Explicit reviewed migration required; old evidence not reinterpreted"}));
    EXPECT_EQ(s.rule_set_version, "phase5e-vkr12-0.9");
    EXPECT_EQ(s.state, State::ManualReviewRequired);
    EXPECT_TRUE(s.stop_requested);
    EXPECT_TRUE(s.pending);
    EXPECT_EQ(s.audit.back().event, "RULE_VERSION_MIGRATION_REQUIRED");
    EXPECT_EQ(s.audit.back().detail, migration_to_json_value(*s.migration_record));
}

TEST(SessionControl, ReenableIsRefusedByTheMarksInOrder) {
    struct Case {
        const char* name;
        std::function<void(Session&)> edit;
        std::string_view outcome;
    };
    const auto mark = [](const char* event) {
        return [event](Session& s) { push_audit(s, event, json::Value()); };
    };
    const Case cases[] = {
        {"declined", [](Session&) {}, "ok"},
        {"after no safe test was left", mark("NO_SAFE_ELIGIBLE_TEST"), "ok"},
        {"from manual review and insufficient evidence",
         [](Session& s) { s.state = State::ManualReviewRequired; }, "ok"},
        {"suspended", [](Session& s) { s.stop_requested = true; }, "SESSION_NOT_READY"},
        {"a test pending", [](Session& s) { s.pending = Execution{}; }, "SESSION_NOT_READY"},
        {"a migration record", [](Session& s) { s.migration_record = Migration{}; }, "SESSION_NOT_READY"},
        {"a quarantined result", [](Session& s) { s.test_history.push_back(Record{.quarantined = true}); },
         "SESSION_NOT_READY"},
        {"a recurrence report", mark("RECURRENCE_REPORTED"), "SESSION_NOT_READY"},
        {"a source conflict", mark("SOURCE_CONFLICT"), "SESSION_NOT_READY"},
        {"an excluded hypothesis", mark("EXCLUDED_HYPOTHESIS_REQUIRES_REVIEW"), "SESSION_NOT_READY"},
        {"not declined", [](Session& s) { s.declined_tests.clear(); }, "TEST_NOT_DECLINED"},
        {"suspended and not declined",
         [](Session& s) {
             s.declined_tests.clear();
             s.stop_requested = true;
         },
         "SESSION_NOT_READY"},
    };
    for (const Case& c : cases) {
        ScopedClock clock;
        Session s = issued();
        ASSERT_TRUE(decline_pending_test(s));
        c.edit(s);
        const Session before = s;
        EXPECT_EQ(outcome(reenable_declined_test(s, "T1")), c.outcome) << c.name;
        if (c.outcome != "ok") {
            EXPECT_EQ(s, before) << c.name;
            continue;
        }
        EXPECT_TRUE(s.declined_tests.empty()) << c.name;
        EXPECT_EQ(s.state, State::HypothesisSetActive) << c.name;
        EXPECT_EQ(journal_value_to_json_text(s.audit.back().detail), R"({"test":"T1"})") << c.name;
        EXPECT_EQ(s.audit.back().event, "EXPLICIT_REENABLE") << c.name;
    }
}

TEST(SessionControl, AReviewedSessionWithNoSafeTestCanBeReenabled) {
    ScopedClock clock;
    Session s = issued();
    ASSERT_TRUE(decline_pending_test(s));
    ASSERT_TRUE(issue_next_test(s, "x-2"));  // only T1, declined: no safe test
    EXPECT_EQ(s.state, State::ManualReviewRequired);
    resume(s);
    EXPECT_EQ(s.state, State::ManualReviewRequired);
    ASSERT_EQ(outcome(reenable_declined_test(s, "T1")), "ok");
    EXPECT_EQ(s.state, State::HypothesisSetActive);
    ASSERT_TRUE(issue_next_test(s, "x-3"));
    EXPECT_EQ(s.pending->definition_id, "T1");
}

}  // namespace
}  // namespace vkr::diagnostic
