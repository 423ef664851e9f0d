/*
 * Keeps each diagnostic session as a chain of journal rows in SQLite, one full copy of the session
 * per revision. An append reads the newest row, refuses a caller who is not at that revision, and
 * stores the next one with a digest that covers the previous row's digest. A load walks the chain
 * from revision 0 with the same digest function and fails as a whole if one row does not fit. A
 * connection has to pass the checks in open_diagnostic_db first, which also set up the schema.
 * SQLite failures leave this code with SQLite's message as their error text.
 */
#include "diagnostic/journal_store.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <utility>

#include "diagnostic/test_records.h"
#include "store/failure.h"
#include "store/statement.h"
#include "store/transaction.h"
#include "text/sha256.h"

namespace vkr::diagnostic {
namespace {

// Null means the system clock. Atomic so that a test can swap the hook while another thread reads
// it; the same holds for the fault hook below, where null means no fault.
std::atomic<ClockReading> g_clock_for_tests{nullptr};
std::atomic<AppendStepFault> g_append_fault_for_tests{nullptr};

Status after_append_step(int step) {
    const AppendStepFault fault = g_append_fault_for_tests.load(std::memory_order_relaxed);
    return fault ? fault(step) : ok();
}

// A store call's failure as the journal's error text.
template <typename T>
Result<T> sqlite_text(Result<T> result) {
    if (result) return result;
    return std::unexpected(journal_error_text(result.error()));
}

constexpr std::string_view kNewestRowQuery =
    "SELECT revision,sha256 FROM diagnostic_journal WHERE session_id=? ORDER BY revision DESC LIMIT 1";
constexpr std::string_view kInsertRow = "INSERT INTO diagnostic_journal VALUES(?,?,?,?,?)";
constexpr std::string_view kLoadRows =
    "SELECT revision,payload,previous_sha256,sha256 FROM diagnostic_journal WHERE session_id=? ORDER BY revision";
// Builds 8-4-4-4-12 lowercase hex digits. Two random bytes give four digits, of which substr drops
// the first to make room for a fixed one: "a1b2" becomes "41b2" in the version group. The variant
// digit is fixed at 8, one of the values the UUID layout permits there.
constexpr std::string_view kNewUuidQuery =
    "SELECT lower(hex(randomblob(4)))||'-'||lower(hex(randomblob(2)))||'-4'||substr(lower(hex(randomblob(2))),2)"
    "||'-8'||substr(lower(hex(randomblob(2))),2)||'-'||lower(hex(randomblob(6)))";

// The newest stored (revision, digest) of the session, none when it has no row.
Result<std::optional<std::pair<std::int64_t, std::string>>> newest_row(store::Connection& connection,
                                                                       std::string_view session_id) {
    // Errors leave here in the store's own form; the caller converts them once with sqlite_text.
    store::Statement statement = VKR_TRY(connection.prepare(kNewestRowQuery));
    VKR_TRY(statement.bind_text(1, session_id));
    if (!VKR_TRY(statement.step())) return std::nullopt;
    const std::int64_t revision = VKR_TRY(statement.column_int64(0));
    std::string digest = VKR_TRY(statement.column_text(1));
    return std::pair{revision, std::move(digest)};
}

// Steps 2 to 7 of an append inside the open transaction; any failure rolls it back.
Status append_in_transaction(store::Connection& connection, store::Transaction& transaction, Session& session,
                             bool new_session) {
    const auto newest = VKR_TRY(sqlite_text(newest_row(connection, session.session_id)));
    VKR_TRY(after_append_step(2));

    std::string previous_sha256;
    if (newest) {
        const auto& [stored_revision, stored_digest] = *newest;
        // A new session must have no row yet, and an existing one must be exactly at the stored
        // revision. With revision 4 stored, a caller at 4 goes on to 5, while a caller at 3 has
        // missed a change and is refused. The sign test comes first because a negative number
        // would turn into a huge one in the cast.
        if (new_session || stored_revision < 0 || static_cast<std::uint64_t>(stored_revision) != session.revision) {
            return fail_with(kStaleSessionRevision);
        }
        // Advanced before the payload is written, since the payload carries the revision and a
        // load compares it with the row. This changes the caller's object and is not undone by a
        // later failure, so reload the session after a failed append. A new session skips this
        // branch and is stored with the revision it came with, which has to be 0 for a load to
        // accept it.
        session.revision = static_cast<std::uint64_t>(stored_revision) + 1;
        previous_sha256 = stored_digest;
    } else if (!new_session) {
        return fail_with(kStaleSessionRevision);
    }
    VKR_TRY(after_append_step(3));

    std::string payload;
    payload.reserve(128);
    write_session_json(payload, session);
    VKR_TRY(after_append_step(4));

    // Computed over the very payload text that is inserted below; serialising again at load time
    // is not needed.
    const std::string digest =
        journal_row_sha256(session.session_id, session.revision, previous_sha256, payload);
    VKR_TRY(after_append_step(5));

    store::Statement insert = VKR_TRY(sqlite_text(connection.prepare(kInsertRow)));
    VKR_TRY(sqlite_text(insert.bind_all(session.session_id, session.revision, payload, previous_sha256, digest)));
    if (VKR_TRY(sqlite_text(insert.step()))) return fail("INSERT_RETURNED_ROW");
    VKR_TRY(after_append_step(6));

    VKR_TRY(sqlite_text(transaction.commit()));
    // The row is already committed at this point, so a fault here reports an error for a revision
    // that is stored.
    return after_append_step(7);
}

// One stored row against what the chain expects (checks 2, 3, 5, 6 and 7 of a load).
Result<Session> verified_row(std::string_view session_id, std::uint64_t expected_revision,
                             std::string_view expected_previous, std::int64_t revision, std::string_view payload,
                             std::string_view previous_sha256, std::string_view sha256) {
    // Catches gaps, reordered rows and a broken link to the row before. The first row must be
    // revision 0 with an empty previous digest.
    if (revision < 0 || static_cast<std::uint64_t>(revision) != expected_revision ||
        previous_sha256 != expected_previous) {
        return fail_with(kSessionIntegrityFailed);
    }
    // Checked before parsing, so a payload whose bytes no longer match its digest is not parsed at
    // all.
    if (sha256 != journal_row_sha256(session_id, expected_revision, previous_sha256, payload)) {
        return fail_with(kSessionIntegrityFailed);
    }
    Result<Session> read = session_from_json_str(payload);
    if (!read) return std::unexpected(integrity_failed_error(read.error()));
    Session& session = *read;
    // The payload repeats the id and revision of its row, and the two copies must agree.
    if (session.session_id != session_id || session.revision != expected_revision) {
        return fail_with(kSessionIntegrityFailed);
    }
    // The snapshot's id is the digest of its own JSON text, so it can be recomputed from the
    // content; the definitions below are checked in the same way. Both depend on the text form
    // staying stable, because a changed serialisation would make stored sessions fail to load.
    if (journal_sha256_hex(journal_value_to_json_text(session.knowledge_snapshot)) != session.knowledge_snapshot_id) {
        return fail_with(kSessionIntegrityFailed);
    }
    if (journal_sha256_hex(definitions_snapshot_text(session.definitions)) != session.definition_snapshot_sha256) {
        return fail_with(kSessionIntegrityFailed);
    }
    return read;
}

}  // namespace

Result<store::Connection> open_diagnostic_journal_file(std::string_view path) {
    store::OpenOptions options;
    options.mode = store::OpenMode::ReadWriteCreate;
    // An append that finds another writer active waits up to 5 seconds for the lock before it
    // fails.
    options.busy_timeout = std::chrono::milliseconds(5000);
    // Lets a path starting with "file:" carry URI parameters such as the choice of a VFS.
    options.allow_uri = true;
    options.serialized = false;
    store::Connection connection = VKR_TRY(sqlite_text(store::Connection::open(path, options)));
    return open_diagnostic_db(std::move(connection));
}

Result<store::Connection> open_diagnostic_db(store::Connection connection) {
    // Every early return below drops `connection`, which closes it.
    const std::int64_t application_id = VKR_TRY(sqlite_text(connection.pragma_int("application_id")));
    const std::int64_t schema_objects =
        VKR_TRY(sqlite_text(connection.query_int64("SELECT count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'")));
    // A file with id 0 and no objects is a fresh database and is accepted; id 0 with tables
    // belongs to some other program. These checks come before the schema batch so that a foreign
    // file is refused without being changed.
    if (application_id == 0 && schema_objects > 0) return fail_with(kForeignDatabaseRejected);
    if (application_id != 0 && application_id != kJournalApplicationId) return fail_with(kForeignDatabaseRejected);
    const std::int64_t user_version = VKR_TRY(sqlite_text(connection.pragma_int("user_version")));
    if (user_version > kJournalUserVersion) return fail_with(kUnsupportedDatabaseVersion);
    // Runs on each accepted open, existing journals included, so its statements must tolerate
    // objects that are already there.
    VKR_TRY(sqlite_text(connection.exec(kJournalSchemaBatch)));
    return connection;
}

Status append_session_revision(store::Connection& connection, Session& session, bool new_session) {
    // An immediate transaction takes the write lock at the start. No other writer can then add a
    // revision between reading the newest row and inserting the next one.
    store::Transaction transaction =
        VKR_TRY(sqlite_text(store::Transaction::begin(connection, store::TransactionKind::Immediate)));
    VKR_TRY(after_append_step(1));
    // On a failure before the commit the transaction's destructor rolls back; a failed
    // commit was rolled back by the commit itself.
    return append_in_transaction(connection, transaction, session, new_session);
}

Result<Session> load_session_journal(store::Connection& connection, std::string_view session_id) {
    store::Statement rows = VKR_TRY(sqlite_text(connection.prepare(kLoadRows)));
    VKR_TRY(sqlite_text(rows.bind_text(1, session_id)));
    std::string expected_previous;
    std::uint64_t expected_revision = 0;
    std::optional<Session> current;
    for (;;) {
        if (!VKR_TRY(sqlite_text(rows.step()))) break;
        const std::int64_t revision = VKR_TRY(sqlite_text(rows.column_int64(0)));
        const std::string_view payload = VKR_TRY(sqlite_text(rows.column_text_view(1)));
        const std::string_view previous_sha256 = VKR_TRY(sqlite_text(rows.column_text_view(2)));
        const std::string_view sha256 = VKR_TRY(sqlite_text(rows.column_text_view(3)));
        // Each row is verified in full, but only the latest session is kept. One bad row therefore
        // fails the load even when the newest row is intact.
        current = VKR_TRY(verified_row(session_id, expected_revision, expected_previous, revision, payload,
                                       previous_sha256, sha256));
        // Copied because the view points into the current row, which the next step replaces.
        expected_previous = std::string(sha256);
        ++expected_revision;
    }
    if (!current) return fail_with(kSessionNotFound);
    return std::move(*current);
}

Result<std::string> new_uuid_v4_text(store::Connection& connection) {
    store::Statement statement = VKR_TRY(sqlite_text(connection.prepare(kNewUuidQuery)));
    if (!VKR_TRY(sqlite_text(statement.step()))) return fail("query answered no row");
    return sqlite_text(statement.column_text(0));
}

std::string journal_sha256_hex(std::string_view bytes) { return text::sha256_hex(bytes); }

// Hashes id, revision, previous digest and payload joined by colons, so a first row of session S
// covers "S:0::" followed by its payload. Append and load both use this function; a change to the
// layout would invalidate the stored rows.
std::string journal_row_sha256(std::string_view session_id, std::uint64_t revision,
                               std::string_view previous_sha256, std::string_view payload) {
    text::Sha256 digest;
    digest.update(session_id);
    digest.update(":");
    digest.update(std::to_string(revision));
    digest.update(":");
    digest.update(previous_sha256);
    digest.update(":");
    digest.update(payload);
    return digest.finish_hex();
}

std::int64_t now_unix_seconds() {
    if (const ClockReading reading = g_clock_for_tests.load(std::memory_order_relaxed)) return reading();
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    // Floor rounds towards the past on both sides of the epoch: half a second before it gives -1,
    // where a plain cast would give 0.
    return std::chrono::floor<std::chrono::seconds>(since_epoch).count();
}

void set_engine_clock_for_tests(ClockReading reading) { g_clock_for_tests.store(reading); }

void set_append_step_fault_for_tests(AppendStepFault fault) { g_append_fault_for_tests.store(fault); }

Error journal_error_text(const Error& failure) {
    // For an SQLite failure the message takes the place of the code and the detail is kept. Other
    // errors pass through unchanged.
    if (const auto sqlite = store::sqlite_failure(failure)) return Error(std::string(sqlite->message), failure.detail);
    return failure;
}

// The parse error is dropped on purpose of the signature, so an unreadable payload reports the
// same code as a digest mismatch.
Error integrity_failed_error(const Error& /*discarded*/) { return Error(std::string(kSessionIntegrityFailed)); }

}  // namespace vkr::diagnostic
