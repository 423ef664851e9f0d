/*
 * Serves one named request against the journal of stored sessions. diagnostic_action bounds the
 * request's size and looks up its name; a start and a get then take their own short paths. Any
 * other name, even an unknown one, first needs a session that loads and a matching revision, after
 * which run_operation edits the loaded Session in memory. The journal is written by
 * append_session_revision at the end, so a failure in an earlier step leaves it as it was.
 */
#include "diagnostic/diagnostic_action.h"

#include <string>
#include <utility>

#include "diagnostic/evidence_grading.h"
#include "diagnostic/journal_store.h"
#include "diagnostic/session_control.h"
#include "diagnostic/session_start.h"
#include "diagnostic/start_request.h"
#include "diagnostic/test_issue.h"

namespace vkr::diagnostic {
namespace {

// A request without the key gets the same answer as an outdated number, so a caller cannot change
// a session without naming the revision it has read.
bool matches_expected_revision(const json::Value& request, std::uint64_t revision) {
    const json::Value* expected = request.get("expected_revision");
    // Only a JSON non-negative integer: a string, a fraction (3.0 included) or a negative
    // number never names a revision.
    return expected && expected->is_unsigned() && expected->unsigned_value() == revision;
}

// The three versions are compared for equality, not order: a session from a later engine is turned
// away just like one from an earlier engine.
bool versions_match(const Session& session) {
    return session.engine_version == kEngineVersion && session.rule_set_version == kRuleSetVersion &&
           session.state_machine == kStateMachineVersion;
}

Result<json::Value> start_session(store::Connection& connection, json::Value request) {
    // The request is parsed first, so a malformed one fails before an id is drawn or anything is
    // stored.
    Start start = VKR_TRY(start_from_json_value(request));
    std::string session_id = VKR_TRY(new_uuid_v4_text(connection));
    Session session = VKR_TRY(build_session_from_start(std::move(session_id), std::move(start)));
    // The flag is true for the first revision of a new session; diagnostic_action passes false for
    // each later one.
    VKR_TRY(append_session_revision(connection, session, true));
    return session_into_json_value(std::move(session));
}

// Step 8: the requested operation on the loaded session.
Status run_operation(store::Connection& connection, const DiagnosticActionRow* row, const json::Value& request,
                     Session& session) {
    // An unknown name is refused here and not at the lookup, so session and revision errors come
    // first: an unknown action that names revision 4 of a session at 0 is answered as stale.
    if (!row) return fail_with(kUnknownDiagnosticAction);
    switch (row->operation) {
        case DiagnosticOperation::Issue: {
            // The id is drawn before it is known whether a test is left to issue; when none is, it
            // goes unused.
            std::string execution_id = VKR_TRY(new_uuid_v4_text(connection));
            return issue_next_test(session, std::move(execution_id));
        }
        case DiagnosticOperation::Submit: {
            const json::Value* evidence_value = request.get("evidence");
            // Absent evidence is read as null, so both cases get the reader's own message for a
            // wrong type.
            Evidence evidence = VKR_TRY(evidence_from_json_value(evidence_value ? *evidence_value : json::Value()));
            return submit_evidence(session, std::move(evidence));
        }
        case DiagnosticOperation::Decline:
            return decline_pending_test(session);
        case DiagnosticOperation::Suspend:
            suspend_session(session);
            return ok();
        case DiagnosticOperation::Resume:
            // versions_match has already held when this runs, so the versions passed here equal
            // the session's own. The mismatch is handled by the same call in diagnostic_action.
            check_rule_versions_or_resume(session, kEngineVersion, kRuleSetVersion, kStateMachineVersion);
            return ok();
        case DiagnosticOperation::Reenable: {
            const json::Value* test_id = request.get("test_definition_id");
            if (!test_id || !test_id->is_string()) return fail_with(kTestIdRequired);
            return reenable_declined_test(session, test_id->as_string());
        }
        case DiagnosticOperation::Recurrence: {
            const json::Value* note = request.get("note");
            // The state is set whatever it was before, and an absent note is recorded as null.
            session.state = State::ManualReviewRequired;
            push_audit(session, "RECURRENCE_REPORTED", note ? *note : json::Value());
            return ok();
        }
        case DiagnosticOperation::Start:
        case DiagnosticOperation::Get:
            break;  // answered before the session is changed
    }
    return fail_with(kUnknownDiagnosticAction);
}

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and the caller
// does not own it.
const DiagnosticActionRow* find_diagnostic_action(std::string_view name) {
    for (const DiagnosticActionRow& row : kDiagnosticActions) {
        if (row.name.size() == name.size() && row.name.compare(name) == 0) return &row;
    }
    return nullptr;
}

Result<json::Value> diagnostic_action(store::Connection& connection, std::string_view action, json::Value request) {
    // Measured on the canonical text, so the caller's blanks and key order do not count;
    // for every name, known or not.
    if (journal_value_to_json_text(request).size() > kMaxActionRequestBytes) return fail_with(kRequestTooLarge);

    const DiagnosticActionRow* row = find_diagnostic_action(action);
    if (row && row->operation == DiagnosticOperation::Start) return start_session(connection, std::move(request));

    const json::Value* session_id = request.get("session_id");
    if (!session_id || !session_id->is_string()) return fail_with(kSessionIdRequired);
    Session session = VKR_TRY(load_session_journal(connection, session_id->as_string()));
    if (row && row->operation == DiagnosticOperation::Get) return session_into_json_value(std::move(session));

    // The revision comes before the rule versions: a stale caller gets an error and cannot send a
    // session to review.
    if (!matches_expected_revision(request, session.revision)) return fail_with(kStaleSessionRevision);
    if (!versions_match(session)) {
        // Not run under other rules, whatever was asked: recorded and sent to review.
        check_rule_versions_or_resume(session, kEngineVersion, kRuleSetVersion, kStateMachineVersion);
    } else {
        // A failed operation returns from here, so the session it may have partly changed is
        // dropped before the append.
        VKR_TRY(run_operation(connection, row, request, session));
    }
    // The append comes before the reply, so a caller is never handed a changed session that was
    // not stored.
    VKR_TRY(append_session_revision(connection, session, false));
    return session_into_json_value(std::move(session));
}

}  // namespace vkr::diagnostic
