/*
 * Exercises the grading tables and the submission path for technician evidence, against sessions
 * built from shared fixtures. `issued` puts a test on a session, `answer` builds evidence that
 * matches it, and a test then spoils one property before `submitted` hands it in. The table tests
 * call the graders directly with hand-made facts, while the submission tests check state, history,
 * counters and audit together. Order matters throughout: a session needs a pending test before its
 * answer is built, and the clock must be scoped before a session is issued.
 */
#include "diagnostic/evidence_grading.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diagnostic/engine_fixtures_for_tests.h"
#include "diagnostic/test_issue.h"

namespace vkr::diagnostic {
namespace {

using namespace engine_fixtures;

// A session whose first eligible test is issued now.
Session issued(std::vector<Definition> definitions = {definition("T1")}) {
    // A new session already holds one audit entry, so the first execution id is "x-1", the value
    // the expected audit texts below spell out. Taking the id from the audit length gives a later
    // issue in the same session a new id, since the audit has grown by then.
    Session s = new_session(std::move(definitions));
    // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
    // returns void.
    EXPECT_TRUE(issue_next_test(s, "x-" + std::to_string(s.audit.size())));
    return s;
}

// Needs the former execution to be settled first, as an accepted submission does by clearing
// `pending`. A fatal failure here leaves only this helper, not the test that called it.
void issue_again(Session& s) {
    ASSERT_TRUE(issue_next_test(s, "x-" + std::to_string(s.audit.size())));
    ASSERT_TRUE(s.pending);
}

// Evidence that answers the pending test exactly, well taken, direct and positive on H1.
Evidence answer(const Session& s, Outcome outcome = Outcome::Positive, Direction direction = Direction::Positive,
                std::vector<std::string> reported = {"H1"}) {
    // With no pending test the execution, definition and permitted fields stay empty. The table
    // tests rely on this: they pass a fresh session, because grading does not look at the
    // identifiers.
    Evidence e;
    e.session_id = s.session_id;
    if (s.pending) {
        e.test_execution_id = s.pending->id;
        e.test_definition_id = s.pending->definition_id;
        e.test_definition_version = s.pending->definition_version;
        e.permitted_hypothesis_ids = s.pending->permitted_hypothesis_ids;
    }
    e.reported_hypothesis_ids = std::move(reported);
    e.raw = json::Object{{"observation", "no image"}};
    e.outcome = outcome;
    e.direction = direction;
    e.metadata_complete = e.polarity_correct = e.contact_valid = e.powered_off = true;
    return e;
}

// Folds the result into one string so that success and refusal compare alike. Quarantined evidence
// also gives "ok", so a test that cares must look at the history entry or the state.
std::string submitted(Session& s, Evidence e) {
    const Status status = submit_evidence(s, std::move(e));
    return status ? "ok" : status.error().code;
}

// An id that is not in the session also reads as Active, so use this only with ids the fixture is
// known to hold.
HypothesisStatus status_of(const Session& s, std::string_view id) {
    for (const Hypothesis& h : s.hypotheses) {
        if (h.id == id) return h.status;
    }
    return HypothesisStatus::Active;
}

// Both sizes go through a suspended session first and then the same session resumed, which shows
// the size check comes before readiness as well as the exact limit.
TEST(EvidenceSubmit, RawIsBoundedOnItsCanonicalTextBeforeAnyOtherCheck) {
    ScopedClock clock;
    for (const std::size_t size : {std::size_t{65'536}, std::size_t{65'537}}) {
        Session s = issued();
        s.stop_requested = true;  // the size is checked first, also in a suspended session
        Evidence e = answer(s);
        // The limit applies to the JSON text, not to the string held: 65,534 letters and two
        // quotes make 65,536 and pass, one letter more makes 65,537 and is refused. The letter
        // needs no escaping, so the text grows by the quotes alone.
        e.raw = json::Value(std::string(size - 2, 'r'));  // its text adds two quotes
        EXPECT_EQ(submitted(s, e), size == 65'536 ? "SESSION_NOT_READY" : "EVIDENCE_TOO_LARGE");
        // The refusal above left the session as it was, so the same evidence still answers the
        // pending test and can be sent again.
        s.stop_requested = false;
        EXPECT_EQ(submitted(s, e), size == 65'536 ? "ok" : "EVIDENCE_TOO_LARGE");
    }
}

TEST(EvidenceSubmit, RefusesASessionNotReadyAndChangesNothing) {
    // Each edit alone makes the session unready: a requested stop, a migration record, or a state
    // that waits for manual review. The evidence itself matches the pending test, so nothing else
    // can cause the refusal.
    const std::function<void(Session&)> edits[] = {
        [](Session& s) { s.stop_requested = true; },
        [](Session& s) { s.migration_record = Migration{}; },
        [](Session& s) { s.state = State::ManualReviewRequired; },
    };
    for (const auto& edit : edits) {
        ScopedClock clock;
        Session s = issued();
        edit(s);
        // Copied after the edit, so the comparison below sees only what the submission did.
        const Session before = s;
        EXPECT_EQ(submitted(s, answer(s)), "SESSION_NOT_READY");
        EXPECT_EQ(s, before);
    }
}

// Each case breaks the match in one way and names the check expected to catch it. The reason is
// the name of the field that failed, or "NO_PENDING_EXECUTION" when there is nothing to compare
// with.
TEST(EvidenceSubmit, QuarantinesEvidenceThatDoesNotAnswerThePendingTest) {
    struct Case {
        const char* name;
        std::function<void(Session&, Evidence&)> edit;
        std::string_view reason;  // empty: accepted
    };
    const Case cases[] = {
        {"no test pending", [](Session& s, Evidence&) { s.pending.reset(); }, "NO_PENDING_EXECUTION"},
        {"session and execution both wrong",
         [](Session&, Evidence& e) {
             // Two fields are wrong at once, and the reason must be `session_id`: the checks run
             // in table order and the first failure is the one reported.
             e.session_id = "other";
             e.test_execution_id = "other";
         },
         "session_id"},
        {"execution", [](Session&, Evidence& e) { e.test_execution_id += "0"; }, "test_execution_id"},
        {"definition", [](Session&, Evidence& e) { e.test_definition_id = "T2"; }, "test_definition_id"},
        {"definition version", [](Session&, Evidence& e) { e.test_definition_version = "v2"; },
         "test_definition_version"},
        {"permitted in another order", [](Session&, Evidence& e) { e.permitted_hypothesis_ids = {"H2", "H1"}; }, ""},
        {"permitted with one twice",
         [](Session&, Evidence& e) { e.permitted_hypothesis_ids = {"H1", "H2", "H1"}; }, "permitted_hypothesis_ids"},
        {"permitted missing one", [](Session&, Evidence& e) { e.permitted_hypothesis_ids = {"H1"}; },
         "permitted_hypothesis_ids"},
        {"nothing reported", [](Session&, Evidence& e) { e.reported_hypothesis_ids = {}; }, "reported_hypothesis_ids"},
        {"reported twice", [](Session&, Evidence& e) { e.reported_hypothesis_ids = {"H2", "H2"}; },
         "reported_hypothesis_ids"},
        {"reported but not permitted", [](Session&, Evidence& e) { e.reported_hypothesis_ids = {"H3"}; },
         "reported_hypothesis_ids"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedClock clock;
        Session s = issued();
        Evidence e = answer(s);
        c.edit(s, e);
        // Taken after the edit, so it is empty in the case without a pending test, and the audit
        // entry must then show null as the expected execution.
        const std::optional<Execution> pending = s.pending;
        const std::size_t audit_before = s.audit.size();
        ASSERT_EQ(submitted(s, e), "ok");
        // The accepted case lists the permitted ids as H2, H1 and passes, so their order does not
        // count. Their number does: H1, H2, H1 names no foreign id and is still quarantined.
        if (c.reason.empty()) {
            EXPECT_FALSE(s.test_history.back().quarantined);
            continue;
        }
        EXPECT_EQ(s.state, State::ManualReviewRequired);
        // Quarantine does not use up the execution. The test stays pending, the one issue stays
        // counted, and no retry is charged, because the evidence says nothing reliable about this
        // test.
        EXPECT_EQ(s.pending, pending);
        EXPECT_EQ(s.issue_counters.size(), 1u);
        EXPECT_TRUE(s.retry_counters.empty());
        EXPECT_EQ(status_of(s, "H1"), HypothesisStatus::Active);
        // The evidence is kept whole in the history with the lowest grades, although it was never
        // graded, so a reader can see what was received and why it was set aside.
        EXPECT_EQ(s.test_history.back(), (Record{e, Tev::Invalid, Dcv::Insufficient, true, std::string(c.reason), kT0}));
        EXPECT_EQ(audit_events(s, audit_before), (std::vector<std::string>{"EVIDENCE_HYPOTHESIS_MISMATCH",
                                                                           "EVIDENCE_QUARANTINED",
                                                                           "MANUAL_REVIEW_REQUIRED"}));
        // `audit_before` is the length before the submission and therefore the index of the first
        // entry it added, the mismatch entry.
        const json::Value& mismatch = s.audit[audit_before].detail;
        EXPECT_EQ(*mismatch.get("expected"), pending ? execution_to_json_value(*pending) : json::Value());
        EXPECT_EQ(*mismatch.get("reason"), json::Value(c.reason));
        EXPECT_EQ(*mismatch.get("received"), evidence_to_json_value(e));
        EXPECT_EQ(journal_value_to_json_text(s.audit.back().detail), "{\"reason\":\"" + std::string(c.reason) + "\"}");
    }
}

// Calls the grader directly, so lateness is a plain flag here instead of a clock setting. Powered
// measurement spoils only the diode and continuity kinds; an observation made under power stays
// Valid.
TEST(EvidenceGrades, TevTakesTheFirstRowThatHolds) {
    struct Case {
        const char* name;
        Kind kind;
        std::function<void(Evidence&, bool& expired)> edit;
        Tev tev;
    };
    const Case cases[] = {
        {"well taken", Kind::Observation, [](Evidence&, bool&) {}, Tev::Valid},
        {"late", Kind::Observation, [](Evidence&, bool& expired) { expired = true; }, Tev::Invalid},
        {"wrong polarity", Kind::Observation, [](Evidence& e, bool&) { e.polarity_correct = false; }, Tev::Invalid},
        {"bad contact", Kind::Observation, [](Evidence& e, bool&) { e.contact_valid = false; }, Tev::Invalid},
        {"aborted", Kind::Observation, [](Evidence& e, bool&) { e.outcome = Outcome::Abort; }, Tev::Invalid},
        {"diode measured powered", Kind::Diode, [](Evidence& e, bool&) { e.powered_off = false; }, Tev::Invalid},
        {"continuity measured powered", Kind::Continuity, [](Evidence& e, bool&) { e.powered_off = false; },
         Tev::Invalid},
        {"observation made powered", Kind::Observation, [](Evidence& e, bool&) { e.powered_off = false; }, Tev::Valid},
        {"metadata incomplete", Kind::Observation, [](Evidence& e, bool&) { e.metadata_complete = false; },
         Tev::Partial},
        {"metadata incomplete and aborted", Kind::Diode,
         [](Evidence& e, bool&) {
             // Incomplete metadata alone would give Partial. The abort gives Invalid, so the rows
             // for Invalid must come before the row for Partial.
             e.metadata_complete = false;
             e.outcome = Outcome::Abort;
         },
         Tev::Invalid},
    };
    for (const Case& c : cases) {
        const Definition d = definition("T1", c.kind);
        Evidence e = answer(new_session());
        bool expired = false;
        c.edit(e, expired);
        GradingFacts facts{.evidence = e, .definition = d, .expired = expired};
        EXPECT_EQ(grade_tev(facts), c.tev) << c.name;
    }
}

TEST(EvidenceGrades, DcvTakesTheFirstRowThatHolds) {
    struct Case {
        Tev tev;
        Outcome outcome;
        Kind kind;
        Dcv dcv;
    };
    // Evidence that is not Valid is Insufficient whatever its outcome, even a conflict, so that
    // row has to come before the one for Contradicted. A persisting fault depends on the kind: it
    // is Partial for a diode test and Insufficient for a flex control.
    const Case cases[] = {
        {Tev::Partial, Outcome::Positive, Kind::Observation, Dcv::Insufficient},
        {Tev::Invalid, Outcome::Conflict, Kind::Observation, Dcv::Insufficient},
        {Tev::Valid, Outcome::Ol, Kind::Diode, Dcv::Insufficient},
        {Tev::Valid, Outcome::FaultPersists, Kind::FlexControl, Dcv::Insufficient},
        {Tev::Valid, Outcome::FaultPersists, Kind::Diode, Dcv::Partial},
        {Tev::Valid, Outcome::Conflict, Kind::Observation, Dcv::Contradicted},
        {Tev::Valid, Outcome::Normal, Kind::Observation, Dcv::Partial},
        {Tev::Valid, Outcome::Positive, Kind::Observation, Dcv::Partial},
        {Tev::Valid, Outcome::Negative, Kind::Observation, Dcv::Partial},
    };
    for (const Case& c : cases) {
        const Definition d = definition("T1", c.kind);
        const Evidence e = answer(new_session(), c.outcome);
        GradingFacts facts{.evidence = e, .definition = d, .tev = c.tev};
        EXPECT_EQ(grade_dcv(facts), c.dcv) << static_cast<int>(c.outcome) << " " << static_cast<int>(c.kind);
    }
}

// The grades, the control flag and the count of hypotheses still open are all set by hand, so each
// condition can be varied alone. Ruling out needs every one of them: the row with a Negative
// outcome, High discrimination, a verified control, two open hypotheses and a Partial `dcv` gives
// RuledOutWithEvidence. Taking away the control, lowering the discrimination to Medium, or leaving
// one open hypothesis turns the same result into Weakened.
TEST(EvidenceGrades, HypothesisTargets) {
    using HS = HypothesisStatus;
    struct Case {
        Tev tev;
        Relevance relevance;
        Direction direction;
        Outcome outcome;
        Discrimination discrimination;
        bool control;
        std::size_t n;
        Dcv dcv;
        std::optional<HS> target;
    };
    const auto D = Relevance::Direct, I = Relevance::Indirect;
    const auto P = Direction::Positive, N = Direction::Negative;
    const auto H = Discrimination::High;
    const Case cases[] = {
        {Tev::Valid, D, P, Outcome::Positive, H, false, 2, Dcv::Partial, HS::Supported},
        {Tev::Valid, D, P, Outcome::Negative, H, false, 2, Dcv::Partial, HS::Supported},
        {Tev::Valid, D, P, Outcome::Normal, H, false, 2, Dcv::Partial, std::nullopt},
        {Tev::Partial, D, N, Outcome::Normal, H, false, 2, Dcv::Insufficient, HS::Weakened},
        {Tev::Partial, D, N, Outcome::Ol, H, false, 2, Dcv::Insufficient, std::nullopt},
        {Tev::Valid, I, N, Outcome::Negative, H, true, 2, Dcv::Partial, HS::Weakened},
        {Tev::Valid, I, N, Outcome::FaultPersists, H, true, 2, Dcv::Insufficient, std::nullopt},
        {Tev::Valid, D, N, Outcome::Negative, H, true, 2, Dcv::Partial, HS::RuledOutWithEvidence},
        {Tev::Valid, D, N, Outcome::FaultPersists, H, true, 3, Dcv::Partial, HS::RuledOutWithEvidence},
        {Tev::Valid, D, N, Outcome::Negative, H, false, 2, Dcv::Partial, HS::Weakened},
        {Tev::Valid, D, N, Outcome::Negative, H, true, 1, Dcv::Partial, HS::Weakened},
        {Tev::Valid, D, N, Outcome::Negative, Discrimination::Medium, true, 2, Dcv::Partial, HS::Weakened},
        {Tev::Valid, D, N, Outcome::FaultPersists, H, true, 2, Dcv::Insufficient, HS::Weakened},
        {Tev::Valid, D, N, Outcome::Normal, H, true, 2, Dcv::Partial, HS::Weakened},
        {Tev::Valid, D, N, Outcome::Ol, H, true, 2, Dcv::Insufficient, std::nullopt},
        {Tev::Valid, Relevance::None, N, Outcome::Negative, H, true, 2, Dcv::Partial, std::nullopt},
        {Tev::Valid, D, Direction::Neutral, Outcome::Negative, H, true, 2, Dcv::Partial, std::nullopt},
        {Tev::Valid, D, Direction::Ambiguous, Outcome::Positive, H, true, 2, Dcv::Partial, std::nullopt},
        {Tev::Partial, D, P, Outcome::Positive, H, true, 2, Dcv::Insufficient, std::nullopt},
        {Tev::Partial, I, N, Outcome::Negative, H, true, 2, Dcv::Insufficient, std::nullopt},
        {Tev::Valid, I, P, Outcome::Positive, H, true, 2, Dcv::Partial, std::nullopt},
    };
    // The cases carry no names, so a failure reports the position in the table, counted from zero.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        Definition d = definition("T1");
        d.relevance = c.relevance;
        d.discrimination = c.discrimination;
        const Evidence e = answer(new_session(), c.outcome, c.direction);
        GradingFacts facts{.evidence = e, .definition = d, .tev = c.tev, .dcv = c.dcv, .control_verified = c.control,
                           .not_ruled_out = c.n};
        EXPECT_EQ(hypothesis_target(facts), c.target) << "row " << i;
    }
}

TEST(EvidenceSubmit, InvalidResultsCountTowardsTheRetryLimit) {
    ScopedClock clock;
    Session s = issued();
    // The whole list is compared afterwards, which also proves that an invalid result leaves no
    // trace in the evidence logs.
    const std::vector<Hypothesis> hypotheses = s.hypotheses;
    const std::size_t audit_before = s.audit.size();
    // First counted result: an abort grades Invalid, clears the pending test and raises the
    // counter of T1 to 1.
    ASSERT_EQ(submitted(s, answer(s, Outcome::Abort)), "ok");
    EXPECT_FALSE(s.pending);
    EXPECT_EQ(s.state, State::TestAborted);
    EXPECT_EQ(s.retry_counters["T1"], 1u);
    EXPECT_EQ(s.hypotheses, hypotheses);
    EXPECT_EQ(audit_events(s, audit_before),
              (std::vector<std::string>{"EVIDENCE_ACCEPTED", "EXECUTION_INVALID_OR_ABORTED"}));
    EXPECT_EQ(journal_value_to_json_text(s.audit[audit_before].detail),
              R"({"dcv":"INSUFFICIENT","execution":"x-1","tev":"INVALID"})");
    EXPECT_EQ(journal_value_to_json_text(s.audit.back().detail), R"({"state":"TEST_ABORTED"})");

    issue_again(s);
    clock.set(s.pending->expires_at);  // at the second of expiry: still in time
    Evidence in_time = answer(s);
    // Wrong polarity is enough for Invalid by itself. This is the second counted result, and the
    // state asks for a retry since the outcome was not an abort.
    in_time.polarity_correct = false;
    ASSERT_EQ(submitted(s, in_time), "ok");
    EXPECT_EQ(s.state, State::RetryRequired);

    issue_again(s);
    // The evidence is otherwise perfect, so only the late second makes it Invalid. As the third
    // counted result it reaches the limit, which blocks T1 and makes the safety gate refuse it
    // from then on.
    clock.set(s.pending->expires_at + 1);  // a second late
    ASSERT_EQ(submitted(s, answer(s)), "ok");
    EXPECT_EQ(s.test_history.back().tev, Tev::Invalid);
    EXPECT_EQ(s.state, State::MaxRetryReached);
    EXPECT_EQ(s.blocked_tests, (std::set<std::string>{"T1"}));
    EXPECT_EQ(safety_gate_reason(s, s.definitions[0]), "BLOCKED");
}

TEST(EvidenceSubmit, AValidOpenLineChangesNoHypothesisButIsLogged) {
    ScopedClock clock;
    Session s = issued();
    // The result is negative on both hypotheses and validly taken, yet an open line grades
    // Insufficient and has no target. Both logs still receive the execution id, so the log records
    // what was examined and not only what changed.
    ASSERT_EQ(submitted(s, answer(s, Outcome::Ol, Direction::Negative, {"H1", "H2"})), "ok");
    EXPECT_EQ(s.test_history.back().dcv, Dcv::Insufficient);
    EXPECT_EQ(s.state, State::InsufficientEvidence);
    EXPECT_EQ(s.hypotheses[0].status, HypothesisStatus::Active);
    EXPECT_EQ(s.hypotheses[0].evidence_log, (std::vector<std::string>{"x-1"}));
    EXPECT_EQ(s.hypotheses[1].evidence_log, (std::vector<std::string>{"x-1"}));
}

TEST(EvidenceSubmit, AValidConflictSendsTheSessionToReview) {
    ScopedClock clock;
    Session s = issued();
    // H2 starts as ruled out to show that a conflict reopens even an excluded hypothesis as
    // Unresolved.
    s.hypotheses[1].status = HypothesisStatus::RuledOutWithEvidence;
    const std::size_t audit_before = s.audit.size();
    ASSERT_EQ(submitted(s, answer(s, Outcome::Conflict, Direction::Positive, {"H1", "H2"})), "ok");
    EXPECT_EQ(status_of(s, "H1"), HypothesisStatus::Unresolved);
    EXPECT_EQ(status_of(s, "H2"), HypothesisStatus::Unresolved);
    // A conflict takes its own path: it changes the statuses but adds nothing to the evidence
    // logs.
    EXPECT_TRUE(s.hypotheses[0].evidence_log.empty());
    EXPECT_EQ(s.state, State::ManualReviewRequired);
    EXPECT_EQ(audit_events(s, audit_before),
              (std::vector<std::string>{"EVIDENCE_ACCEPTED", "HYPOTHESIS_STATUS_CHANGED", "HYPOTHESIS_STATUS_CHANGED",
                                        "SOURCE_CONFLICT"}));
    // The first added entry is the acceptance and the second the change of H1, so offset 2 is the
    // change of H2.
    EXPECT_EQ(journal_value_to_json_text(s.audit[audit_before + 2].detail),
              R"({"execution":"x-1","from":"RULED_OUT_WITH_EVIDENCE","id":"H2","to":"UNRESOLVED"})");

    // The same with incomplete metadata is graded as a hypothesis update instead.
    Session partial = issued();
    // Incomplete metadata makes the evidence Partial and so its confirming grade Insufficient,
    // never Contradicted. The negative direction then weakens H1 as for any other partial result.
    Evidence e = answer(partial, Outcome::Conflict, Direction::Negative);
    e.metadata_complete = false;
    ASSERT_EQ(submitted(partial, e), "ok");
    EXPECT_EQ(status_of(partial, "H1"), HypothesisStatus::Weakened);
    EXPECT_EQ(partial.state, State::InsufficientEvidence);
}

// One supported hypothesis leaves the set active. The second, supported by a separate test, is
// what turns the state into a candidate for several faults.
TEST(EvidenceSubmit, TwoSupportedHypothesesMakeAMultipleFaultsCandidate) {
    ScopedClock clock;
    Session s = issued({definition("T1", Kind::Observation, 10), definition("T2", Kind::Observation, 5)});
    ASSERT_EQ(submitted(s, answer(s, Outcome::Positive, Direction::Positive, {"H1"})), "ok");
    EXPECT_EQ(s.state, State::HypothesisSetActive);
    issue_again(s);
    ASSERT_EQ(submitted(s, answer(s, Outcome::Positive, Direction::Positive, {"H2"})), "ok");
    EXPECT_EQ(status_of(s, "H1"), HypothesisStatus::Supported);
    EXPECT_EQ(status_of(s, "H2"), HypothesisStatus::Supported);
    EXPECT_EQ(s.state, State::MultipleFaultsCandidate);
}

// A diode test first (its result the control), then a continuity test of high
// discrimination on the same hypothesis.
Session with_control_result(Kind control_kind = Kind::Diode) {
    // C is issued first and T second. The tests below depend on that order: `test_history[0]` is
    // the control result, `definitions[0]` its definition, and `definitions[1]` the test still
    // pending.
    Session s = issued({definition("C", control_kind, 20), definition("T", Kind::Continuity, 10)});
    // This result names no control, so it can only weaken H1. That leaves H1 open for the second
    // test to rule out.
    EXPECT_EQ(submitted(s, answer(s, Outcome::Negative, Direction::Negative, {"H1"})), "ok");
    issue_again(s);
    return s;
}

TEST(EvidenceSubmit, RulesOutOnlyWithAVerifiedIndependentControl) {
    ScopedClock clock;
    {
        Session s = with_control_result();
        EXPECT_EQ(status_of(s, "H1"), HypothesisStatus::Weakened);
        Evidence e = answer(s, Outcome::Negative, Direction::Negative, {"H1"});
        // The reference is the execution id of the earlier result, not its definition id. H2 is
        // still open, so H1 is not the last hypothesis and may be ruled out.
        e.independent_control_ref = s.test_history[0].evidence.test_execution_id;
        ASSERT_EQ(submitted(s, e), "ok");
        EXPECT_EQ(status_of(s, "H1"), HypothesisStatus::RuledOutWithEvidence);
        EXPECT_EQ(s.state, State::HypothesisSetActive);
    }
    {
        // The same second result without a reference. H1 is already Weakened, so the move is no
        // change: the log grows to two entries while the change history and the audit of status
        // changes stay as they were.
        Session s = with_control_result();
        const std::size_t changes = s.hypotheses[0].change_history.size();
        const std::size_t audit_before = s.audit.size();
        ASSERT_EQ(submitted(s, answer(s, Outcome::Negative, Direction::Negative, {"H1"})), "ok");
        EXPECT_EQ(status_of(s, "H1"), HypothesisStatus::Weakened);  // weakened again: no change entry
        EXPECT_EQ(s.hypotheses[0].change_history.size(), changes);
        EXPECT_EQ(s.hypotheses[0].evidence_log.size(), 2u);
        EXPECT_EQ(audit_events(s, audit_before), (std::vector<std::string>{"EVIDENCE_ACCEPTED"}));
    }
}

// Starts from a control that verifies and spoils one condition at a time, mostly by editing the
// stored history or definitions after the second test is issued. The control must be a Valid,
// unquarantined entry with the same outcome and direction, from a measuring definition of another
// id and another kind.
TEST(EvidenceSubmit, TheIndependentControlMustBeAnotherMeasuringTestThatAgrees) {
    struct Case {
        const char* name;
        std::function<void(Session&, Evidence&)> edit;
        bool verified;
    };
    // The control reported only H1, so it cannot back evidence that reports H1 and H2. Outcomes
    // must be equal, not merely similar in effect: FaultPersists does not back Negative.
    const Case cases[] = {
        {"agrees", [](Session&, Evidence&) {}, true},
        {"another outcome", [](Session& s, Evidence&) { s.test_history[0].evidence.outcome = Outcome::FaultPersists; },
         false},
        {"another direction",
         [](Session& s, Evidence&) { s.test_history[0].evidence.direction = Direction::Neutral; }, false},
        {"quarantined", [](Session& s, Evidence&) { s.test_history[0].quarantined = true; }, false},
        {"only partial", [](Session& s, Evidence&) { s.test_history[0].tev = Tev::Partial; }, false},
        {"of the same definition", [](Session& s, Evidence&) { s.test_history[0].evidence.test_definition_id = "T"; },
         false},
        {"of a definition of the same kind",
         [](Session& s, Evidence&) { s.definitions[0].kind = Kind::Continuity; }, false},
        {"of an observation", [](Session& s, Evidence&) { s.definitions[0].kind = Kind::Observation; }, false},
        {"of a definition that is gone",
         [](Session& s, Evidence&) { s.test_history[0].evidence.test_definition_id = "gone"; }, false},
        {"reporting more than the control did",
         [](Session&, Evidence& e) { e.reported_hypothesis_ids = {"H1", "H2"}; }, false},
        {"naming another execution", [](Session&, Evidence& e) { e.independent_control_ref = "x-0"; }, false},
    };
    for (const Case& c : cases) {
        ScopedClock clock;
        Session s = with_control_result();
        Evidence e = answer(s, Outcome::Negative, Direction::Negative, {"H1"});
        e.independent_control_ref = s.test_history[0].evidence.test_execution_id;
        c.edit(s, e);
        EXPECT_EQ(independent_control_verified(s, s.definitions[1], e, *e.independent_control_ref), c.verified)
            << c.name;
    }
}

// Positive evidence does not quietly reopen an excluded hypothesis. The status stays and the
// session goes to review, unlike a valid conflict, which moves it to Unresolved.
TEST(EvidenceSubmit, EvidenceForARuledOutHypothesisNeedsReview) {
    ScopedClock clock;
    Session s = issued();
    s.hypotheses[0].status = HypothesisStatus::RuledOutWithEvidence;
    ASSERT_EQ(submitted(s, answer(s)), "ok");
    EXPECT_EQ(status_of(s, "H1"), HypothesisStatus::RuledOutWithEvidence);
    EXPECT_EQ(s.state, State::ManualReviewRequired);
    EXPECT_EQ(s.audit.back().event, "EXCLUDED_HYPOTHESIS_REQUIRES_REVIEW");
    EXPECT_EQ(journal_value_to_json_text(s.audit.back().detail), R"({"id":"H1"})");
}

// Called directly because grading never rules out the last open hypothesis, so submissions alone
// do not lead here. The first call shows that it does nothing while a hypothesis is open.
TEST(EvidenceSubmit, WhenEveryHypothesisIsRuledOutTheCauseIsNotIdentified) {
    ScopedClock clock;
    Session s = new_session();
    mark_all_ruled_out(s);
    EXPECT_EQ(s.state, State::HypothesisSetActive);
    for (Hypothesis& h : s.hypotheses) h.status = HypothesisStatus::RuledOutWithEvidence;
    mark_all_ruled_out(s);
    EXPECT_EQ(s.state, State::CauseNotIdentified);
    EXPECT_EQ(s.audit.back().event, "ALL_HYPOTHESES_RULED_OUT");
}

// A restored session can pass the load with consistent digests and still break what the
// engine keeps: refused whole, never read past the end of a list.
TEST(EvidenceSubmit, ASessionThatBreaksTheEnginesInvariantsIsRefusedUnchanged) {
    // The first edit removes the definition of the pending test, the second removes H2 although
    // the pending test still permits it.
    const std::function<void(Session&)> breaks[] = {
        [](Session& s) { s.definitions.clear(); },
        [](Session& s) { s.hypotheses.pop_back(); },
    };
    for (const auto& broken : breaks) {
        ScopedClock clock;
        Session s = issued();
        // Built before the session is broken, and reporting H2, so the evidence passes the
        // matching checks and the submission gets as far as looking up what is gone.
        const Evidence e = answer(s, Outcome::Positive, Direction::Positive, {"H2"});
        broken(s);
        const Session before = s;
        EXPECT_EQ(submitted(s, e), "SESSION_INTEGRITY_FAILED");
        EXPECT_EQ(s, before);
    }
}

}  // namespace
}  // namespace vkr::diagnostic
