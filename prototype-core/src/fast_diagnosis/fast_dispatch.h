#pragma once
// The one entry of the fast first-level flow. It chooses the action, reads and checks its
// input, turns the technician's fast answers into the engine's requests, keeps research
// notes, and answers sessions as the fast session view. It never changes a session itself:
// every change goes through the session engine, which appends the new revision.
//
// Runs while the command holds the data gate and the fast state, one call at a time.
#include <string_view>

#include "base/error.h"
#include "fast_diagnosis/fast_store.h"
#include "json/value.h"

namespace vkr::fast {

// The reply, or an upper-case code, or SQLite's message text for a failure inside SQLite of
// the list, the notes and the note recording. `owner`: the request was established as an
// authorised owner request; read by "fast_audit" alone.
Result<json::Value> fast_action_dispatch(FastStore& store, std::string_view action, const json::Value& data, bool owner);

}  // namespace vkr::fast
