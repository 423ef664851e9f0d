#pragma once
// The technicians' research notes, kept beside the session journal in the same file, in an
// append-only table: one row per distinct note (the digest over session, kind and text is
// unique), read back in insertion order. Each caller opens a connection of its own on the
// file for the call, beside the store's journal connection.
//
// Failures inside SQLite cross the fast command as SQLite's own message text, not as a code.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"
#include "store/statement.h"

namespace vkr::fast {

inline constexpr std::string_view kResearchNotesSchema =
    "CREATE TABLE IF NOT EXISTS fast_research_notes(seq INTEGER PRIMARY KEY,session_id TEXT NOT NULL,"
    "payload TEXT NOT NULL,sha256 TEXT NOT NULL UNIQUE);"
    "CREATE TRIGGER IF NOT EXISTS fast_notes_no_update BEFORE UPDATE ON fast_research_notes BEGIN "
    "SELECT RAISE(ABORT,'append_only');END;"
    "CREATE TRIGGER IF NOT EXISTS fast_notes_no_delete BEFORE DELETE ON fast_research_notes BEGIN "
    "SELECT RAISE(ABORT,'append_only');END;";

// An error of the store layer with SQLite's message text as its code (the whole failure in its
// detail); any other error as it is.
Error sqlite_message_error(Error error);

// A connection of the call's own on the store's file: read-write (the file may be created)
// or read-only (never created). URI names are accepted: the program builds the path.
Result<store::Connection> open_notes_connection(const std::filesystem::path& path, bool read_only);

// Adds the note unless a row with the same digest is stored: 1 row added, or 0.
Result<std::int64_t> insert_research_note(store::Connection& connection, std::string_view session_id,
                                          std::string_view payload, std::string_view digest);

// The notes query of one session, prepared; the caller binds the session id as parameter 1.
Result<store::Statement> read_research_notes(store::Connection& connection);

// The current row's payload, which must be text holding one JSON value.
Result<json::Value> read_research_note_row(const store::Statement& row);

// Every row, strictly: the first step, column or parse failure is the answer.
Result<json::Array> collect_fast_note_rows(store::Statement& rows);

// Every row that reads; a row whose payload is not text or not JSON is left out. A failing
// step is not a complete list, so it is the answer (as SQLite's message text).
Result<json::Array> collect_readable_note_rows(store::Statement& rows);

// The `fast_notes` reply of one session: {"notes": [...]}; failures as SQLite's text.
Result<json::Value> fast_notes_reply(const std::filesystem::path& path, std::string_view session_id);

// The notes a session view shows: the payloads in order, or {"error":
// "RESEARCH_NOTES_READ_ERROR"} on any failure (the failure itself is not shown).
json::Value session_research_notes(const std::filesystem::path& path, std::string_view session_id);

// Records one note in autocommit mode on a connection of its own; a stored duplicate is
// no failure. Failures as SQLite's text.
Status record_research_note(const std::filesystem::path& path, std::string_view session_id,
                            std::string_view payload, std::string_view digest);

}  // namespace vkr::fast
