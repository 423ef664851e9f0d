#pragma once
// Transactions and savepoints that cannot be left open by an early return: whatever was not
// committed (or released) when the object goes away is rolled back.
//
// Both borrow the connection and must not outlive it, like a lock guard and its mutex.
#include "base/error.h"
#include "store/connection.h"
#include "store/fixed_name.h"

struct sqlite3;

namespace vkr::store {

enum class TransactionKind {
    Deferred,   // takes the write lock at the first write
    Immediate,  // takes the write lock now, so a read-then-write cannot be overtaken
};

class Transaction {
public:
    // "BEGIN DEFERRED" or "BEGIN IMMEDIATE". Fails (as a value) inside another transaction,
    // and with "SQLITE_BUSY" when another connection holds the write lock past the busy time-out.
    static Result<Transaction> begin(Connection& connection, TransactionKind kind = TransactionKind::Deferred);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    // A COMMIT that fails would otherwise leave the transaction open (SQLite keeps it for a
    // retry) with its locks held until the connection closes; it is rolled back at once and
    // the COMMIT's failure returned, so a failed commit always means nothing was written.
    Status commit();
    Status rollback();

private:
    explicit Transaction(sqlite3* db) : db_(db) {}

    sqlite3* db_ = nullptr;  // null once committed, rolled back or moved from
};

class Savepoint {
public:
    // "SAVEPOINT name". Inside a transaction it marks a point to return to; outside one it
    // starts a deferred transaction that its release commits.
    static Result<Savepoint> open(Connection& connection, FixedName name);

    Savepoint(Savepoint&& other) noexcept;
    Savepoint& operator=(Savepoint&&) = delete;
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();  // discards, ignoring failures

    // "RELEASE name": keeps the changes. When it fails the savepoint stays open.
    Status release();
    // "ROLLBACK TO name": undoes the changes since the savepoint, which stays open.
    Status rollback_to();
    // "ROLLBACK TO name" then "RELEASE name": undoes the changes and ends the savepoint.
    Status discard();

private:
    Savepoint(sqlite3* db, FixedName name) : db_(db), name_(name) {}

    sqlite3* db_ = nullptr;  // null once released, discarded or moved from
    FixedName name_;
};

}  // namespace vkr::store
