#pragma once
// The one entry of the owner's step-by-step workflow: "workflow_" actions on the workflow
// journal, a session journal of the guided diagnosis engine that holds workflow sessions
// only. Every change of a session is an engine action, appended as the session's next
// revision; a refused action writes nothing.
//
// Runs while the command holds the data gate, on a journal connection opened for the call.
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::workflow {

// The session record, list or audit record the view reads, or one code: the view's own
// ("INVALID_WORKFLOW_INPUT", "IDENTITY_CONFIRMATION_REQUIRED", "OBSERVATION_REQUIRED",
// "STALE_SESSION_REVISION", "SESSION_NOT_READY", "SESSION_NOT_FOUND",
// "SESSION_INTEGRITY_FAILED", "WORKFLOW_SCOPE_REJECTED"), "UNKNOWN_WORKFLOW_ACTION", or
// SQLite's message text for a failure inside SQLite.
Result<json::Value> workflow_action(store::Connection& journal, std::string_view action, const json::Value& data);

}  // namespace vkr::workflow
