#pragma once
// One SQLite connection. Move-only; closed with sqlite3_close_v2 when destroyed, so
// statements still alive at that point keep the handle until they are finalized.
//
// A connection serves one thread at a time (the callers serialise their use of it), so by
// default it is opened without SQLite's per-connection mutex. It never joins a shared cache,
// and URI file names are off unless asked for: a data-directory path that happens to start
// with "file:" must name a file, not carry open parameters.
//
// Foreign keys are enforced by default. Every store that declares REFERENCES wants them
// enforced, and turning them on at open means no store can forget; stores without foreign
// keys are unaffected.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/fixed_name.h"
#include "store/statement.h"

struct sqlite3;

namespace vkr::store {

enum class OpenMode {
    ReadOnly,         // never writes, never creates
    ReadWrite,        // the file must exist
    ReadWriteCreate,  // creates a missing file
};

struct OpenOptions {
    OpenMode mode = OpenMode::ReadWriteCreate;
    // How long a statement waits for a lock held by another connection before it fails with
    // "SQLITE_BUSY". Zero fails at once.
    std::chrono::milliseconds busy_timeout{5000};
    // Refuse a database path that is a symbolic link (SQLITE_CANTOPEN_SYMLINK).
    bool no_follow = true;
    // Let "file:" names carry URI parameters. Only for paths the program builds itself.
    bool allow_uri = false;
    bool foreign_keys = true;
    // Off for databases that did not come from this program (copies being checked before a
    // restore): their schema may then not run functions with side effects.
    bool trusted_schema = true;
    // SQLite's own per-connection mutex, for a connection shared between threads at once.
    bool serialized = false;
    // A registered SQLite file-system layer by name; null: the program's own, which judges
    // side files as they are opened (store/path_as_given.h).
    const char* vfs = nullptr;
};

class Connection {
public:
    // Opens the database at `path` and reads its schema once, so that a file that is not a
    // database ("SQLITE_NOTADB") or cannot be read fails here rather than at first use.
    static Result<Connection> open(std::string_view path, const OpenOptions& options = {});

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Runs a batch of statements without parameters, such as a schema. Only for SQL text
    // written in the program; anything from outside goes through prepare() and binds.
    Status exec(std::string_view sql);

    // Exactly one statement; trailing whitespace and comments are allowed, a second statement
    // is refused rather than silently ignored.
    Result<Statement> prepare(std::string_view sql);

    // Column 0 of the first row of a one-statement query that must answer an integer
    // ("SELECT count(*) ..."); no row is "SQLITE_NO_ROW".
    Result<std::int64_t> query_int64(std::string_view sql);

    Result<std::int64_t> pragma_int(FixedName name);
    Result<std::string> pragma_text(FixedName name);
    Status set_pragma_int(FixedName name, std::int64_t value);
    Status set_pragma_word(FixedName name, FixedName value);  // e.g. journal_mode, WAL

    // The two header stamps that identify a database of ours and its schema version.
    Result<std::int32_t> application_id();
    Result<std::int32_t> user_version();
    Status set_application_id(std::int32_t id);
    Status set_user_version(std::int32_t version);

    // Every row of "PRAGMA integrity_check": a sound database answers the single row "ok".
    Result<std::vector<std::string>> integrity_check();

    // Makes `name(x)` callable in this connection's SQL: a text argument becomes `map` of it
    // (a view into the argument, such as a trim), any other argument comes back unchanged.
    // Deterministic and harmless, so indexes and the schema may use it too.
    Status define_text_view_function(FixedName name, std::string_view (*map)(std::string_view));

    std::int64_t last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    std::int64_t changes() const;
    // True between BEGIN (or an outermost SAVEPOINT) and its end; false in autocommit mode.
    bool in_transaction() const;

    // The raw handle, for the few places inside this module that call SQLite directly
    // (transactions, backup). Null after a move.
    sqlite3* native_handle() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    Error last_error(std::string_view step_code) const;
    Status check_open() const;

    sqlite3* db_ = nullptr;
};

}  // namespace vkr::store
