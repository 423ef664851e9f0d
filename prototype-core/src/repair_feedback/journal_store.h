#pragma once
// The feedback journal: the technician's repair outcomes in "repair-feedback-v1.sqlite",
// append-only. An event once recorded is never changed or removed; a retried append of the
// same event answers without a second row. Events come in two ways: appended by the
// technician (origin "TECHNICIAN") and taken in from an owner's pack ("OWNER_IMPORT").
//
// The store keeps nothing between calls: the caller opens it, works under the data gate,
// and drops the connection. Every database failure is answered "FEEDBACK_DB"; SQLite's own
// words stay in the error's detail, for logs.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "repair_feedback/catalog.h"
#include "repair_feedback/records.h"
#include "store/connection.h"
#include "store/statement.h"

namespace vkr::repair_feedback {

inline constexpr std::string_view kFeedbackDb = "FEEDBACK_DB";
inline constexpr std::string_view kFeedbackNoteLimit = "FEEDBACK_NOTE_LIMIT";
inline constexpr std::string_view kFeedbackJson = "FEEDBACK_JSON";
inline constexpr std::string_view kFeedbackIdCollision = "FEEDBACK_ID_COLLISION";
inline constexpr std::string_view kFeedbackSessionConflict = "FEEDBACK_SESSION_CONFLICT";

inline constexpr std::string_view kFeedbackStoreFile = "repair-feedback-v1.sqlite";
// How long a statement waits for a lock that another connection holds.
inline constexpr std::chrono::milliseconds kFeedbackBusyTimeout{3000};
// A local note holds at most this many bytes of UTF-8 (not characters).
inline constexpr std::size_t kMaxNoteBytes = 4000;

enum class FeedbackOrigin { Technician, OwnerImport };
std::string_view origin_text(FeedbackOrigin origin);  // "TECHNICIAN", "OWNER_IMPORT"

// Opens the store at `path`, creating the file when missing, and runs the schema batch
// (which changes nothing in a store that has it). No stamp is set or checked.
Result<store::Connection> open_feedback_db(const std::filesystem::path& path,
                                           std::chrono::milliseconds busy_timeout = kFeedbackBusyTimeout);

// The technician's append, in its own transaction: the catalog check of a selected
// candidate first of all, then the note limit, then the record. True when a new row was
// written, false when the same event with the same note was already there. A failure
// leaves the store as it was.
Result<bool> append_feedback_event(store::Connection& db, const Event& event, std::string_view note,
                                   const FeedbackCatalog& catalog = compiled_in_feedback_catalog());

// Records one event inside the caller's transaction: validation, then the collision rules,
// then the session row and the event row. True when a new row was written.
Result<bool> record_feedback_event(store::Connection& db, const Event& event, std::string_view note,
                                   FeedbackOrigin origin);

// The same for many events in one transaction, with its statements prepared once.
class FeedbackRecorder {
public:
    static Result<FeedbackRecorder> prepare(store::Connection& db);
    Result<bool> record(const Event& event, std::string_view note, FeedbackOrigin origin);

private:
    FeedbackRecorder(store::Statement find_event, store::Statement add_session, store::Statement find_session,
                     store::Statement add_event)
        : find_event_(std::move(find_event)),
          add_session_(std::move(add_session)),
          find_session_(std::move(find_session)),
          add_event_(std::move(add_event)) {}

    store::Statement find_event_;
    store::Statement add_session_;
    store::Statement find_session_;
    store::Statement add_event_;
};

// The stored context text of a session; a missing row is a database failure.
Result<std::string> read_feedback_session_context(store::Connection& db, std::string_view session_id);

// Every event in recording order, each as {"delivery_status", "event", "local_note"}. One
// payload that no longer reads as an event makes the whole list "FEEDBACK_JSON".
Result<json::Value> list_feedback_events(store::Connection& db);

// The list's one statement: each event with whether any receipt names it. Its receipts are
// found through the index by event id that every open makes.
inline constexpr std::string_view kListFeedbackEventsSql =
    "SELECT payload,note,origin,EXISTS(SELECT 1 FROM rf_exports x WHERE x.event_id=rf_events.id) FROM rf_events "
    "ORDER BY rowid";

}  // namespace vkr::repair_feedback
