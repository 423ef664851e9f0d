/*
 * Routes a named action with its JSON data through one table of actions. Actions without a session
 * are answered at once or start one; the others, and unknown names, first load the session named
 * in the data and then pass guards whose order decides which refusal the caller hears. Reading and
 * note taking branch off before the check of the knowledge manifest, so they keep working after
 * the research pack has changed. What is left is sent to the engine under the row's engine action,
 * and the engine's reply is read back and shown as the session view.
 */
#include "fast_diagnosis/fast_dispatch.h"

#include <optional>
#include <string>
#include <utility>

#include "diagnostic/diagnostic_action.h"
#include "diagnostic/journal_store.h"
#include "fast_diagnosis/board_assessment.h"
#include "fast_diagnosis/fast_intake.h"
#include "fast_diagnosis/research_notes.h"
#include "fast_diagnosis/session_view.h"
#include "fast_diagnosis/submission_evidence.h"
#include "json/value_ops.h"
#include "text/sha256.h"
#include "text/unicode.h"

namespace vkr::fast {
namespace {

using diagnostic::Session;

enum class FastAction { List, Start, Preview, BoardAssessment, Get, Notes, Audit, RecordNote, Issue, Submit, Skip,
                        Suspend, Finish, Resume };

struct ActionRow {
    std::string_view name;
    FastAction action;
    // True sends the action through session_action, where the data must name a fast session that
    // loads before anything else is looked at.
    bool needs_session;
    // Allowed whatever the device model of the session.
    bool any_model;
    // The engine action it sends; empty for the actions the flow answers itself.
    std::string_view engine_action;
};
// fast_suspend and fast_finish send the same engine action, so a finished session is a suspended
// one and can be resumed. A row with an empty engine action must be answered before session_action
// reaches its engine_reply call.
constexpr ActionRow kActions[] = {
    {"fast_list", FastAction::List, false, true, ""},
    {"fast_start", FastAction::Start, false, true, "diagnostic_start"},
    {"fast_preview", FastAction::Preview, false, true, ""},
    {"fast_board_assessment", FastAction::BoardAssessment, false, true, ""},
    {"fast_get", FastAction::Get, true, true, ""},
    {"fast_notes", FastAction::Notes, true, true, ""},
    {"fast_audit", FastAction::Audit, true, true, ""},
    {"fast_record_note", FastAction::RecordNote, true, true, ""},
    {"fast_issue", FastAction::Issue, true, false, "diagnostic_issue"},
    {"fast_submit", FastAction::Submit, true, false, "diagnostic_submit"},
    {"fast_skip", FastAction::Skip, true, false, "diagnostic_decline"},
    {"fast_suspend", FastAction::Suspend, true, true, "diagnostic_suspend"},
    {"fast_finish", FastAction::Finish, true, true, "diagnostic_suspend"},
    {"fast_resume", FastAction::Resume, true, false, "diagnostic_resume"},
};

// Whole names, by length and then byte for byte; none for any other name.
const ActionRow* find_action(std::string_view name) {
    for (const ActionRow& row : kActions) {
        if (row.name.size() == name.size() && row.name == name) return &row;
    }
    return nullptr;
}

// Inclusive, and counted in bytes, so a note in a multi-byte script reaches it with fewer
// characters.
constexpr std::size_t kMaxNoteBytes = 8'000;
constexpr std::string_view kBoardProposal = "BOARD_PROPOSAL";
constexpr std::string_view kRepairFeedback = "REPAIR_FEEDBACK";
// A session has several rows in the journal; grouping makes them one entry, placed by its latest
// row. With rows 1 of A, 2 of B and 3 of A, the list is A, then B.
constexpr std::string_view kListSessions =
    "SELECT session_id FROM diagnostic_journal GROUP BY session_id ORDER BY max(rowid) DESC LIMIT 100";

bool is_blank(std::string_view text) { return text::trim_white_space(text).empty(); }

// Null both for an absent member and for one that is not a text, so callers cannot tell the two
// apart. The pointer leads into `data` and lasts no longer than that value.
const json::String* text_member(const json::Value& data, std::string_view key) {
    const json::Value* member = data.get(key);
    return member ? member->if_string() : nullptr;
}

// The engine's reply read back as a session, shown as the view. A reply that does not
// read back is not a session we can show.
Result<json::Value> engine_reply(FastStore& store, std::string_view engine_action, json::Value request) {
    // A refusal by the engine leaves here with the engine's own code; only a reply that was given
    // but cannot be read back is renamed below.
    json::Value reply = VKR_TRY(diagnostic::diagnostic_action(store.journal(), engine_action, std::move(request)));
    Result<Session> session = diagnostic::session_from_json_value(reply);
    if (!session) return fail("SESSION_INTEGRITY_FAILED", session.error().code);
    return fast_session_view(store.context(), *session);
}

// Records are read from an object only: the positional form of a record is no request the
// page sends.
Result<diagnostic::Intake> read_intake(const json::Value& data) {
    Result<diagnostic::Intake> intake = data.is_object() ? diagnostic::intake_from_json_value(data)
                                                         : Result<diagnostic::Intake>(fail("NOT_AN_OBJECT"));
    if (!intake) return fail("INVALID_FAST_INPUT", intake.error().code);
    return intake;
}

// Preview and start share the intake, so a start is built from the very preview the technician
// would see. Only a start goes on to the engine and writes to the journal.
Result<json::Value> preview_or_start(FastStore& store, const ActionRow& row, const json::Value& data) {
    const diagnostic::Intake intake = VKR_TRY(read_intake(data));
    json::Value preview = VKR_TRY(fast_intake(store.knowledge(), intake, store.context().recognition));
    if (row.action == FastAction::Preview) return preview;

    // Relies on the intake giving every preview a "missing" array; the codes that forbid a start
    // are looked up in it. Other entries do not stop a start here.
    const json::Value* missing = preview.get("missing");
    auto holds = [&](std::string_view code) {
        for (const json::Value& entry : missing->as_array()) {
            if (entry == json::Value(code)) return true;
        }
        return false;
    };
    // The device family is asked first, so a preview that holds this code and a conflict answers
    // the family. The two conflict codes below are answered as one.
    if (holds("UNSUPPORTED_DEVICE_FAMILY")) return fail("UNSUPPORTED_DEVICE_FAMILY");
    if (holds("DEVICE_INFORMATION_CONFLICT") || holds("MODEL_CONFIRMATION_MISMATCH")) {
        return fail("DEVICE_INFORMATION_CONFLICT");
    }
    const diagnostic::Start start = build_fast_start_request(preview, intake);
    return engine_reply(store, row.engine_action, diagnostic::start_request_to_json_value(start));
}

// The sessions most recently written, newest first; the limit applies before sessions that
// fail to load or are not fast sessions are left out. A failing step is not a complete
// list: it answers SQLite's message text.
Result<json::Value> list_sessions(FastStore& store) {
    // The inner function gives VKR_TRY a place to return to, so a failure of opening, preparing or
    // stepping passes through the one error conversion below.
    auto listed = [&]() -> Result<json::Array> {
        store::Connection connection = VKR_TRY(open_notes_connection(store.database_path(), true));
        store::Statement rows = VKR_TRY(connection.prepare(kListSessions));
        json::Array sessions;
        VKR_TRY(rows.for_each_row([&](const store::Statement& row) {
            Result<std::string> session_id = row.column_text(0);
            // Leaves only the callback: this row is skipped and the walk goes on. One damaged
            // session therefore shortens the list instead of failing it.
            if (!session_id) return;
            Result<Session> session = load_fast_session(store, *session_id);
            if (!session) return;
            sessions.emplace_back(json::Object{
                {"model", session->device.model},
                {"session_id", session->session_id},
                {"updated_at", session->updated_at},
            });
        }));
        return sessions;
    }();
    if (!listed) return std::unexpected(sqlite_message_error(std::move(listed).error()));
    return json::Value(json::Object{{"sessions", std::move(*listed)}});
}

// Expects `session` to be the one loaded under the session_id in `data`. The note is stored beside
// the journal and does not raise the session's revision, so several notes may follow one another
// with the same expected_revision.
Result<json::Value> record_note(FastStore& store, const Session& session, const json::Value& data) {
    const json::Value* expected = data.get("expected_revision");
    // The type is tested before the value is read. For a session at revision 0, the text "0", the
    // number 0.0 and -1 are all refused as stale, as is a missing member.
    if (!expected || !expected->is_unsigned() || expected->unsigned_value() != session.revision) {
        return fail("STALE_SESSION_REVISION");
    }
    const auto* note = text_member(data, "note");
    // Blanks are trimmed only to see whether anything is left; the note itself is kept with its
    // surrounding blanks.
    if (!note || note->size() > kMaxNoteBytes || is_blank(*note)) return fail("INVALID_FAST_RESULT");
    std::string_view kind = kRepairFeedback;
    // A kind that is absent, null or not a text keeps the default, while a text must match one of
    // the two kinds exactly.
    if (const auto* given = text_member(data, "kind")) {
        if (*given != kBoardProposal && *given != kRepairFeedback) return fail("INVALID_FAST_RESULT");
        kind = *given;
    }
    // Dereferenced unchecked because session_action has already found this member to be a text.
    const std::string& session_id = *text_member(data, "session_id");
    // Consent and verification are constants, and the evidence level follows from the kind;
    // nothing in `data` can raise them. The time and revision are kept here but stay out of the
    // digest below, so the same note sent again at a later revision still counts as the same.
    const json::Value payload = json::Object{
        {"at", diagnostic::now_unix_seconds()},
        {"consent_to_upload", false},
        {"evidence_level", kind == kBoardProposal ? "TECHNICIAN_PROPOSED_METHOD" : "AUTHOR_REPORTED_OUTCOME"},
        {"kind", kind},
        {"knowledge_snapshot_id", session.knowledge_snapshot_id},
        {"note", *note},
        {"session_id", session_id},
        {"session_revision", session.revision},
        {"verification", "UNVERIFIED"},
    };
    // Over the session, the kind and the note as written: the same note twice is one row.
    const std::string digest = text::sha256_hex(session_id + ":" + std::string(kind) + ":" + *note);
    VKR_TRY(record_research_note(store.database_path(), session_id, json::compact_json_text(payload), digest));
    // The reply does not tell a new row from a repeated note: both are answered as saved.
    return json::Value(json::Object{{"saved", true}, {"uploaded", false}, {"verification", "UNVERIFIED"}});
}

// Decides from the session view whether a test may be issued. Without a next test it refuses,
// whatever the caller confirms; a repeat needs both the confirmation and a reason.
Status check_retry(const json::Value& view, const json::Value& data) {
    const json::Value* next_test = view.get("next_test");
    if (!next_test || next_test->is_null()) return fail("NO_SAFE_USEFUL_TEST");
    const json::Value* required = view.get("retry_confirmation_required");
    // Only the boolean true asks for a confirmation; an absent member means the test is no repeat.
    if (!required || *required != json::Value(true)) return ok();
    const json::Value* confirmed = data.get("retry_confirmed");
    const auto* reason = text_member(data, "retry_reason");
    // The confirmation must be the boolean true, so the text "true" is refused, and a reason made
    // of blanks counts as none.
    if (!confirmed || *confirmed != json::Value(true) || !reason || is_blank(*reason)) {
        return fail("EXPLICIT_RETRY_REQUIRED");
    }
    return ok();
}

// The technician's answer, read and checked, as the engine's evidence.
Result<json::Value> submission_request(const json::Value& data) {
    Result<diagnostic::Submission> read = data.is_object() ? diagnostic::submission_from_json_value(data)
                                                           : Result<diagnostic::Submission>(fail("NOT_AN_OBJECT"));
    if (!read) return fail("INVALID_FAST_RESULT", read.error().code);
    // Runs before the conversion, so a refused answer never reaches the engine and the pending
    // test stays open.
    VKR_TRY(diagnostic::check_fast_submission(*read));
    return observation_evidence_request(*read);
}

// `row` is null for an unknown action name. Such a name still passes the guards for session id,
// loading, model and manifest: "fast_x" on an iPad session answers UNSUPPORTED_DEVICE_FAMILY, and
// on a supported, current session UNKNOWN_FAST_ACTION.
Result<json::Value> session_action(FastStore& store, const ActionRow* row, const json::Value& data, bool owner) {
    const auto* session_id = text_member(data, "session_id");
    if (!session_id) return fail("SESSION_ID_REQUIRED");
    const Session session = VKR_TRY(load_fast_session(store, *session_id));
    if (!is_fast_supported_model(session.device.model) && (!row || !row->any_model)) {
        return fail("UNSUPPORTED_DEVICE_FAMILY");
    }
    if (row) {
        switch (row->action) {
            case FastAction::Get:
                return fast_session_view(store.context(), session);
            case FastAction::Notes:
                return fast_notes_reply(store.database_path(), *session_id);
            case FastAction::RecordNote:
                return record_note(store, session, data);
            case FastAction::Audit:
                // Asked after loading, so a session that does not exist is reported as such even
                // to a caller who is not the owner.
                if (!owner) return fail("ADMIN_REQUIRED");
                return diagnostic::session_to_json_value(session);
            default:
                break;
        }
    }
    // The session was started on one research pack and must continue on the same one. A snapshot
    // without a manifest text counts as changed, and suspend and finish are held to this as well.
    const auto* manifest = text_member(session.knowledge_snapshot, "manifest_sha256");
    if (!manifest || *manifest != store.knowledge().manifest_sha256) return fail("KNOWLEDGE_SNAPSHOT_CHANGED");
    // Unknown names come this far, so a guard's refusal is what they hear first.
    if (!row) return fail("UNKNOWN_FAST_ACTION");
    const FastAction action = row->action;

    // Only issuing needs the view, because it tells the next test and whether that test is a
    // repeat. The check must come before the engine call, which would already change the session.
    if (action == FastAction::Issue) {
        const json::Value view = VKR_TRY(fast_session_view(store.context(), session));
        VKR_TRY(check_retry(view, data));
    }
    // Only a submission is rewritten into evidence; for the other actions the engine reads the
    // members, such as expected_revision, from the caller's data.
    json::Value request = action == FastAction::Submit ? VKR_TRY(submission_request(data))
                                                       : json::json_value_to_value(data);
    return engine_reply(store, row->engine_action, std::move(request));
}

}  // namespace

Result<json::Value> fast_action_dispatch(FastStore& store, std::string_view action, const json::Value& data,
                                         bool owner) {
    const ActionRow* row = find_action(action);
    // Unknown names leave here too, so `row` is not null in the switch below.
    if (!row || row->needs_session) return session_action(store, row, data, owner);
    switch (row->action) {
        case FastAction::List:
            return list_sessions(store);
        case FastAction::BoardAssessment:
            return fast_board_assessment(data);
        // Start and preview, the two rows without a session that have no case above. A new action
        // without a session needs its own case, or it would be handled as a start.
        default:
            return preview_or_start(store, *row, data);
    }
}

}  // namespace vkr::fast
