#pragma once
// The records the workflow view reads, derived from a session and never stored: the
// session as the view shows it, the audit record, and the list of saved sessions.
#include "base/error.h"
#include "diagnostic/session.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::workflow {

// {`session_id`, `revision`, `state`, `parsed` (the reader's facts of the session's log),
// `evidence_level`, `hypotheses`, `missing`, `pending` (null when none), `all_completed`,
// `history`}.
json::Value workflow_session_view(const diagnostic::Session& session);

// {`session_id`, `test_history` (the engine's records), `audit` (the trail, oldest first)}.
json::Value workflow_audit_record(const diagnostic::Session& session);

// The reason word of one history entry, as the view names it.
std::string_view history_reason(const diagnostic::Record& record);

// At most this many sessions are listed, newest change first.
inline constexpr std::size_t kMaxListedSessions = 100;

// {`sessions`: [{`session_id`, `model`, `updated_at`, `state`}]}, read from each workflow
// session's newest revision, with "sessions_limit_reached": true beside the list when
// more sessions exist. SQLite's message text on failure.
Result<json::Value> list_workflow_sessions(store::Connection& journal);

}  // namespace vkr::workflow
