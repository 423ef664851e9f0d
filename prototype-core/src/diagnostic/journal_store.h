#pragma once
// The append-only journal of guided diagnosis sessions: one row per revision of a session,
// each row holding the whole session as compact text and a SHA-256 digest over
// "id:revision:previous digest:payload", so every row names the digest of the one before.
//
// What the chain protects: a load re-reads and re-checks every revision, so an edit of any
// stored byte that does not also recompute every later digest is refused. It has no key, so
// a history rewritten whole with consistent digests passes; nothing here claims more.
//
// Errors are texts the caller passes on unchanged: the codes below, or SQLite's own
// message for a failure inside SQLite (`journal_error_text`).
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "diagnostic/session.h"
#include "store/connection.h"

namespace vkr::diagnostic {

// "VKRS" read as a big-endian 32-bit number.
inline constexpr std::int64_t kJournalApplicationId = 1447776851;
inline constexpr std::int64_t kJournalUserVersion = 1;

// Run as one text on every opening: it stamps the id and version again and creates the
// table only when missing. No triggers: the table stays append-only because this store
// only ever inserts.
inline constexpr std::string_view kJournalSchemaBatch =
    "PRAGMA application_id=1447776851; PRAGMA user_version=1;\n"
    "            CREATE TABLE IF NOT EXISTS diagnostic_journal(session_id TEXT NOT NULL, revision INTEGER NOT NULL,\n"
    "            payload TEXT NOT NULL, previous_sha256 TEXT NOT NULL, sha256 TEXT NOT NULL,\n"
    "            PRIMARY KEY(session_id,revision));";

inline constexpr std::string_view kForeignDatabaseRejected = "FOREIGN_DATABASE_REJECTED";
inline constexpr std::string_view kUnsupportedDatabaseVersion = "UNSUPPORTED_DATABASE_VERSION";
inline constexpr std::string_view kStaleSessionRevision = "STALE_SESSION_REVISION";
inline constexpr std::string_view kSessionNotFound = "SESSION_NOT_FOUND";
inline constexpr std::string_view kSessionIntegrityFailed = "SESSION_INTEGRITY_FAILED";

// The engine's codes are string constants; this makes one the failure of a call.
inline std::unexpected<Error> fail_with(std::string_view code) { return fail(std::string(code)); }

// Opens (creating when missing) the journal file read-write, URI names allowed (the program
// builds the path itself), waiting up to 5,000 ms on another connection's lock, without
// SQLite's per-connection mutex: the connection serves one thread at a time.
Result<store::Connection> open_diagnostic_journal_file(std::string_view path);
// Checks the file's identity and stamps the schema. On failure the connection is closed.
Result<store::Connection> open_diagnostic_db(store::Connection connection);

// Stores `session` as the next revision (or as revision 0 of a new session when
// `new_session`), under "BEGIN IMMEDIATE" so that of two writers that loaded the same
// revision only the first succeeds. On success `session.revision` is the revision stored;
// on failure the journal is unchanged and the caller discards `session`. The transaction
// is store::Transaction: a failed COMMIT is rolled back at once, and any other failure
// rolls back when it goes out of scope.
Status append_session_revision(store::Connection& connection, Session& session, bool new_session);
// The newest revision after every revision of the session was verified.
Result<Session> load_session_journal(store::Connection& connection, std::string_view session_id);

// A version 4 UUID text from SQLite's random source, lower-case, with the variant digit
// always "8".
Result<std::string> new_uuid_v4_text(store::Connection& connection);
std::string journal_sha256_hex(std::string_view bytes);
// The row digest: `journal_sha256_hex` of id, ":", revision in decimal, ":", previous
// digest, ":", payload, nothing escaped; hashed in pieces, never copied into one text.
std::string journal_row_sha256(std::string_view session_id, std::uint64_t revision,
                               std::string_view previous_sha256, std::string_view payload);

// The engine's one clock, whole Unix seconds, fraction dropped. Tests may set it.
std::int64_t now_unix_seconds();
using ClockReading = std::int64_t (*)();
// Null goes back to the system clock.
void set_engine_clock_for_tests(ClockReading reading);

// SQLite's message text as the error (any other error unchanged).
Error journal_error_text(const Error& failure);
Error integrity_failed_error(const Error& discarded);

// Test seam: when set, the append calls it after each of its steps (1 begin, 2 newest row,
// 3 link, 4 payload, 5 digest, 6 insert, 7 commit) and fails as that step would when it
// answers a failure. Never set outside tests.
using AppendStepFault = Status (*)(int step);
void set_append_step_fault_for_tests(AppendStepFault fault);

}  // namespace vkr::diagnostic
