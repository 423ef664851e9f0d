/*
 * Checks the gate order, the ranking, the readiness rules and the outcome when no test can be
 * issued. Three tests are tables whose rows edit a fresh session, so one row cannot affect the
 * next. The others drive `issue_next_test` on a single session, and where they issue repeatedly
 * they clear `pending` between calls, as a result would. Each test installs a test clock before it
 * makes its session, since the times end up in `pending`.
 */
#include "diagnostic/test_issue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diagnostic/engine_fixtures_for_tests.h"

namespace vkr::diagnostic {
namespace {

using namespace engine_fixtures;

// Varies just what the `ALREADY_COMPLETED` gate looks at: definition id, validity and quarantine.
Record result(std::string definition_id, Tev tev, bool quarantined = false) {
    Evidence evidence;
    evidence.test_definition_id = std::move(definition_id);
    return Record{.evidence = evidence, .tev = tev, .dcv = Dcv::Partial, .quarantined = quarantined};
}

TEST(SafetyGates, TheFirstGateThatRefusesGivesTheReason) {
    struct Case {
        const char* name;
        std::function<void(Session&, Definition&)> edit;
        std::optional<std::string_view> reason;
    };
    const Case cases[] = {
        {"eligible", [](Session&, Definition&) {}, std::nullopt},
        {"not raw eligible, even an observation", [](Session& s, Definition&) { s.raw_eligible = false; },
         "RAW_LOG_AND_EXACT_MODEL_REQUIRED"},
        {"a jumper for another model",
         [](Session&, Definition& d) {
             d.kind = Kind::Jumper;
             // Two gates would refuse this one. The model gate stands before the invasive one, so
             // its reason wins.
             d.model = "iPhone12,1";
         },
         "MODEL_MISMATCH"},
        {"model differs only in case", [](Session&, Definition& d) { d.model = "iphone14,2"; }, "MODEL_MISMATCH"},
        {"another board revision", [](Session&, Definition& d) { d.board_revision = "820-02101"; },
         "REVISION_MISMATCH"},
        {"jumper", [](Session&, Definition& d) { d.kind = Kind::Jumper; }, "INVASIVE_OPERATION_DISABLED"},
        {"IC replacement", [](Session&, Definition& d) { d.kind = Kind::IcReplacement; },
         "INVASIVE_OPERATION_DISABLED"},
        {"diode with a review reference of spaces",
         [](Session& s, Definition& d) {
             d.kind = Kind::Diode;
             s.device.mapping_review_ref = "   ";
         },
         "REVIEWED_MAPPING_REQUIRED"},
        {"diode with a review reference of 1,025 bytes",
         [](Session& s, Definition& d) {
             d.kind = Kind::Diode;
             s.device.mapping_review_ref = std::string(1025, 'r');
         },
         "REVIEWED_MAPPING_REQUIRED"},
        {"diode with a review reference of 1,024 bytes",
         [](Session& s, Definition& d) {
             d.kind = Kind::Diode;
             // 1,024 bytes is the last accepted length; the case above is one byte over.
             s.device.mapping_review_ref = std::string(1024, 'r');
         },
         std::nullopt},
        {"continuity without a boardview",
         [](Session& s, Definition& d) {
             d.kind = Kind::Continuity;
             s.device.boardview_available = false;
         },
         "REVIEWED_MAPPING_REQUIRED"},
        {"continuity without a net mapping version",
         [](Session& s, Definition& d) {
             d.kind = Kind::Continuity;
             s.device.net_mapping_version.reset();
         },
         "REVIEWED_MAPPING_REQUIRED"},
        {"observation on a device with no mapping at all",
         [](Session& s, Definition&) { s.device = Device{std::string(kModel), std::string(kBoard), false, {}, {}}; },
         std::nullopt},
        {"flex control on a device with no mapping at all",
         [](Session& s, Definition& d) {
             // Flex control is not a measuring kind, so the mapping gate lets it pass with both
             // mapping members empty.
             d.kind = Kind::FlexControl;
             s.device = Device{std::string(kModel), std::string(kBoard), false, {}, {}};
         },
         std::nullopt},
        {"declined and blocked",
         [](Session& s, Definition&) {
             // Both sets hold the id, and `DECLINED` is earlier in the table.
             s.declined_tests.insert("T1");
             s.blocked_tests.insert("T1");
         },
         "DECLINED"},
        {"blocked", [](Session& s, Definition&) { s.blocked_tests.insert("T1"); }, "BLOCKED"},
        {"issued twice", [](Session& s, Definition&) { s.issue_counters["T1"] = 2; }, std::nullopt},
        {"issued three times", [](Session& s, Definition&) { s.issue_counters["T1"] = 3; }, "ISSUE_LIMIT"},
        {"a valid result", [](Session& s, Definition&) { s.test_history = {result("T1", Tev::Valid)}; },
         "ALREADY_COMPLETED"},
        {"a valid result of another test", [](Session& s, Definition&) { s.test_history = {result("T2", Tev::Valid)}; },
         std::nullopt},
        {"only a quarantined valid result",
         [](Session& s, Definition&) { s.test_history = {result("T1", Tev::Valid, true)}; }, std::nullopt},
        {"only partial and invalid results",
         [](Session& s, Definition&) { s.test_history = {result("T1", Tev::Partial), result("T1", Tev::Invalid)}; },
         std::nullopt},
    };
    for (const Case& c : cases) {
        ScopedClock clock;
        Session session = new_session();
        // A copy, so an edit to the definition does not reach the session's own list. The gates
        // judge the argument and look up counters, sets and history by its id, which is why the
        // edits name `T1`.
        Definition definition = session.definitions[0];
        c.edit(session, definition);
        EXPECT_EQ(safety_gate_reason(session, definition), c.reason) << c.name;
    }
}

TEST(TestIssue, IssuesTheHighestPriorityThenTheLowestId) {
    ScopedClock clock;
    // `J` has the top priority but is a jumper, so a gate removes it before ranking. `B` is listed
    // first to show that list order does not count, and `A` sorts before `AB` because it is a
    // prefix of it.
    Session s = new_session({definition("B", Kind::Observation, 5), definition("A", Kind::Observation, 10),
                             definition("AB", Kind::Observation, 10), definition("J", Kind::Jumper, 99)});
    ASSERT_TRUE(issue_next_test(s, "x-1"));
    ASSERT_TRUE(s.pending);
    EXPECT_EQ(*s.pending, (Execution{"x-1", "A", "v1", {"H1", "H2"}, kT0, kT0 + 1800}));
    EXPECT_EQ(s.state, State::AwaitingUserResult);
    // Only the issued definition is counted; being eligible or refused leaves no entry.
    EXPECT_EQ(s.issue_counters, (std::map<std::string, std::uint32_t>{{"A", 1}}));
    // Entry 0 was there before issuing, so the refusal is entry 1 and the issue entry 2.
    EXPECT_EQ(audit_events(s, 1), (std::vector<std::string>{"SAFETY_GATE_BLOCKED", "TEST_ISSUED"}));
    EXPECT_EQ(journal_value_to_json_text(s.audit[1].detail), R"({"reason":"INVASIVE_OPERATION_DISABLED","test":"J"})");
    EXPECT_EQ(s.audit[2].detail, execution_to_json_value(*s.pending));

    // Then AB, then B: the order is A (10), AB (10), B (5).
    for (const char* next : {"AB", "B"}) {
        // A valid result makes the previous definition fail `ALREADY_COMPLETED`, so the next in
        // rank comes up. `J` is refused and audited again in each round.
        s.test_history.push_back(result(s.pending->definition_id, Tev::Valid));
        // Clearing `pending` is enough, as `AwaitingUserResult` is not among the states that stop
        // issuing.
        s.pending.reset();
        ASSERT_TRUE(issue_next_test(s, "x"));
        EXPECT_EQ(s.pending->definition_id, next);
    }
}

TEST(TestIssue, ExpiryIsReadFromASecondClockReading) {
    // Static, so the lambda can use it without a capture. The assignment below restarts it when
    // the test is run repeatedly in one process.
    static std::int64_t readings = 0;
    readings = 0;
    set_engine_clock_for_tests([] { return kT0 + readings++; });
    Session s = new_session();
    ASSERT_TRUE(issue_next_test(s, "x"));
    set_engine_clock_for_tests(nullptr);
    // The clock steps by 1 per reading and the two readings are consecutive: n for the issue time,
    // n + 1 + 1800 for the expiry, a difference of 1801.
    EXPECT_EQ(s.pending->expires_at - s.pending->issued_at, 1801);
}

TEST(TestIssue, RefusesASessionNotFitForIssuingAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(Session&)> edit;
        bool ready;
    };
    // Of the states listed, only manual review and cause not identified stop issuing. The expired
    // pending test ran out 2200 seconds before `kT0` and still blocks.
    const Case cases[] = {
        {"suspended", [](Session& s) { s.stop_requested = true; }, false},
        {"migration recorded", [](Session& s) { s.migration_record = Migration{}; }, false},
        {"manual review", [](Session& s) { s.state = State::ManualReviewRequired; }, false},
        {"cause not identified", [](Session& s) { s.state = State::CauseNotIdentified; }, false},
        {"an expired test pending",
         [](Session& s) { s.pending = Execution{"x0", "T1", "v1", {"H1"}, kT0 - 4000, kT0 - 2200}; }, false},
        {"retry required", [](Session& s) { s.state = State::RetryRequired; }, true},
        {"test aborted", [](Session& s) { s.state = State::TestAborted; }, true},
        {"max retry reached", [](Session& s) { s.state = State::MaxRetryReached; }, true},
        {"evidence quarantined", [](Session& s) { s.state = State::EvidenceQuarantined; }, true},
        {"insufficient evidence", [](Session& s) { s.state = State::InsufficientEvidence; }, true},
        {"multiple faults", [](Session& s) { s.state = State::MultipleFaultsCandidate; }, true},
    };
    for (const Case& c : cases) {
        ScopedClock clock;
        Session s = new_session();
        c.edit(s);
        // Taken after the edit, so the comparison shows only what issuing did, a stray audit entry
        // included.
        const Session before = s;
        const Status issued = issue_next_test(s, "x");
        EXPECT_EQ(issued ? "ok" : issued.error().code, c.ready ? "ok" : "SESSION_NOT_READY") << c.name;
        if (!c.ready) {
            EXPECT_EQ(s, before) << c.name;
        }
    }
}

TEST(TestIssue, WithNoEligibleTestTheStateSaysWhy) {
    struct Case {
        const char* name;
        bool raw_eligible;
        std::vector<Definition> definitions;
        std::function<void(Session&)> edit;
        State state;
        std::size_t blocked_entries;
    };
    // Gives `MODEL_MISMATCH`. Beside a jumper refused as invasive, this single reason is enough
    // for `InsufficientEvidence`.
    Definition other_model = definition("M");
    other_model.model = "iPhone12,1";
    // A session that is not raw eligible, or one refusal for model, revision or mapping, leads to
    // `InsufficientEvidence`. Declined and invasive refusals lead to `ManualReviewRequired`, as
    // does an empty list in a raw-eligible session, where there is no reason to find.
    const Case cases[] = {
        {"not raw eligible", false, {definition("T1"), definition("T2")}, [](Session&) {},
         State::InsufficientEvidence, 2},
        {"declined and invasive only", true, {definition("T1"), definition("J", Kind::Jumper)},
         [](Session& s) { s.declined_tests.insert("T1"); }, State::ManualReviewRequired, 2},
        {"one refused for its model", true, {definition("J", Kind::Jumper), other_model}, [](Session&) {},
         State::InsufficientEvidence, 2},
        {"one refused for its mapping", true, {definition("D", Kind::Diode)},
         [](Session& s) { s.device.boardview_available = false; }, State::InsufficientEvidence, 1},
        {"no definitions, raw eligible", true, {}, [](Session&) {}, State::ManualReviewRequired, 0},
        {"no definitions, not raw eligible", false, {}, [](Session&) {}, State::InsufficientEvidence, 0},
    };
    for (const Case& c : cases) {
        ScopedClock clock;
        Session s = new_session(c.definitions);
        s.raw_eligible = c.raw_eligible;
        c.edit(s);
        ASSERT_TRUE(issue_next_test(s, "x")) << c.name;
        EXPECT_EQ(s.state, c.state) << c.name;
        EXPECT_FALSE(s.pending) << c.name;
        // Refusals are audited while the definitions are walked, one for each, and the closing
        // entry comes after them.
        std::vector<std::string> expected(c.blocked_entries, "SAFETY_GATE_BLOCKED");
        expected.push_back("NO_SAFE_ELIGIBLE_TEST");
        EXPECT_EQ(audit_events(s, 1), expected) << c.name;
        EXPECT_EQ(s.audit.back().detail, json::Value::empty_object()) << c.name;
    }
}

TEST(TestIssue, TheFourthIssueOfOneDefinitionIsRefused) {
    ScopedClock clock;
    Session s = new_session();
    // Three rounds raise the counter of `T1` to 3. The gate refuses once the counter reaches
    // `max_retries`, so the third issue passes at 2 and the fourth call is stopped at 3.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(issue_next_test(s, "x" + std::to_string(i)));
        ASSERT_TRUE(s.pending) << i;
        s.pending.reset();
        s.state = State::RetryRequired;
    }
    ASSERT_TRUE(issue_next_test(s, "x3"));
    EXPECT_FALSE(s.pending);
    // The last entry is `NO_SAFE_ELIGIBLE_TEST`, so the refusal is the one before it.
    EXPECT_EQ(journal_value_to_json_text(s.audit[s.audit.size() - 2].detail), R"({"reason":"ISSUE_LIMIT","test":"T1"})");
    // The issue limit is not a model, revision or mapping reason, and the session is raw eligible.
    EXPECT_EQ(s.state, State::ManualReviewRequired);
}

}  // namespace
}  // namespace vkr::diagnostic
