// The guided measurement flow: a session walks PREPARE -> MEASURE -> AFTER -> RECORDED, one
// appended event per step; the newest event of a session is its state.
#include <algorithm>
#include <array>

#include "atlas/actions.h"
#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/guide_card.h"
#include "atlas/review_snapshot.h"
#include "store/transaction.h"

namespace vkr::atlas {
namespace {

constexpr std::array<std::string_view, 4> kPreparationChecklist = {
    "safety_checked", "probes_checked", "tool_checked", "before_checked"};
constexpr std::array<std::string_view, 4> kOutcomeStatuses = {
    "NOT_FIXED", "INCONCLUSIVE", "REPORTED_FIXED", "RECURRENCE_OBSERVED"};
// What a measurement step copies from its request into the session's context.
constexpr std::array<std::string_view, 5> kMeasurementInputs = {
    "actual_value", "observer", "evidence_ref", "condition_confirmed", "unit"};
constexpr store::FixedName kGuidedMeasureSavepoint = "guided_measure";

// Has static lifetime because member() returns references to it.
const json::Value kNull;

// Returns a reference into `record`, so the record must outlive its use. A missing member reads as
// null, which lets calls be nested: the guide of a snapshot without a point is simply null.
const json::Value& member(const json::Value& record, std::string_view key) {
    const json::Value* value = record.get(key);
    return value ? *value : kNull;
}

// Comparing with true makes a missing "ready" count as not ready.
bool is_ready(const json::Value& snapshot) { return member(snapshot, "ready").get_bool() == true; }

bool stage_is(const json::Value& event, std::string_view stage) { return member(event, "stage").get_string() == stage; }

// Each step receives its own Session, edits `event` and appends it as a new event, so members
// written by earlier steps carry forward.
struct Session {
    std::string id;
    json::Value event;     // the newest
    json::Value snapshot;  // of the context's point, which is ready
};

// Every check comes before the single insert, so a refused start leaves no event behind. The order
// of the checks decides which error a request with several faults receives.
Result<json::Value> start_session(store::Connection& db, const json::Value& data) {
    const std::string point_id = VKR_TRY(read_short_text(data, "point_id"));
    const json::Value snapshot = VKR_TRY(atlas_review_snapshot(db, point_id));
    if (!is_ready(snapshot)) return fail("POINT_NOT_FIELD_REVIEWED");
    const json::Value& card = member(member(snapshot, "point"), "guide");
    // A point without a card stops here, since a null card fails at its first text.
    VKR_TRY(validate_guide_card(card));
    if (member(member(snapshot, "latest_point_review"), "guide_checked").get_bool() != true) {
        return fail("GUIDE_REVIEW_REQUIRED");
    }
    const std::string artifact_sha256 = VKR_TRY(read_short_text(data, "artifact_sha256"));
    const json::Value artifact = VKR_TRY(select_row_where(db, "artifacts", artifact_sha256));
    // The report must be a full one from the same model as the board: one from an iPhone14,2
    // cannot open a session on a point of another model.
    if (member(artifact, "kind").get_string() != std::string_view("dorer_full") ||
        !members_equal(artifact, "device_identifier", snapshot, "model")) {
        return fail("BOARD_SCOPE_MISMATCH");
    }
    for (std::string_view key : {"model", "board_code", "revision"}) {
        if (!members_equal(data, key, snapshot, key)) return fail("BOARD_SCOPE_MISMATCH");
    }
    if (!members_equal(data, "tool", card, "tool")) return fail("GUIDE_TOOL_MISMATCH");
    const std::string session_id = new_atlas_id();
    json::Object event;
    // The whole request is kept: open_session finds the point through context.point_id, and
    // measure_step builds its request from this context.
    event.insert("context", data);
    event.insert("created_at", json::Value(now_rfc3339()));
    // No later step changes this member, so even a session that ends as REPORTED_FIXED still says
    // NOT_VERIFIED.
    event.insert("repair_verification", "NOT_VERIFIED");
    event.insert("session_id", json::Value(session_id));
    event.insert("stage", "PREPARE");
    return insert_guided_event(db, session_id, json::Value(std::move(event)));
}

// Loads the newest event and takes a new snapshot of its point at each step. A point that stops
// being ready after the start therefore blocks the rest of the session.
Result<Session> open_session(store::Connection& db, const json::Value& data) {
    Session session;
    session.id = VKR_TRY(read_short_text(data, "session_id"));
    std::optional<json::Value> newest =
        VKR_TRY(select_latest_review_data(db, "guided_events", "session_id", session.id));
    if (!newest) return fail("NOT_FOUND");
    session.event = std::move(*newest);
    // Points into session.event, so the event must not be replaced before the snapshot has been
    // read.
    const auto* point_id = member(member(session.event, "context"), "point_id").if_string();
    if (point_id == nullptr) return fail("NOT_FOUND");
    session.snapshot = VKR_TRY(atlas_review_snapshot(db, *point_id));
    if (!is_ready(session.snapshot)) return fail("POINT_NOT_FIELD_REVIEWED");
    return session;
}

Result<json::Value> prepare_step(store::Connection& db, Session session, const json::Value& data) {
    // The stage is judged before the checklist, so repeating a finished preparation gives
    // GUIDE_SEQUENCE_REQUIRED whatever flags it carries.
    if (!stage_is(session.event, "PREPARE")) return fail("GUIDE_SEQUENCE_REQUIRED");
    for (std::string_view flag : kPreparationChecklist) {
        if (!read_flag(data, flag)) return fail("GUIDE_CHECKLIST_REQUIRED");
    }
    json::Object& event = session.event.as_object();
    // Replaces "PREPARE" in the loaded copy only; the insert below appends the result, and the
    // earlier event stays as history.
    event.insert("stage", "MEASURE");
    event.insert("preparation", data);
    event.insert("updated_at", json::Value(now_rfc3339()));
    return insert_guided_event(db, session.id, session.event);
}

// The measurement and the event that records it are one unit: an event that fails to be
// stored takes its measurement with it, so a retried step cannot leave a second reading.
Result<json::Value> measure_step(store::Connection& db, Session session, const json::Value& data) {
    if (!stage_is(session.event, "MEASURE")) return fail("GUIDE_SEQUENCE_REQUIRED");
    // A copy, so the context kept in the event remains what the start request sent.
    json::Value context = member(session.event, "context");
    if (!context.is_object()) context = json::Value::empty_object();
    // A member missing from this request is written as null over any value of that name in the
    // start request, so a reading cannot slip in from the start.
    for (std::string_view key : kMeasurementInputs) context.as_object().insert(std::string(key), member(data, key));
    // Must be opened before the measurement is stored; any early return below leaves it
    // unreleased.
    store::Savepoint savepoint = VKR_TRY(as_database_error(store::Savepoint::open(db, kGuidedMeasureSavepoint)));
    const json::Value measurement = VKR_TRY(atlas_action(db, atlas_request("measure", std::move(context))));
    const json::Value& card = member(member(session.snapshot, "point"), "guide");
    // The branch kind is used as a key into the card: "pass_branch" would select that entry with
    // both its languages, and a kind the card lacks stores null. The view points into
    // `measurement`, which is const and is copied into the event, so it stays valid.
    const std::string_view branch_kind = member(measurement, "branch_kind").as_string();
    json::Object& event = session.event.as_object();
    event.insert("measurement", measurement);
    event.insert("next_step_localized", member(card, branch_kind));
    event.insert("stage", "AFTER");
    event.insert("updated_at", json::Value(now_rfc3339()));
    json::Value stored = VKR_TRY(insert_guided_event(db, session.id, session.event));
    // Released only after the event is stored; a failed release is returned as an error instead of
    // the stored event.
    VKR_TRY(as_database_error(savepoint.release()));
    return stored;
}

Result<json::Value> finish_step(store::Connection& db, Session session, const json::Value& data) {
    if (!stage_is(session.event, "AFTER")) return fail("GUIDE_SEQUENCE_REQUIRED");
    if (!read_flag(data, "after_checked")) return fail("GUIDE_CHECKLIST_REQUIRED");
    VKR_TRY(read_required_text(data, "outcome_note"));
    const std::string status = VKR_TRY(read_short_text(data, "outcome_status"));
    // The match is exact, so "not_fixed" in lower case is refused.
    if (std::ranges::find(kOutcomeStatuses, status) == kOutcomeStatuses.end()) return fail("OUTCOME_REVIEW_REQUIRED");
    json::Object& event = session.event.as_object();
    event.insert("outcome_status", json::Value(status));
    event.insert("outcome_note", member(data, "outcome_note"));
    event.insert("stage", "RECORDED");
    event.insert("updated_at", json::Value(now_rfc3339()));
    return insert_guided_event(db, session.id, session.event);
}

}  // namespace

// The action name does not advance a session by itself: each step compares the stored stage, so
// guided_finish on a session still at MEASURE fails with GUIDE_SEQUENCE_REQUIRED.
Result<json::Value> guided_action(store::Connection& db, std::string_view name, const json::Value& data) {
    if (name == "guided_start") return start_session(db, data);
    // The session is read, and its point checked, before the step's name is judged.
    Session session = VKR_TRY(open_session(db, data));
    if (name == "guided_finish") return finish_step(db, std::move(session), data);
    if (name == "guided_prepare") return prepare_step(db, std::move(session), data);
    if (name == "guided_measure") return measure_step(db, std::move(session), data);
    // Reached only with a session that opened; an unknown name with an unknown session id gets
    // NOT_FOUND instead.
    return fail("UNKNOWN_ACTION");
}

}  // namespace vkr::atlas
