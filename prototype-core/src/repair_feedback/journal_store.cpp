#include "repair_feedback/journal_store.h"

#include <utility>

#include "repair_feedback/stored_rows.h"
#include "repair_feedback/validation.h"
#include "store/transaction.h"
#include "text/utf8.h"

namespace vkr::repair_feedback {
namespace {

// Run on every open, in this order; each statement changes nothing in a store that has it.
// The receipts' index by event comes last: a store written before it existed gets it at
// its next open, and a build that predates it still opens and reads the store (an index
// is nothing its batch or its queries look at). Without it the list looks through every
// receipt once per event, and receipts grow with events times exports.
constexpr std::string_view kSchemaBatch =
    "PRAGMA foreign_keys=ON; "
    "CREATE TABLE IF NOT EXISTS rf_sessions(id TEXT PRIMARY KEY, context TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS rf_events(id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES rf_sessions(id), "
    "payload TEXT NOT NULL, note TEXT NOT NULL, origin TEXT NOT NULL); "
    "CREATE TABLE IF NOT EXISTS rf_exports(hash TEXT NOT NULL,event_id TEXT NOT NULL REFERENCES "
    "rf_events(id),PRIMARY KEY(hash,event_id)); "
    "CREATE TRIGGER IF NOT EXISTS rf_no_update BEFORE UPDATE ON rf_events BEGIN SELECT "
    "RAISE(ABORT,'APPEND_ONLY'); END; "
    "CREATE TRIGGER IF NOT EXISTS rf_no_delete BEFORE DELETE ON rf_events BEGIN SELECT "
    "RAISE(ABORT,'APPEND_ONLY'); END; "
    "CREATE INDEX IF NOT EXISTS rf_exports_by_event ON rf_exports(event_id);";

constexpr std::string_view kFindEvent = "SELECT payload,note FROM rf_events WHERE id=?1";
constexpr std::string_view kAddSession = "INSERT OR IGNORE INTO rf_sessions VALUES(?1,?2)";
constexpr std::string_view kFindSession = "SELECT context FROM rf_sessions WHERE id=?1";
constexpr std::string_view kAddEvent = "INSERT INTO rf_events VALUES(?1,?2,?3,?4,?5)";

constexpr std::string_view kOriginTechnician = "TECHNICIAN";
constexpr std::string_view kOriginOwnerImport = "OWNER_IMPORT";

constexpr std::string_view kNotExported = "NOT_EXPORTED";
constexpr std::string_view kExportedReceiptUnconfirmed = "EXPORTED_RECEIPT_UNCONFIRMED";
constexpr std::string_view kReceivedByOwner = "RECEIVED_BY_OWNER";

// Reads the stored context of a session with a prepared statement.
Result<std::string> stored_session_context(store::Statement& find_session, std::string_view session_id) {
    find_session.reset();
    VKR_TRY(db(find_session.bind_all(session_id)));
    const bool found = VKR_TRY(db(find_session.step()));
    if (!found) return fail(std::string(kFeedbackDb), "no session row for " + std::string(session_id));
    std::string context = VKR_TRY(db(find_session.column_text(0)));
    find_session.reset();
    return context;
}

std::string_view delivery_status(std::string_view origin, bool has_receipt) {
    if (origin == kOriginOwnerImport) return kReceivedByOwner;
    return has_receipt ? kExportedReceiptUnconfirmed : kNotExported;
}

}  // namespace

std::string_view origin_text(FeedbackOrigin origin) {
    return origin == FeedbackOrigin::OwnerImport ? kOriginOwnerImport : kOriginTechnician;
}

Result<store::Connection> open_feedback_db(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    // URI names stay off: the path is built from the data directory, and a directory whose
    // name happens to begin with "file:" must not turn into open parameters.
    store::OpenOptions options;
    options.mode = store::OpenMode::ReadWriteCreate;
    options.busy_timeout = busy_timeout;
    options.allow_uri = false;
    options.serialized = false;
    store::Connection connection = VKR_TRY(db(store::Connection::open(path.string(), options)));
    VKR_TRY(db(connection.exec(kSchemaBatch)));
    return connection;
}

Result<FeedbackRecorder> FeedbackRecorder::prepare(store::Connection& connection) {
    store::Statement find_event = VKR_TRY(db(connection.prepare(kFindEvent)));
    store::Statement add_session = VKR_TRY(db(connection.prepare(kAddSession)));
    store::Statement find_session = VKR_TRY(db(connection.prepare(kFindSession)));
    store::Statement add_event = VKR_TRY(db(connection.prepare(kAddEvent)));
    return FeedbackRecorder(std::move(find_event), std::move(add_session), std::move(find_session),
                            std::move(add_event));
}

Result<bool> FeedbackRecorder::record(const Event& event, std::string_view note, FeedbackOrigin origin) {
    VKR_TRY(validate_feedback_event(event));
    const std::string payload = feedback_event_text(event);

    find_event_.reset();
    VKR_TRY(db(find_event_.bind_all(event.event_id)));
    if (VKR_TRY(db(find_event_.step()))) {
        // Only the first row counts. The stored origin is not compared: an owner import of
        // an event the technician already holds leaves the technician's row as it is.
        const bool same_payload = VKR_TRY(db(find_event_.column_text_view(0))) == payload;
        const bool same_note = VKR_TRY(db(find_event_.column_text_view(1))) == note;
        find_event_.reset();
        if (!same_payload) return fail(std::string(kFeedbackIdCollision));
        if (origin == FeedbackOrigin::OwnerImport || same_note) return false;
        return fail(std::string(kFeedbackIdCollision));
    }
    find_event_.reset();

    const std::string context = feedback_context_text(event.context);
    add_session_.reset();
    VKR_TRY(db(add_session_.bind_all(event.context.session_id, context)));
    VKR_TRY(db(add_session_.run()));
    if (VKR_TRY(stored_session_context(find_session_, event.context.session_id)) != context) {
        return fail(std::string(kFeedbackSessionConflict));
    }

    add_event_.reset();
    VKR_TRY(db(add_event_.bind_all(event.event_id, event.context.session_id, payload, note, origin_text(origin))));
    VKR_TRY(db(add_event_.run()));
    return true;
}

Result<bool> record_feedback_event(store::Connection& connection, const Event& event, std::string_view note,
                                   FeedbackOrigin origin) {
    FeedbackRecorder recorder = VKR_TRY(FeedbackRecorder::prepare(connection));
    return recorder.record(event, note, origin);
}

Result<bool> append_feedback_event(store::Connection& connection, const Event& event, std::string_view note,
                                   const FeedbackCatalog& catalog) {
    if (event.selected_candidate) VKR_TRY(catalog.check_candidate(*event.selected_candidate));
    if (note.size() > kMaxNoteBytes) return fail(std::string(kFeedbackNoteLimit));
    store::Transaction transaction =
        VKR_TRY(db(store::Transaction::begin(connection, store::TransactionKind::Deferred)));
    // A failed record rolls back with the transaction going out of scope.
    const bool inserted = VKR_TRY(record_feedback_event(connection, event, note, FeedbackOrigin::Technician));
    VKR_TRY(db(transaction.commit()));
    return inserted;
}

Result<std::string> read_feedback_session_context(store::Connection& connection, std::string_view session_id) {
    store::Statement find_session = VKR_TRY(db(connection.prepare(kFindSession)));
    return stored_session_context(find_session, session_id);
}

Result<json::Value> list_feedback_events(store::Connection& connection) {
    store::Statement rows = VKR_TRY(db(connection.prepare(kListFeedbackEventsSql)));
    json::Array items;
    for (;;) {
        if (!VKR_TRY(db(rows.step()))) break;
        // One payload that no longer reads refuses the list whole, rather than show it with
        // a hole in it.
        const Event event = VKR_TRY(read_stored_event(rows, 0));
        std::string note = VKR_TRY(db(rows.column_text(1)));
        // A note is only ever stored as the UTF-8 it arrived in; other bytes mean the file
        // was changed behind the program's back, and they must not reach a reply.
        if (!text::is_valid_utf8(note)) return fail(std::string(kFeedbackDb), "note is not UTF-8");
        const std::string_view origin = VKR_TRY(db(rows.column_text_view(2)));
        const bool has_receipt = VKR_TRY(db(rows.column_int64(3))) != 0;
        items.emplace_back(json::Object{
            {"delivery_status", json::Value(delivery_status(origin, has_receipt))},
            {"event", feedback_event_to_value(event)},
            {"local_note", json::Value(std::move(note))},
        });
    }
    return json::Value(std::move(items));
}

}  // namespace vkr::repair_feedback
