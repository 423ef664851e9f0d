/*
 * Builds the shared store from a context and loads journal sessions through it. Opening comes
 * first, because loading runs on the journal connection that the store keeps.
 */
#include "fast_diagnosis/fast_store.h"

#include <utility>

#include "diagnostic/journal_store.h"
#include "fast_diagnosis/fast_intake.h"
#include "fast_diagnosis/research_notes.h"

namespace vkr::fast {

Result<std::shared_ptr<FastStore>> open_fast_store(FastContext context) {
    store::Connection journal = VKR_TRY(diagnostic::open_diagnostic_journal_file(context.database_path.string()));
    // The lambda gives both VKR_TRY steps one place to return to, so either failure passes through
    // the conversion below.
    auto notes_table = [&]() -> Status {
        store::Connection connection = VKR_TRY(open_notes_connection(context.database_path, false));
        return connection.exec(kResearchNotesSchema);
    }();
    if (!notes_table) return std::unexpected(sqlite_message_error(std::move(notes_table).error()));
    return std::make_shared<FastStore>(std::move(context), std::move(journal));
}

Result<diagnostic::Session> load_fast_session(FastStore& store, std::string_view session_id) {
    diagnostic::Session session = VKR_TRY(diagnostic::load_session_journal(store.journal(), session_id));
    const json::Value* policy = session.knowledge_snapshot.get("policy");
    // A missing policy, one that is not a string and a different string get the same refusal.
    if (!policy || !policy->is_string() || policy->as_string() != kFastPolicy) return fail("FAST_SCOPE_REJECTED");
    return session;
}

}  // namespace vkr::fast
