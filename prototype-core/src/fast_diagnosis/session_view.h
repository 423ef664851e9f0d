#pragma once
// The fast session view: what every fast action that names a session answers. It is
// derived, never stored: the preview is rebuilt from the intake the session's snapshot
// keeps, read against the pack in force, and the session's own facts are laid over it -
// engine state, pending test, the safety gate of each test, the next test, a stage, test
// details, hypothesis entries, history, audit, the session's research notes and a board
// assessment. It writes nothing.
#include "base/error.h"
#include "diagnostic/session.h"
#include "fast_diagnosis/fast_context.h"
#include "json/value.h"

namespace vkr::fast {

// "SESSION_INTEGRITY_FAILED" when the stored intake cannot be read or previewed again
// (fast start never stores such a session; a journal from elsewhere may hold one). A notes
// read that fails shows inside the view.
Result<json::Value> fast_session_view(const FastContext& context, const diagnostic::Session& session);

}  // namespace vkr::fast
