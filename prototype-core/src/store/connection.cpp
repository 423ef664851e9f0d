#include "store/connection.h"

#include <sqlite3.h>

#include <limits>
#include <utility>

#include "store/failure.h"
#include "store/path_as_given.h"
#include "store/side_files.h"

namespace vkr::store {
namespace {

// SQLite reads C strings: a NUL inside would silently cut the text short, turning one path
// or batch into another.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// A private cache is asked for by name because a process-wide setting can otherwise turn sharing
// on. SQLITE_OPEN_EXRESCODE makes the open call itself report extended codes, before there is a
// handle to configure.
int open_flags(const OpenOptions& options) {
    int flags = SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_EXRESCODE;
    switch (options.mode) {
        case OpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
        case OpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
        case OpenMode::ReadWriteCreate: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
    }
    flags |= options.serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
    if (options.no_follow) flags |= SQLITE_OPEN_NOFOLLOW;
    if (options.allow_uri) flags |= SQLITE_OPEN_URI;
    return flags;
}

// The system's SQLite may be built to read URI names even without SQLITE_OPEN_URI; a
// relative "./" in front keeps such a path an ordinary file name.
std::string file_name_for_sqlite(std::string_view path, bool allow_uri) {
    if (!allow_uri && path.starts_with("file:")) return "./" + std::string(path);
    return std::string(path);
}

using TextViewMap = std::string_view (*)(std::string_view);

void call_text_view_map(sqlite3_context* context, int, sqlite3_value** arguments) {
    sqlite3_value* argument = arguments[0];
    if (sqlite3_value_type(argument) != SQLITE_TEXT) {
        sqlite3_result_value(context, argument);
        return;
    }
    // The text is fetched before its size: this call may convert the value to UTF-8, and the byte
    // count has to describe the converted form. Null here means the conversion ran out of memory.
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argument));
    const int size = sqlite3_value_bytes(argument);
    if (bytes == nullptr) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const auto map = *static_cast<const TextViewMap*>(sqlite3_user_data(context));
    const std::string_view mapped = map(std::string_view(bytes, static_cast<size_t>(size)));
    // The mapped view may point into the argument, whose buffer is good only during this call, so
    // SQLITE_TRANSIENT makes SQLite take its own copy.
    sqlite3_result_text(context, mapped.data(), static_cast<int>(mapped.size()), SQLITE_TRANSIENT);
}

std::string pragma_sql(FixedName name) { return "PRAGMA " + std::string(name.text()); }

}  // namespace

Result<Connection> Connection::open(std::string_view path, const OpenOptions& options) {
    if (holds_nul(path)) {
        return std::unexpected(sqlite_error(kOpenFailed, SQLITE_CANTOPEN, "database path holds a NUL byte"));
    }
    const std::string file_name = file_name_for_sqlite(path, options.allow_uri);
    // A URI's parameters decide which side files it uses (an immutable one uses none); a
    // plain name has all three beside it. The database's own file and its side files are
    // judged here by name, so the store is refused at once, even before SQLite would open
    // one; the file layer judges each as it is opened.
    if (!(options.allow_uri && path.starts_with("file:"))) {
        if (std::optional<OddSideFile> odd = odd_side_file(file_name)) {
            note_refused_side_file(std::move(*odd));
            return std::unexpected(sqlite_error(kOpenFailed, SQLITE_CANTOPEN, sqlite3_errstr(SQLITE_CANTOPEN)));
        }
    }
    sqlite3* db = nullptr;
    const char* layer = options.vfs != nullptr ? options.vfs : side_files_judged_vfs();
    const int rc = sqlite3_open_v2(file_name.c_str(), &db, open_flags(options), layer);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle that carries the message and must be closed.
        Error error = db ? sqlite_error(kOpenFailed, sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                         : sqlite_error(kOpenFailed, rc, sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return std::unexpected(std::move(error));
    }
    // From here the Connection owns the handle, so each early return below closes it.
    Connection connection(db);
    sqlite3_extended_result_codes(db, 1);

    const auto timeout = options.busy_timeout.count();
    // SQLite takes the wait as an int: -5 and 0 become 0, 5000 stays, and 3000000000 is cut to
    // 2147483647.
    const int timeout_ms =
        timeout <= 0 ? 0 : static_cast<int>(std::min<long long>(timeout, std::numeric_limits<int>::max()));
    if (sqlite3_busy_timeout(db, timeout_ms) != SQLITE_OK) {
        return std::unexpected(connection.last_error(kOpenFailed));
    }
    int applied = 0;
    // Both switches belong to the connection and are not stored in the file, so each open sets
    // them, and does so before the schema is read.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, options.foreign_keys ? 1 : 0, &applied) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, options.trusted_schema ? 1 : 0, &applied) !=
            SQLITE_OK) {
        return std::unexpected(connection.last_error(kOpenFailed));
    }
    // sqlite3_open_v2 does not read the file; this does, so a foreign file fails now.
    VKR_TRY(connection.query_int64("SELECT count(*) FROM sqlite_schema"));
    return connection;
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    // Without this test a self-move would close the handle and then keep using it.
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

// Reads the handle's latest error, so call it straight after the failing call, before another call
// on the same handle replaces it.
Error Connection::last_error(std::string_view step_code) const {
    return sqlite_error(step_code, sqlite3_extended_errcode(db_), sqlite3_errmsg(db_));
}

Status Connection::check_open() const {
    if (db_) return ok();
    return std::unexpected(sqlite_error(kClosed, SQLITE_MISUSE, "connection is closed"));
}

Status Connection::exec(std::string_view sql) {
    VKR_TRY(check_open());
    if (holds_nul(sql)) {
        return std::unexpected(sqlite_error(kExecFailed, SQLITE_MISUSE, "SQL text holds a NUL byte"));
    }
    // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
    const std::string terminated(sql);
    char* message = nullptr;
    // Statements run in order and the first failure stops the batch; earlier ones keep their
    // effect, and a transaction the batch had begun may still be open.
    const int rc = sqlite3_exec(db_, terminated.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return ok();
    Error error = sqlite_error(kExecFailed, sqlite3_extended_errcode(db_), message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return std::unexpected(std::move(error));
}

Result<Statement> Connection::prepare(std::string_view sql) {
    VKR_TRY(check_open());
    if (holds_nul(sql)) {
        return std::unexpected(sqlite_error(kPrepareFailed, SQLITE_MISUSE, "SQL text holds a NUL byte"));
    }
    if (sql.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return std::unexpected(sqlite_error(kPrepareFailed, SQLITE_TOOBIG, "SQL text too long"));
    }
    const char* const end = sql.data() + sql.size();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &raw, &tail) != SQLITE_OK) {
        return std::unexpected(last_error(kPrepareFailed));
    }
    // Empty or comment-only text compiles without error to a null statement, so it needs its own
    // refusal.
    if (!raw) {
        return std::unexpected(sqlite_error(kPrepareFailed, SQLITE_MISUSE, "no statement in SQL text"));
    }
    Statement statement(raw);
    // Whatever follows must compile to nothing (blanks, comments, lone semicolons).
    while (tail && tail < end) {
        sqlite3_stmt* extra = nullptr;
        const char* next = nullptr;
        // For "SELECT 1; -- done" this pass compiles the comment to nothing and reaches the end;
        // for "SELECT 1; SELECT 2" it yields a statement and is refused. An unmoved tail is
        // refused as well, or the loop would never end.
        const int rc = sqlite3_prepare_v3(db_, tail, static_cast<int>(end - tail), 0, &extra, &next);
        sqlite3_finalize(extra);
        if (rc != SQLITE_OK || extra || next == tail) {
            return std::unexpected(
                sqlite_error(kPrepareFailed, SQLITE_MISUSE, "SQL text holds more than one statement"));
        }
        tail = next;
    }
    return statement;
}

// Steps once, so rows after the first are not looked at.
Result<std::int64_t> Connection::query_int64(std::string_view sql) {
    Statement statement = VKR_TRY(prepare(sql));
    if (!VKR_TRY(statement.step())) {
        return std::unexpected(sqlite_error(kNoRow, SQLITE_DONE, "query answered no row"));
    }
    return statement.column_int64(0);
}

Result<std::int64_t> Connection::pragma_int(FixedName name) { return query_int64(pragma_sql(name)); }

Result<std::string> Connection::pragma_text(FixedName name) {
    Statement statement = VKR_TRY(prepare(pragma_sql(name)));
    if (!VKR_TRY(statement.step())) {
        return std::unexpected(sqlite_error(kNoRow, SQLITE_DONE, "pragma answered no row"));
    }
    return statement.column_text(0);
}

Status Connection::set_pragma_int(FixedName name, std::int64_t value) {
    Statement statement = VKR_TRY(prepare(pragma_sql(name) + "=" + std::to_string(value)));
    return statement.run();
}

Status Connection::set_pragma_word(FixedName name, FixedName value) {
    Statement statement = VKR_TRY(prepare(pragma_sql(name) + "=" + std::string(value.text())));
    return statement.run();
}

Result<std::int32_t> Connection::application_id() {
    // Stored as a signed 32-bit field of the header, so the value always fits.
    return static_cast<std::int32_t>(VKR_TRY(pragma_int("application_id")));
}

Result<std::int32_t> Connection::user_version() {
    return static_cast<std::int32_t>(VKR_TRY(pragma_int("user_version")));
}

Status Connection::set_application_id(std::int32_t id) { return set_pragma_int("application_id", id); }

Status Connection::set_user_version(std::int32_t version) { return set_pragma_int("user_version", version); }

// Damage is reported in the rows, not as an error: the error path means the check itself could not
// run. SQLite stops after 100 findings by default.
Result<std::vector<std::string>> Connection::integrity_check() {
    Statement statement = VKR_TRY(prepare("PRAGMA integrity_check"));
    std::vector<std::string> rows;
    VKR_TRY(statement.for_each_row([&rows](const Statement& row) -> Status {
        rows.push_back(VKR_TRY(row.column_text(0)));
        return ok();
    }));
    return rows;
}

std::int64_t Connection::last_insert_rowid() const { return db_ ? sqlite3_last_insert_rowid(db_) : 0; }

std::int64_t Connection::changes() const { return db_ ? sqlite3_changes64(db_) : 0; }

Status Connection::define_text_view_function(FixedName name, TextViewMap map) {
    VKR_TRY(check_open());
    const std::string function_name(name.text());
    // C++ does not promise that a function pointer fits in a void*, so the pointer is boxed on the
    // heap. SQLite owns the box from the call below on and deletes it when the function is
    // replaced or the connection closes.
    auto* holder = new TextViewMap(map);
    // Deterministic obliges map to give the same answer for the same text; innocuous lets the
    // schema call it even with trusted_schema off.
    const int rc = sqlite3_create_function_v2(
        db_, function_name.c_str(), 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, holder,
        call_text_view_map, nullptr, nullptr, [](void* p) { delete static_cast<TextViewMap*>(p); });
    // SQLite calls the destructor itself when the registration fails.
    if (rc != SQLITE_OK) return std::unexpected(last_error(kExecFailed));
    return ok();
}

bool Connection::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

}  // namespace vkr::store
