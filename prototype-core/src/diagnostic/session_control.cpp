#include "diagnostic/session_control.h"

#include <algorithm>
#include <utility>

#include "diagnostic/evidence_grading.h"
#include "diagnostic/journal_store.h"
#include "diagnostic/session_start.h"
#include "diagnostic/test_issue.h"

namespace vkr::diagnostic {
namespace {

bool carries_event(std::span<const Audit> audit, std::span<const std::string_view> events) {
    return std::ranges::any_of(audit, [&](const Audit& entry) {
        return std::ranges::find(events, std::string_view(entry.event)) != events.end();
    });
}

bool has_quarantined_result(const Session& session) {
    return std::ranges::any_of(session.test_history, &Record::quarantined);
}

// No test can be issued, for a reason that nothing the technician does changes: the log is
// not an original one of this very model, or the model, revision or mapping gate holds back
// every test that is left. Asking for the next check would only fall back to this state.
bool held_for_evidence(const Session& session) {
    const bool none_eligible = std::ranges::all_of(
        session.definitions, [&](const Definition& definition) { return safety_gate_reason(session, definition).has_value(); });
    return none_eligible && (!session.raw_eligible || any_mapping_gate_block(session));
}

State resumed_state(const Session& session) {
    if (session.migration_record || has_quarantined_result(session) || history_needs_review(session.audit)) {
        return State::ManualReviewRequired;
    }
    if (session.pending) return State::AwaitingUserResult;
    return held_for_evidence(session) ? State::InsufficientEvidence : State::HypothesisSetActive;
}

}  // namespace

bool history_needs_review(std::span<const Audit> audit) { return carries_event(audit, kReviewMarkEvents); }

Status decline_pending_test(Session& session) {
    if (session.stop_requested || session.state == State::ManualReviewRequired) {
        return fail_with(kSessionNotReady);
    }
    if (!session.pending) return fail_with(kNoPendingExecution);
    const Execution execution = std::move(*session.pending);
    session.pending.reset();
    session.declined_tests.insert(execution.definition_id);
    session.state = State::TestAborted;
    push_audit(session, "TEST_DECLINED", execution_to_json_value(execution));
    return ok();
}

void suspend_session(Session& session) {
    session.stop_requested = true;
    session.state = State::SessionSuspended;
    push_audit(session, "SESSION_SUSPENDED", json::Value::empty_object());
}

void check_rule_versions_or_resume(Session& session, std::string_view engine, std::string_view rules,
                                   std::string_view state_machine) {
    if (session.engine_version != engine || session.rule_set_version != rules ||
        session.state_machine != state_machine) {
        // The session's own version texts stay: every later action records the migration again.
        session.migration_record = Migration{.old_engine = session.engine_version,
                                             .old_rules = session.rule_set_version,
                                             .old_state_machine = session.state_machine,
                                             .requested_engine = std::string(engine),
                                             .requested_rules = std::string(rules),
                                             .requested_state_machine = std::string(state_machine),
                                             .reason = std::string(kMigrationReason)};
        session.state = State::ManualReviewRequired;
        push_audit(session, "RULE_VERSION_MIGRATION_REQUIRED", migration_to_json_value(*session.migration_record));
        return;
    }
    session.state = resumed_state(session);
    session.stop_requested = false;
    mark_all_ruled_out(session);
    push_audit(session, "SESSION_RESUMED", json::Value::empty_object());
}

Status reenable_declined_test(Session& session, const std::string& definition_id) {
    if (session.stop_requested || session.pending || session.migration_record || has_quarantined_result(session) ||
        carries_event(session.audit, kReenableBlockingEvents)) {
        return fail_with(kSessionNotReady);
    }
    if (session.declined_tests.erase(definition_id) == 0) return fail_with(kTestNotDeclined);
    session.state = State::HypothesisSetActive;
    push_audit(session, "EXPLICIT_REENABLE", json::Object{{"test", definition_id}});
    return ok();
}

}  // namespace vkr::diagnostic
