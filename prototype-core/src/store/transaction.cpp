#include "store/transaction.h"

#include <sqlite3.h>

#include <string>
#include <utility>

#include "store/failure.h"

namespace vkr::store {
namespace {

Status run_sql(sqlite3* db, const std::string& sql) {
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return ok();
    return std::unexpected(sqlite_error(kExecFailed, sqlite3_extended_errcode(db), sqlite3_errmsg(db)));
}

std::unexpected<Error> closed() {
    return std::unexpected(sqlite_error(kClosed, SQLITE_MISUSE, "transaction or savepoint already ended"));
}

// Some failures (a full disk, I/O errors, a busy COMMIT in some journal modes) end the
// transaction by themselves; a ROLLBACK then only fails with "no transaction is active".
void roll_back_if_open(sqlite3* db) {
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace

Result<Transaction> Transaction::begin(Connection& connection, TransactionKind kind) {
    sqlite3* db = connection.native_handle();
    if (!db) return closed();
    VKR_TRY(run_sql(db, kind == TransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
    if (db_) roll_back_if_open(db_);
}

Status Transaction::commit() {
    if (!db_) return closed();
    sqlite3* db = std::exchange(db_, nullptr);
    Status status = run_sql(db, "COMMIT");
    if (!status) roll_back_if_open(db);
    return status;
}

Status Transaction::rollback() {
    if (!db_) return closed();
    sqlite3* db = std::exchange(db_, nullptr);
    if (sqlite3_get_autocommit(db) != 0) return ok();  // already ended by SQLite itself
    return run_sql(db, "ROLLBACK");
}

Result<Savepoint> Savepoint::open(Connection& connection, FixedName name) {
    sqlite3* db = connection.native_handle();
    if (!db) return closed();
    VKR_TRY(run_sql(db, "SAVEPOINT " + std::string(name.text())));
    return Savepoint(db, name);
}

Savepoint::Savepoint(Savepoint&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), name_(other.name_) {}

Savepoint::~Savepoint() {
    // A destructor has nobody to tell. A savepoint whose discard fails stays open on the
    // connection, and the enclosing transaction's end (or the connection's close) settles
    // it; the caller that cared used discard() itself.
    if (db_) (void)discard();
}

Status Savepoint::release() {
    if (!db_) return closed();
    VKR_TRY(run_sql(db_, "RELEASE " + std::string(name_.text())));
    db_ = nullptr;
    return ok();
}

Status Savepoint::rollback_to() {
    if (!db_) return closed();
    return run_sql(db_, "ROLLBACK TO " + std::string(name_.text()));
}

Status Savepoint::discard() {
    if (!db_) return closed();
    sqlite3* db = std::exchange(db_, nullptr);
    const std::string name(name_.text());
    Status undone = run_sql(db, "ROLLBACK TO " + name);
    Status released = run_sql(db, "RELEASE " + name);
    if (!undone) return undone;
    return released;
}

}  // namespace vkr::store
