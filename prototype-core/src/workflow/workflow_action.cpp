/*
 * Turns a "workflow_" action name and its JSON data into a reply or one error code. The name is
 * looked up in a fixed table; list and create go to their own functions, while the other actions
 * first load the stored session and check that it belongs to the workflow. Get and audit are
 * answered from that loaded session. A change is rebuilt as an engine request, run by the
 * diagnostic engine on the same journal connection, and the engine's reply is parsed back into a
 * session before it is shown. Engine refusals are translated into the view's codes on the way out.
 */
#include "workflow/workflow_action.h"

#include <array>
#include <string>
#include <utility>

#include "diagnostic/diagnostic_action.h"
#include "diagnostic/journal_store.h"
#include "diagnostic/evidence_grading.h"
#include "diagnostic/session_control.h"
#include "diagnostic/session_start.h"
#include "diagnostic/start_request.h"
#include "fast_diagnosis/submission_evidence.h"
#include "text/unicode.h"
#include "text/utf8.h"
#include "workflow/workflow_plan.h"
#include "workflow/workflow_view.h"

namespace vkr::workflow {
namespace {

using diagnostic::Session;

constexpr std::string_view kInvalidInput = "INVALID_WORKFLOW_INPUT";

enum class Operation { List, Get, Create, Issue, Suspend, Resume, Decline, Submit, Audit };

struct ActionRow {
    std::string_view name;
    Operation operation;
    // The engine action it sends; empty for the actions answered from the stored session.
    std::string_view engine_action;
};
// One row for each Operation. A new action needs a row here and also a case in workflow_action or
// session_action, because the default branches there treat an operation without its own case as a
// plain change of an existing session.
constexpr std::array<ActionRow, 9> kActions = {{
    {"workflow_list", Operation::List, ""},
    {"workflow_get", Operation::Get, ""},
    {"workflow_create", Operation::Create, "diagnostic_start"},
    {"workflow_issue", Operation::Issue, "diagnostic_issue"},
    {"workflow_suspend", Operation::Suspend, "diagnostic_suspend"},
    {"workflow_resume", Operation::Resume, "diagnostic_resume"},
    {"workflow_decline", Operation::Decline, "diagnostic_decline"},
    {"workflow_submit", Operation::Submit, "diagnostic_submit"},
    {"workflow_audit", Operation::Audit, ""},
}};

// The match is exact and case-sensitive, so "WORKFLOW_LIST" gives null. The pointer leads into the
// static table and stays valid after the call.
const ActionRow* find_action(std::string_view name) {
    for (const ActionRow& row : kActions) {
        if (row.name.size() == name.size() && row.name == name) return &row;
    }
    return nullptr;
}

// The engine's codes that the view has no word for, as the view's own.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kEngineCodes = {{
    {diagnostic::kNoPendingExecution, diagnostic::kSessionNotReady},
    {diagnostic::kSessionIdRequired, kInvalidInput},
    {diagnostic::kInvalidSessionInput, kInvalidInput},
    {diagnostic::kInvalidDefinitionOrHypothesis, kInvalidInput},
    {diagnostic::kRequestTooLarge, kInvalidInput},
    {diagnostic::kEvidenceTooLarge, kInvalidInput},
}};

// On a hit the engine's own code is moved into the second part of the new error, so it is still
// there behind the view's code. A code that is not in the table passes through unchanged.
Error workflow_error(Error error) {
    for (const auto& [engine, view] : kEngineCodes) {
        if (error.code == engine) return Error(std::string(view), std::move(error.code));
    }
    return error;
}

// The engine's reply read back as a session and shown as the view reads it.
Result<json::Value> engine_reply(store::Connection& journal, std::string_view engine_action, json::Value request) {
    Result<json::Value> reply = diagnostic::diagnostic_action(journal, engine_action, std::move(request));
    if (!reply) return std::unexpected(workflow_error(std::move(reply).error()));
    Result<Session> session = diagnostic::session_from_json_value(*reply);
    if (!session) return fail(std::string(diagnostic::kSessionIntegrityFailed), session.error().code);
    return workflow_session_view(*session);
}

// Every action on an existing session passes through here first. The scope check has to follow the
// load because it reads the stored snapshot: the journal file can also hold engine sessions
// started under another policy.
Result<Session> load_workflow_session(store::Connection& journal, const json::Value& data) {
    const json::Value* session_id = data.get("session_id");
    if (!session_id || !session_id->is_string()) return diagnostic::fail_with(kInvalidInput);
    Result<Session> session = diagnostic::load_session_journal(journal, session_id->as_string());
    if (!session) return std::unexpected(workflow_error(std::move(session).error()));
    if (!is_workflow_snapshot(session->knowledge_snapshot)) return diagnostic::fail_with("WORKFLOW_SCOPE_REJECTED");
    return session;
}

// The members of the draft's envelope, exactly the six the view fills in.
constexpr std::array<std::string_view, 6> kEnvelopeKeys = {
    "permitted_hypothesis_ids", "reported_hypothesis_ids", "session_id",
    "test_definition_id",       "test_definition_version", "test_execution_id"};
// A key outside this list refuses the whole draft. A caller therefore cannot send "method" or
// "known_good_verified"; submission_request sets those itself.
constexpr std::array<std::string_view, 6> kDraftKeys = {"conditions_confirmed", "envelope", "expected_revision",
                                                        "observation",          "result",   "session_id"};
constexpr std::array<std::string_view, 4> kResultWords = {"PRESENT", "ABSENT", "UNKNOWN", "CONFLICT"};
constexpr std::size_t kMaxObservationChars = 4000;

// Looks for extra keys only. A missing key passes, and so does an empty object, so a member that
// must be there needs its own check.
template <std::size_t N>
bool keys_within(const json::Object& object, const std::array<std::string_view, N>& keys) {
    return std::ranges::all_of(object, [&](const json::Member& member) {
        return std::ranges::find(keys, member.key) != keys.end();
    });
}

// The technician's result draft as the engine's evidence. The answer is an observation of
// what is already visible: never a measurement, never a known-good swap.
Result<json::Value> submission_request(const json::Value& data) {
    const json::Object* draft = data.if_object();
    if (!draft || !keys_within(*draft, kDraftKeys)) return diagnostic::fail_with(kInvalidInput);
    const json::Value* observation = draft->find("observation");
    // The observation is judged before the other members, so a draft with a blank observation and
    // a bad result answers OBSERVATION_REQUIRED. Text over the limit gets that same code.
    if (!observation || !observation->is_string() || text::trim_white_space(observation->as_string()).empty() ||
        text::scalar_count(observation->as_string()) > kMaxObservationChars) {
        return diagnostic::fail_with("OBSERVATION_REQUIRED");
    }
    const json::Value* result = draft->find("result");
    const json::Value* conditions = draft->find("conditions_confirmed");
    const json::Value* envelope = draft->find("envelope");
    if (!result || !result->is_string() || std::ranges::find(kResultWords, result->as_string()) == kResultWords.end() ||
        !conditions || !conditions->is_bool() || !envelope || !envelope->is_object() ||
        !keys_within(envelope->as_object(), kEnvelopeKeys)) {
        return diagnostic::fail_with(kInvalidInput);
    }
    const json::Value* expected = draft->find("expected_revision");
    // A revision that is no whole number can name no stored revision.
    if (!expected || !expected->is_unsigned()) return diagnostic::fail_with(diagnostic::kStaleSessionRevision);
    // session_id is read without a check because session_action has already loaded the session by
    // it, which requires a string; keep that order. The last four members are fixed here and never
    // read from the draft.
    const diagnostic::Submission submission{
        .session_id = draft->find("session_id")->as_string(),
        .expected_revision = expected->unsigned_value(),
        .envelope = *envelope,
        .observation = observation->as_string(),
        .result = result->as_string(),
        .conditions_confirmed = *conditions->get_bool(),
        .method = "OBSERVATION",
        .compatible = false,
        .known_good_verified = false,
        .condition_ref = "",
    };
    Result<json::Value> request = fast::observation_evidence_request(submission);
    if (!request) return diagnostic::fail_with(kInvalidInput);
    return request;
}

Result<json::Value> session_action(store::Connection& journal, const ActionRow& row, const json::Value& data) {
    if (!data.is_object()) return diagnostic::fail_with(kInvalidInput);
    const Session session = VKR_TRY(load_workflow_session(journal, data));
    switch (row.operation) {
        case Operation::Get:
            return workflow_session_view(session);
        case Operation::Audit:
            return workflow_audit_record(session);
        case Operation::Submit:
            return engine_reply(journal, row.engine_action, VKR_TRY(submission_request(data)));
        default:
            break;
    }
    // Issue, suspend, resume and decline differ only in their row's engine action, so they share
    // this request. The revision is not checked here: what the caller sent, or a default value
    // when it is absent, goes to the engine, which refuses it as stale.
    const json::Value* expected = data.get("expected_revision");
    json::Value request = json::Object{
        {"expected_revision", expected ? *expected : json::Value()},
        {"session_id", session.session_id},
    };
    return engine_reply(journal, row.engine_action, std::move(request));
}

// No session exists yet, so the load and scope check are skipped and workflow_start_request judges
// the data before the engine is called. The engine action is written out here as well as in the
// Create row; change both together.
Result<json::Value> create_session(store::Connection& journal, const json::Value& data) {
    const diagnostic::Start start = VKR_TRY(workflow_start_request(data));
    return engine_reply(journal, "diagnostic_start", diagnostic::start_request_to_json_value(start));
}

}  // namespace

Result<json::Value> workflow_action(store::Connection& journal, std::string_view action, const json::Value& data) {
    const ActionRow* row = find_action(action);
    if (!row) return fail("UNKNOWN_WORKFLOW_ACTION");
    switch (row->operation) {
        case Operation::List:
            return list_workflow_sessions(journal);
        case Operation::Create:
            return create_session(journal, data);
        // The seven operations that need a stored session. List, by contrast, ignores data
        // altogether.
        default:
            return session_action(journal, *row, data);
    }
}

}  // namespace vkr::workflow
