/*
 * Stores and reads technicians' notes in SQLite, with one connection opened per call. Writing goes
 * from record_research_note to insert_research_note, where the digest decides whether a row is
 * added. Reading prepares and binds the session query, then collects rows in one of two ways: the
 * reply skips rows it cannot read, while the session view gives up on the first one. Store errors
 * leave the reply and the recording with SQLite's text as their code.
 */
#include "fast_diagnosis/research_notes.h"

#include <utility>

#include "json/reader.h"
#include "store/failure.h"

namespace vkr::fast {
namespace {

// A digest already stored violates UNIQUE, and OR IGNORE turns that into a skipped row instead of
// an error.
constexpr std::string_view kInsertNote =
    "INSERT OR IGNORE INTO fast_research_notes(session_id,payload,sha256) VALUES(?,?,?)";
// The insert leaves seq to SQLite, which numbers a new row one above the largest, so this is
// insertion order.
constexpr std::string_view kSelectNotes = "SELECT payload FROM fast_research_notes WHERE session_id=? ORDER BY seq";

// The statement runs on the caller's connection, so callers declare the connection first and it
// outlives the rows.
Result<store::Statement> session_notes_statement(store::Connection& connection, std::string_view session_id) {
    store::Statement rows = VKR_TRY(read_research_notes(connection));
    VKR_TRY(rows.bind_text(1, session_id));
    return rows;
}

}  // namespace

Error sqlite_message_error(Error error) {
    if (std::optional<store::SqliteFailure> failure = store::sqlite_failure(error)) {
        // The detail keeps the whole failure: a side file refused on the way is named there.
        std::string message(failure->message);
        return Error(std::move(message), error.code + " " + error.detail);
    }
    return error;
}

Result<store::Connection> open_notes_connection(const std::filesystem::path& path, bool read_only) {
    store::OpenOptions options;
    // With ReadOnly a missing file is an error; the other mode would create an empty database.
    options.mode = read_only ? store::OpenMode::ReadOnly : store::OpenMode::ReadWriteCreate;
    options.allow_uri = true;
    return store::Connection::open(path.string(), options);
}

Result<std::int64_t> insert_research_note(store::Connection& connection, std::string_view session_id,
                                          std::string_view payload, std::string_view digest) {
    store::Statement insert = VKR_TRY(connection.prepare(kInsertNote));
    VKR_TRY(insert.bind_all(session_id, payload, digest));
    // The insert must finish without a row.
    const bool has_row = VKR_TRY(insert.step());
    if (has_row) return fail(std::string(store::kStepFailed), "the note insert answered a row");
    // Read straight after the step, because a later write on this connection would replace the
    // count.
    return connection.changes();
}

Result<store::Statement> read_research_notes(store::Connection& connection) {
    return connection.prepare(kSelectNotes);
}

Result<json::Value> read_research_note_row(const store::Statement& row) {
    // The view points at the row's current text, so it is parsed before the statement steps again.
    const std::string_view payload = VKR_TRY(row.column_text_view(0));
    return json::json_value_from_str(payload);
}

Result<json::Array> collect_fast_note_rows(store::Statement& rows) {
    json::Array notes;
    VKR_TRY(rows.for_each_row([&](const store::Statement& row) -> Status {
        notes.push_back(VKR_TRY(read_research_note_row(row)));
        return ok();
    }));
    return notes;
}

Result<json::Array> collect_readable_note_rows(store::Statement& rows) {
    json::Array notes;
    // This callback returns nothing, so a bad row cannot end the walk; a failing step still leaves
    // through VKR_TRY.
    VKR_TRY(rows.for_each_row([&](const store::Statement& row) {
        if (Result<json::Value> note = read_research_note_row(row)) notes.push_back(std::move(*note));
    }));
    return notes;
}

Result<json::Value> fast_notes_reply(const std::filesystem::path& path, std::string_view session_id) {
    auto notes = [&]() -> Result<json::Array> {
        store::Connection connection = VKR_TRY(open_notes_connection(path, true));
        store::Statement rows = VKR_TRY(session_notes_statement(connection, session_id));
        return collect_readable_note_rows(rows);
    }();
    if (!notes) return std::unexpected(sqlite_message_error(std::move(notes).error()));
    return json::Value(json::Object{{"notes", std::move(*notes)}});
}

json::Value session_research_notes(const std::filesystem::path& path, std::string_view session_id) {
    auto notes = [&]() -> Result<json::Array> {
        store::Connection connection = VKR_TRY(open_notes_connection(path, true));
        store::Statement rows = VKR_TRY(session_notes_statement(connection, session_id));
        return collect_fast_note_rows(rows);
    }();
    // Success is an array and failure an object, so the type tells them apart.
    if (!notes) return json::Object{{"error", "RESEARCH_NOTES_READ_ERROR"}};
    return std::move(*notes);
}

Status record_research_note(const std::filesystem::path& path, std::string_view session_id,
                            std::string_view payload, std::string_view digest) {
    auto recorded = [&]() -> Status {
        store::Connection connection = VKR_TRY(open_notes_connection(path, false));
        (void)VKR_TRY(insert_research_note(connection, session_id, payload, digest));
        return ok();
    }();
    if (!recorded) return std::unexpected(sqlite_message_error(std::move(recorded).error()));
    return ok();
}

}  // namespace vkr::fast
