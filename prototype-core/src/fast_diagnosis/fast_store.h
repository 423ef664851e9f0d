#pragma once
// The fast flow's store: the session journal's file, opened once and kept for the life of
// the process with its journal connection, the research pack it was opened with, and the
// append-only research notes table beside the journal. A journal session belongs to the
// fast flow only when its knowledge snapshot carries the fast policy.
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "diagnostic/session.h"
#include "fast_diagnosis/fast_context.h"
#include "store/connection.h"

namespace vkr::fast {

class FastStore {
public:
    FastStore(FastContext context, store::Connection journal)
        : context_(std::move(context)), journal_(std::move(journal)) {}

    const FastContext& context() const { return context_; }
    const FastKnowledge& knowledge() const { return *context_.knowledge; }
    const std::filesystem::path& database_path() const { return context_.database_path; }
    // Every journal read and append of the flow goes through this one connection.
    store::Connection& journal() { return journal_; }

private:
    FastContext context_;
    store::Connection journal_;
};

// Opens the journal first, so that a foreign or newer database is refused (with the
// journal's code) before any table of ours is created in it; then creates the notes table
// on a connection of its own. Failures of that step answer SQLite's message text.
Result<std::shared_ptr<FastStore>> open_fast_store(FastContext context);

// The session, its whole journal verified; "FAST_SCOPE_REJECTED" for a session that is not
// a fast session (its snapshot's `policy` is not exactly the fast policy).
Result<diagnostic::Session> load_fast_session(FastStore& store, std::string_view session_id);

}  // namespace vkr::fast
