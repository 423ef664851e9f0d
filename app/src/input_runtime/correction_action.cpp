// The correction of a recorded test result. The session journal and the correction chain
// are services; what the command checks itself, and in which order, is here.
#include <algorithm>
#include <chrono>

#include "data_path/data_path.h"
#include "input_runtime/actions.h"
#include "input_runtime/input_store.h"
#include "input_runtime/limits.h"
#include "text/unicode.h"

namespace vkr::input {
namespace {

bool is_string(const json::Value* value) { return value && value->is_string(); }

// Only an integer written without fraction or exponent counts: 3.0 is not revision 3.
bool is_revision(const json::Value* value, std::uint64_t revision) {
    return value && value->is_unsigned() && value->unsigned_value() == revision;
}

bool is_usable_note(const json::Value* note) {
    return is_string(note) && note->as_string().size() <= kMaxCorrectionNoteBytes &&
           !text::trim_white_space(note->as_string()).empty();
}

std::int64_t now_utc_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Result<json::Value> correct_session(ActionCall& call) {
    const json::Value& data = call.data;
    const json::Value* session_id = data.get("session_id");
    if (!is_string(session_id)) return fail("SESSION_ID_REQUIRED");
    const std::filesystem::path data_dir = VKR_TRY(resolve_data_dir());
    const CorrectionSession session =
        VKR_TRY(call.service.load_correction_session(data_dir, session_id->as_string()));
    if (!is_revision(data.get("expected_revision"), session.revision)) return fail("STALE_SESSION_REVISION");
    const json::Value* execution_id = data.get("execution_id");
    if (!is_string(execution_id)) return fail("EXECUTION_REQUIRED");
    if (std::ranges::find(session.test_execution_ids, execution_id->as_string()) == session.test_execution_ids.end()) {
        return fail("EVIDENCE_HYPOTHESIS_MISMATCH");
    }
    const json::Value* note = data.get("note");
    if (!is_usable_note(note)) return fail("CORRECTION_REQUIRED");

    json::Value request = json::Object{{"session_id", *session_id},
                                       {"execution_id", *execution_id},
                                       {"note", *note},
                                       {"at", now_utc_seconds()},
                                       {"action", "CORRECTION_REQUESTED"},
                                       {"original_preserved", true},
                                       {"manual_review_required", true},
                                       {"verified", false}};
    const std::filesystem::path store = VKR_TRY(input_store_path());
    return call.service.append_input_correction(store, session_id->as_string(), std::move(request));
}

}  // namespace

Result<json::Value> correction_action(ActionCall& call) {
    // Inside the data gate: the gate first, then the fast diagnosis state, as everywhere.
    return call.fast.with([&](auto&) { return correct_session(call); });
}

}  // namespace vkr::input
