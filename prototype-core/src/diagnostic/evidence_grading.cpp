/*
 * Takes one piece of submitted evidence, grades it and moves the session's hypotheses and state
 * accordingly. submit_evidence drives the work: it first matches the evidence to the pending
 * execution, then fills a GradingFacts step by step, grading the test's validity (Tev) before its
 * diagnostic value (Dcv), since the second reads the first. The grades and the hypothesis targets
 * come from ordered tables in which the first row that holds wins, so the order of rows is part of
 * the rules. Each accepted or quarantined result goes into test_history and the audit, and earlier
 * history can in turn back up a later result as an independent control.
 */
#include "diagnostic/evidence_grading.h"

#include <algorithm>
#include <set>
#include <utility>

#include "diagnostic/journal_store.h"
#include "diagnostic/session_ids.h"
#include "diagnostic/session_start.h"

namespace vkr::diagnostic {
namespace {


// The set holds views into the strings of ids, so it must not outlive that vector. Order and
// repeats are lost, which is why callers check has_repeated_id separately.
std::set<std::string_view> id_set(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

// Order does not matter: H2,H1 matches a pending H1,H2. A list H1,H1,H2 is refused although its
// set is equal. Reads session.pending, so it may run only after the check that it is set.
bool permitted_set_matches(const Session& s, const Evidence& e) {
    return !has_repeated_id(e.permitted_hypothesis_ids) &&
           id_set(e.permitted_hypothesis_ids) == id_set(s.pending->permitted_hypothesis_ids);
}

// Accepts a non-empty subset of the permitted ids without repeats. The empty case needs its own
// test because all_of is true for an empty list.
bool reported_ids_permitted(const Session& s, const Evidence& e) {
    if (e.reported_hypothesis_ids.empty() || has_repeated_id(e.reported_hypothesis_ids)) return false;
    const auto permitted = id_set(s.pending->permitted_hypothesis_ids);
    return std::ranges::all_of(e.reported_hypothesis_ids, [&](const std::string& id) { return permitted.contains(id); });
}

// The result points into session.definitions, or is null for an unknown id; it goes stale once
// that vector changes.
const Definition* find_definition(const Session& session, std::string_view id) {
    const auto found = std::ranges::find(session.definitions, id, &Definition::id);
    return found == session.definitions.end() ? nullptr : &*found;
}

Hypothesis* find_hypothesis(Session& session, std::string_view id) {
    const auto found = std::ranges::find(session.hypotheses, id, &Hypothesis::id);
    return found == session.hypotheses.end() ? nullptr : &*found;
}

// True as well for a session without hypotheses, since all_of holds on an empty range.
bool all_ruled_out(const Session& session) {
    return std::ranges::all_of(session.hypotheses,
                               [](const Hypothesis& h) { return h.status == HypothesisStatus::RuledOutWithEvidence; });
}

std::size_t count_not_ruled_out(const Session& session) {
    return static_cast<std::size_t>(std::ranges::count_if(
        session.hypotheses, [](const Hypothesis& h) { return h.status != HypothesisStatus::RuledOutWithEvidence; }));
}

// A stored session can pass the load and still break what the engine's own operations
// keep (a restored backup carries consistent digests): refuse it before anything changes
// rather than reach past the end of a list.
bool keeps_invariants(const Session& session, const Evidence& evidence) {
    // Later steps dereference the results of find_definition and find_hypothesis without a null
    // check; this test is what makes that valid. It needs session.pending to be set, so it runs
    // after the matching checks.
    if (!find_definition(session, session.pending->definition_id)) return false;
    return std::ranges::all_of(evidence.reported_hypothesis_ids, [&](const std::string& id) {
        return std::ranges::find(session.hypotheses, id, &Hypothesis::id) != session.hypotheses.end();
    });
}

// Records evidence that does not fit the pending execution and stops the session for manual
// review. The pending execution stays in place, and may also be absent, in which case the audit
// shows a null value as expected. The first audit entry must be built before the evidence is moved
// into the history.
void quarantine(Session& session, Evidence evidence, std::string_view reason) {
    push_audit(session, "EVIDENCE_HYPOTHESIS_MISMATCH",
               json::Object{{"expected", session.pending ? execution_to_json_value(*session.pending) : json::Value()},
                            {"reason", reason},
                            {"received", evidence_to_json_value(evidence)}});
    // Marked both quarantined and Invalid, so independent_control_verified will not take this
    // record as a control.
    session.test_history.push_back(Record{.evidence = std::move(evidence),
                                          .tev = Tev::Invalid,
                                          .dcv = Dcv::Insufficient,
                                          .quarantined = true,
                                          .reason = std::string(reason),
                                          .at = now_unix_seconds()});
    session.state = State::EvidenceQuarantined;
    push_audit(session, "EVIDENCE_QUARANTINED", json::Object{{"reason", reason}});
    // This is the state that remains, and it makes submit_evidence refuse further evidence.
    session.state = State::ManualReviewRequired;
    push_audit(session, "MANUAL_REVIEW_REQUIRED", json::Object{{"reason", reason}});
}

// Counts an invalid or aborted run against its definition and either allows another try or blocks
// the test.
void count_invalid_result(Session& session, const Definition& definition, Outcome outcome) {
    // operator[] starts a missing counter at 0, so the first invalid result gives 1.
    const std::uint32_t retries = ++session.retry_counters[definition.id];
    const auto issued = session.issue_counters.find(definition.id);
    const std::uint32_t issues = issued == session.issue_counters.end() ? 0 : issued->second;
    // Either counter reaching the limit is enough. With max_retries 2 and one issue, the first
    // invalid result leaves a retry and the second blocks the test; had the test already been
    // issued twice, the first would block it.
    if (retries >= session.max_retries || issues >= session.max_retries) {
        session.blocked_tests.insert(definition.id);
        session.state = State::MaxRetryReached;
    } else {
        session.state = outcome == Outcome::Abort ? State::TestAborted : State::RetryRequired;
    }
    push_audit(session, "EXECUTION_INVALID_OR_ABORTED", json::Object{{"state", state_to_json_value(session.state)}});
}

// Applies one graded result to each reported hypothesis in turn, then derives the session state
// from the outcome as a whole.
void update_hypotheses(Session& session, const GradingFacts& base, const std::string& execution_id) {
    for (const std::string& id : base.evidence.reported_hypothesis_ids) {
        GradingFacts facts = base;
        // Recounted for each id because the previous step may have ruled one out. If strong
        // negative evidence with outcome Negative reports H1 and H2, the only two left, H1 sees 2
        // and is ruled out; H2 then sees 1, is no longer a strong case and is only weakened.
        facts.not_ruled_out = count_not_ruled_out(session);
        if (const auto target = hypothesis_target(facts)) {
            // Evidence that would move an already excluded hypothesis leaves its status alone and
            // asks for review; the loop still handles the remaining ids.
            if (find_hypothesis(session, id)->status == HypothesisStatus::RuledOutWithEvidence) {
                session.state = State::ManualReviewRequired;
                push_audit(session, "EXCLUDED_HYPOTHESIS_REQUIRES_REVIEW", json::Object{{"id", id}});
            } else {
                change_hypothesis_status(session, id, *target, execution_id);
            }
        }
        // Logged even when the status did not change, so the log names the executions that
        // reported on this hypothesis and reached this step.
        find_hypothesis(session, id)->evidence_log.push_back(execution_id);
    }
    // submit_evidence refuses a session already in review, so finding that state here means the
    // loop above set it, and it must not be overwritten.
    if (session.state != State::ManualReviewRequired) {
        session.state = base.dcv == Dcv::Insufficient ? State::InsufficientEvidence : State::HypothesisSetActive;
        const auto supported = std::ranges::count(session.hypotheses, HypothesisStatus::Supported, &Hypothesis::status);
        // Two or more supported hypotheses take precedence over both states chosen above, even
        // when this result was itself insufficient.
        if (supported >= 2) session.state = State::MultipleFaultsCandidate;
    }
    // Runs last, so that CauseNotIdentified wins over the states set before it.
    mark_all_ruled_out(session);
}

bool outcome_is(const GradingFacts& f, Outcome o) { return f.evidence.outcome == o; }
// Decides whether negative evidence may rule a hypothesis out instead of weakening it. Requiring
// at least two hypotheses not yet ruled out keeps the last one from being excluded by the table.
bool strong_negative(const GradingFacts& f) {
    return f.definition.discrimination == Discrimination::High && f.control_verified && f.dcv != Dcv::Insufficient &&
           f.not_ruled_out >= 2;
}

}  // namespace

// Checked in order, and the first failure gives the quarantine reason. The test for a pending
// execution must stay first, because later rows dereference session.pending.
constexpr std::array<MatchingCheck, 7> kMatchingChecks = {{
    {"NO_PENDING_EXECUTION", [](const Session& s, const Evidence&) { return s.pending.has_value(); }},
    {"session_id", [](const Session& s, const Evidence& e) { return e.session_id == s.session_id; }},
    {"test_execution_id", [](const Session& s, const Evidence& e) { return e.test_execution_id == s.pending->id; }},
    {"test_definition_id",
     [](const Session& s, const Evidence& e) { return e.test_definition_id == s.pending->definition_id; }},
    {"test_definition_version",
     [](const Session& s, const Evidence& e) { return e.test_definition_version == s.pending->definition_version; }},
    {"permitted_hypothesis_ids", permitted_set_matches},
    {"reported_hypothesis_ids", reported_ids_permitted},
}};

// The rows for Invalid come before the one for complete metadata, so an expired result is Invalid
// however complete it is. What passes them is Valid with complete metadata and Partial without.
constexpr std::array<GradeRow<Tev>, 7> kTevRows = {{
    {[](const GradingFacts& f) { return f.expired; }, Tev::Invalid},
    {[](const GradingFacts& f) { return !f.evidence.polarity_correct; }, Tev::Invalid},
    {[](const GradingFacts& f) { return !f.evidence.contact_valid; }, Tev::Invalid},
    {[](const GradingFacts& f) { return outcome_is(f, Outcome::Abort); }, Tev::Invalid},
    {[](const GradingFacts& f) { return is_measuring_kind(f.definition.kind) && !f.evidence.powered_off; }, Tev::Invalid},
    {[](const GradingFacts& f) { return f.evidence.metadata_complete; }, Tev::Valid},
    {[](const GradingFacts&) { return true; }, Tev::Partial},
}};

// The first row keeps a test that was not fully valid from carrying diagnostic weight, so the rows
// after it deal with Valid results only.
constexpr std::array<GradeRow<Dcv>, 5> kDcvRows = {{
    {[](const GradingFacts& f) { return f.tev != Tev::Valid; }, Dcv::Insufficient},
    {[](const GradingFacts& f) { return outcome_is(f, Outcome::Ol); }, Dcv::Insufficient},
    {[](const GradingFacts& f) {
         // A persisting fault is Insufficient for this kind alone; for other kinds it falls
         // through to Partial. Such a result can therefore weaken a directly relevant hypothesis
         // but not rule it out, as strong_negative refuses Insufficient.
         return outcome_is(f, Outcome::FaultPersists) && f.definition.kind == Kind::FlexControl;
     },
     Dcv::Insufficient},
    {[](const GradingFacts& f) { return outcome_is(f, Outcome::Conflict); }, Dcv::Contradicted},
    {[](const GradingFacts&) { return true; }, Dcv::Partial},
}};

// Rows pair fixed grades with a condition, and an empty target means no change. Neutral or
// ambiguous directions and relevance None have no row, so they leave the status alone. A Partial
// test can at most weaken. For Valid, direct, negative evidence the last three rows exclude one
// another: not strong weakens, strong with Normal weakens, strong with another outcome rules out,
// and Ol matches none of them.
constexpr std::array<TargetRow, 7> kTargetRows = {{
    {Tev::Valid, Relevance::Direct, Direction::Positive,
     [](const GradingFacts& f) { return outcome_is(f, Outcome::Positive) || outcome_is(f, Outcome::Negative); },
     HypothesisStatus::Supported},
    {Tev::Valid, Relevance::Direct, Direction::Positive, [](const GradingFacts&) { return true; }, std::nullopt},
    {Tev::Partial, Relevance::Direct, Direction::Negative,
     [](const GradingFacts& f) { return !outcome_is(f, Outcome::Ol); }, HypothesisStatus::Weakened},
    {Tev::Valid, Relevance::Indirect, Direction::Negative,
     [](const GradingFacts& f) { return !outcome_is(f, Outcome::Ol) && f.dcv != Dcv::Insufficient; },
     HypothesisStatus::Weakened},
    {Tev::Valid, Relevance::Direct, Direction::Negative,
     [](const GradingFacts& f) { return !outcome_is(f, Outcome::Ol) && !strong_negative(f); },
     HypothesisStatus::Weakened},
    {Tev::Valid, Relevance::Direct, Direction::Negative,
     [](const GradingFacts& f) { return outcome_is(f, Outcome::Normal) && strong_negative(f); },
     HypothesisStatus::Weakened},
    {Tev::Valid, Relevance::Direct, Direction::Negative,
     [](const GradingFacts& f) {
         // Abort and a Valid Conflict are handled before this table is consulted, so what arrives
         // here from submit_evidence is FaultPersists, Positive or Negative.
         return !outcome_is(f, Outcome::Ol) && !outcome_is(f, Outcome::Normal) && strong_negative(f);
     },
     HypothesisStatus::RuledOutWithEvidence},
}};

// Reads facts.expired, which must be set beforehand; the other inputs come from the evidence and
// the definition.
Tev grade_tev(const GradingFacts& facts) {
    for (const auto& row : kTevRows) {
        if (row.holds(facts)) return row.grade;
    }
    return Tev::Partial;  // the last row always holds
}

// Needs facts.tev to be graded already.
Dcv grade_dcv(const GradingFacts& facts) {
    for (const auto& row : kDcvRows) {
        if (row.holds(facts)) return row.grade;
    }
    return Dcv::Partial;  // the last row always holds
}

// Needs both grades, control_verified and a current not_ruled_out. An empty result means the
// status stays as it is, whether a row said so or no row matched.
std::optional<HypothesisStatus> hypothesis_target(const GradingFacts& facts) {
    for (const TargetRow& row : kTargetRows) {
        if (row.tev == facts.tev && row.relevance == facts.definition.relevance &&
            row.direction == facts.evidence.direction && row.holds(facts)) {
            return row.target;
        }
    }
    return std::nullopt;
}

// The refusals that return a failure come before any change to the session. A mismatch or an
// invalid test returns ok, because it has been recorded and the session has moved on; callers must
// read the state to learn the verdict.
Status submit_evidence(Session& session, Evidence evidence) {
    // Measures the serialized JSON in bytes; a text of exactly the limit is accepted.
    if (journal_value_to_json_text(evidence.raw).size() > kMaxEvidenceRawBytes) {
        return fail_with(kEvidenceTooLarge);
    }
    if (session.stop_requested || session.migration_record || session.state == State::ManualReviewRequired) {
        return fail_with(kSessionNotReady);
    }
    for (const MatchingCheck& check : kMatchingChecks) {
        if (!check.holds(session, evidence)) {
            quarantine(session, std::move(evidence), check.reason);
            return ok();
        }
    }
    if (!keeps_invariants(session, evidence)) return fail_with(kSessionIntegrityFailed);

    // Moving out of an optional leaves it engaged, so the reset is what actually clears the
    // pending execution.
    const Execution execution = std::move(*session.pending);
    session.pending.reset();
    // A copy, so that the grading facts never point into the session while it changes.
    const Definition definition = *find_definition(session, execution.definition_id);

    GradingFacts facts{.evidence = evidence, .definition = definition};
    // Strictly later: a result handled in the very second of expires_at still counts.
    facts.expired = now_unix_seconds() > execution.expires_at;
    facts.tev = grade_tev(facts);
    // Looks only at earlier records, as this evidence joins the history further down. Without a
    // reference the second operand is not evaluated, so the optional is not dereferenced when
    // empty.
    facts.control_verified = evidence.independent_control_ref &&
                             independent_control_verified(session, definition, evidence, *evidence.independent_control_ref);
    facts.dcv = grade_dcv(facts);

    // The evidence is copied, not moved, because the steps below still read it.
    session.test_history.push_back(Record{.evidence = evidence,
                                          .tev = facts.tev,
                                          .dcv = facts.dcv,
                                          .quarantined = false,
                                          .reason = std::nullopt,
                                          .at = now_unix_seconds()});
    push_audit(session, "EVIDENCE_ACCEPTED",
               json::Object{{"dcv", dcv_to_json_value(facts.dcv)},
                            {"execution", execution.id},
                            {"tev", tev_to_json_value(facts.tev)}});

    // An invalid test says nothing about the hypotheses, so only the retry counters and the state
    // change.
    if (facts.tev == Tev::Invalid) {
        count_invalid_result(session, definition, evidence.outcome);
        return ok();
    }
    // Only a Valid conflict sets the reported hypotheses to Unresolved, including ones already
    // ruled out; a Partial one goes on to the ordinary update.
    if (facts.tev == Tev::Valid && evidence.outcome == Outcome::Conflict) {
        for (const std::string& id : evidence.reported_hypothesis_ids) {
            change_hypothesis_status(session, id, HypothesisStatus::Unresolved, execution.id);
        }
        session.state = State::ManualReviewRequired;
        push_audit(session, "SOURCE_CONFLICT", json::Object{{"execution", execution.id}});
        return ok();
    }
    update_hypotheses(session, facts, execution.id);
    return ok();
}

// Does nothing for an unknown id or an unchanged status, so change_history and the audit gain
// entries for real transitions only.
void change_hypothesis_status(Session& session, std::string_view hypothesis_id, HypothesisStatus status,
                              std::string_view execution_id) {
    Hypothesis* hypothesis = find_hypothesis(session, hypothesis_id);
    if (!hypothesis || hypothesis->status == status) return;
    const HypothesisStatus from = hypothesis->status;
    hypothesis->change_history.push_back(Change{std::string(execution_id), from, status});
    hypothesis->status = status;
    push_audit(session, "HYPOTHESIS_STATUS_CHANGED",
               json::Object{{"execution", execution_id},
                            {"from", hypothesis_status_to_json_value(from)},
                            {"id", hypothesis_id},
                            {"to", hypothesis_status_to_json_value(status)}});
}

void mark_all_ruled_out(Session& session) {
    if (!all_ruled_out(session)) return;
    session.state = State::CauseNotIdentified;
    push_audit(session, "ALL_HYPOTHESES_RULED_OUT", json::Value::empty_object());
}

// Searches the history for the record named by control_ref and checks that a different kind of
// measurement gave the same finding.
bool independent_control_verified(const Session& session, const Definition& definition, const Evidence& evidence,
                                  std::string_view control_ref) {
    return std::ranges::any_of(session.test_history, [&](const Record& earlier) {
        const Evidence& e = earlier.evidence;
        if (earlier.quarantined || earlier.tev != Tev::Valid) return false;
        if (e.test_execution_id != control_ref || e.test_definition_id == definition.id) return false;
        if (e.direction != evidence.direction || e.outcome != evidence.outcome) return false;
        const auto reported = id_set(e.reported_hypothesis_ids);
        // The control must cover every hypothesis now reported: a control on H1,H2 backs evidence
        // on H1, but not the reverse.
        if (!std::ranges::all_of(evidence.reported_hypothesis_ids,
                                 [&](const std::string& id) { return reported.contains(id); })) {
            return false;
        }
        const Definition* control = find_definition(session, e.test_definition_id);
        // The control's own definition must still be found and be of a measuring kind. The kinds
        // must differ too, so a second Diode test under another definition cannot back a Diode
        // test.
        return control && is_measuring_kind(control->kind) && control->kind != definition.kind;
    });
}

}  // namespace vkr::diagnostic
