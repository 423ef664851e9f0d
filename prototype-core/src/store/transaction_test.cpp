/*
 * Checks how transactions and savepoints end, against a real SQLite file that each test creates
 * anew. The fixture's one long-lived connection does the writing, and short-lived connections to
 * the same file show what has really been committed. Tests end a transaction or savepoint by
 * commit, release, rollback, discard or plain scope exit, then compare the rows and ask the
 * connection whether a transaction is still open. Refusals are checked by their error code, since
 * they come back as values. The last test sets two further connections against each other for the
 * write lock.
 */
#include "store/transaction.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

#include "base/stop_test_for_tests.h"
#include "store/failure.h"
#include "base/scratch_dir_for_tests.h"

namespace vkr::store {
namespace {

using vkr::test_support::ScratchDir;

class TransactionTest : public ::testing::Test {
protected:
    // The table is created in autocommit mode, so it is already committed when a test begins and
    // no rollback in a test can remove it.
    void SetUp() override {
        db_.emplace(open(path()));
        ASSERT_TRUE(db_->exec("CREATE TABLE t(v TEXT)"));
    }

    std::string path() const { return dir_.file("tx.sqlite"); }

    // A static function that returns a value cannot use ASSERT_TRUE, which needs a void function,
    // hence EXPECT_TRUE here.
    static Connection open(const std::string& path, const OpenOptions& options = {}) {
        auto opened = Connection::open(path, options);
        EXPECT_TRUE(opened.has_value()) << opened.error().detail;
        return std::move(opened).value();
    }

    // Runs on the fixture's connection, so the row joins whatever transaction or savepoint is open
    // there, and commits by itself when none is. A failed ASSERT leaves only this helper, and the
    // calling test goes on.
    void insert(std::string_view value) {
        auto statement = db_->prepare("INSERT INTO t VALUES(?1)");
        ASSERT_TRUE(statement.has_value());
        ASSERT_TRUE(statement->bind_text(1, value));
        ASSERT_TRUE(statement->run());
    }

    // Rows in insertion order, as another connection sees them (committed only).
    std::vector<std::string> committed_rows() const { return rows_of(open(path())); }

    // Takes the connection by value: the statement, a local, is destroyed before the parameter,
    // and neither outlives the call.
    static std::vector<std::string> rows_of(Connection db) {
        std::vector<std::string> rows;
        auto select = db.prepare("SELECT v FROM t ORDER BY rowid");
        if (!select) test_support::stop_test("prepare: " + select.error().detail);
        EXPECT_TRUE(select->for_each_row([&](const Statement& s) { rows.push_back(s.column_text(0).value()); }));
        return rows;
    }

    // Reads through the writing connection, which also sees its own uncommitted rows. An empty
    // result here therefore means the work was undone, not merely hidden.
    std::vector<std::string> rows_here() {
        std::vector<std::string> rows;
        auto select = db_->prepare("SELECT v FROM t ORDER BY rowid");
        if (!select) test_support::stop_test("prepare: " + select.error().detail);
        EXPECT_TRUE(select->for_each_row([&](const Statement& s) { rows.push_back(s.column_text(0).value()); }));
        return rows;
    }

    // Declared before the connection because members are destroyed in reverse order: the database
    // is let go of before its directory.
    ScratchDir dir_;
    std::optional<Connection> db_;
};

using Rows = std::vector<std::string>;

TEST_F(TransactionTest, UncommittedTransactionIsRolledBackWhenDropped) {
    // The second round also depends on the first: a transaction left open by the Deferred round
    // would make the Immediate BEGIN fail.
    for (const TransactionKind kind : {TransactionKind::Deferred, TransactionKind::Immediate}) {
        {
            auto tx = Transaction::begin(*db_, kind);
            ASSERT_TRUE(tx.has_value()) << tx.error().detail;
            EXPECT_TRUE(db_->in_transaction());
            insert("never kept");
        }
        EXPECT_FALSE(db_->in_transaction());
        EXPECT_EQ(rows_here(), Rows{});
    }
}

TEST_F(TransactionTest, CommitKeepsTheRowsAndEndsTheTransaction) {
    auto tx = Transaction::begin(*db_, TransactionKind::Immediate);
    ASSERT_TRUE(tx.has_value());
    insert("a");
    insert("b");
    // The reading connection is gone when this call returns, so it holds no read lock that could
    // get in the way of the COMMIT below.
    EXPECT_EQ(committed_rows(), Rows{});  // not visible to others before the commit
    ASSERT_TRUE(tx->commit());
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(committed_rows(), (Rows{"a", "b"}));
    // Ending twice is a misuse reported as a value, and changes nothing.
    EXPECT_EQ(tx->commit().error().code, "SQLITE_CLOSED");
    // The successful commit() had already set db_ to null, so this call stops at the null check
    // and SQLite never sees a ROLLBACK.
    EXPECT_EQ(tx->rollback().error().code, "SQLITE_CLOSED");
}

TEST_F(TransactionTest, ExplicitRollbackUndoesTheRows) {
    // No transaction is open yet, so this row commits at once and lies outside what the rollback
    // undoes.
    insert("before");
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx.has_value());
    insert("inside");
    ASSERT_TRUE(tx->rollback());
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(rows_here(), Rows{"before"});
}

TEST_F(TransactionTest, SecondBeginOnTheSameConnectionIsRefused) {
    auto outer = Transaction::begin(*db_);
    ASSERT_TRUE(outer.has_value());
    insert("outer");
    // run_sql fails before a Transaction is built, so no inner object exists whose destructor
    // could roll back the outer work.
    const auto inner = Transaction::begin(*db_, TransactionKind::Immediate);
    ASSERT_FALSE(inner.has_value());
    EXPECT_EQ(inner.error().code, "SQLITE_EXEC");
    // The refused begin must not have disturbed the outer transaction.
    EXPECT_TRUE(db_->in_transaction());
    ASSERT_TRUE(outer->commit());
    EXPECT_EQ(committed_rows(), Rows{"outer"});
}

// SQLite keeps a transaction open after a failed COMMIT; left alone it would hold its locks
// and its half of the work until the connection closed.
TEST_F(TransactionTest, FailedCommitRollsBackAndLeavesNoTransactionOpen) {
    // The deferred key lets the orphan INSERT succeed and moves the check to COMMIT. This needs
    // foreign key enforcement on the connection; without it the COMMIT would go through.
    ASSERT_TRUE(db_->exec("CREATE TABLE parent(id TEXT PRIMARY KEY);"
                          "CREATE TABLE child(parent_id TEXT REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);"));
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx.has_value());
    insert("written with the orphan");
    ASSERT_TRUE(db_->exec("INSERT INTO child VALUES('no such parent')"));  // checked only at COMMIT
    // run_sql builds the error before roll_back_if_open runs its ROLLBACK, so the constraint
    // failure is what comes back.
    const Status committed = tx->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_EQ(committed.error().code, "SQLITE_CONSTRAINT");
    // The extended code keeps the primary one in its low byte: 787 is 19 + 3 * 256, where 19 is
    // SQLITE_CONSTRAINT.
    EXPECT_EQ(sqlite_failure(committed.error())->extended_code, SQLITE_CONSTRAINT_FOREIGNKEY);
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(rows_here(), Rows{});
    EXPECT_EQ(db_->query_int64("SELECT count(*) FROM child").value(), 0);
}

TEST_F(TransactionTest, SavepointRollbackToInsideATransactionKeepsEarlierWork) {
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx.has_value());
    insert("before savepoint");
    auto sp = Savepoint::open(*db_, "step_work");
    ASSERT_TRUE(sp.has_value());
    insert("undone");
    ASSERT_TRUE(sp->rollback_to());
    insert("after rollback");  // the savepoint is still open after ROLLBACK TO
    ASSERT_TRUE(sp->release());
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(committed_rows(), (Rows{"before savepoint", "after rollback"}));
}

TEST_F(TransactionTest, NestedSavepointsUndoOnlyTheirOwnWork) {
    auto tx = Transaction::begin(*db_);
    ASSERT_TRUE(tx.has_value());
    {
        auto outer = Savepoint::open(*db_, "outer_action");
        ASSERT_TRUE(outer.has_value());
        insert("outer");
        {
            auto inner = Savepoint::open(*db_, "inner_action");
            ASSERT_TRUE(inner.has_value());
            insert("inner, dropped");
        }  // dropped without release: discarded
        {
            // The name can be used again because discarding also ran RELEASE; ROLLBACK TO alone
            // would have left the earlier savepoint on the stack.
            auto inner = Savepoint::open(*db_, "inner_action");
            ASSERT_TRUE(inner.has_value());
            insert("inner, discarded");
            ASSERT_TRUE(inner->discard());
            EXPECT_EQ(inner->release().error().code, "SQLITE_CLOSED");
        }
        {
            auto inner = Savepoint::open(*db_, "inner_action");
            ASSERT_TRUE(inner.has_value());
            insert("inner, kept");
            ASSERT_TRUE(inner->release());
        }
        // Releasing only merges the work into the enclosing level, so "inner, kept" still depends
        // on this release and on the final commit.
        ASSERT_TRUE(outer->release());
    }
    EXPECT_TRUE(db_->in_transaction());
    ASSERT_TRUE(tx->commit());
    EXPECT_EQ(committed_rows(), (Rows{"outer", "inner, kept"}));
}

TEST_F(TransactionTest, SavepointOutsideATransactionCommitsOnReleaseAndVanishesWhenDropped) {
    {
        auto sp = Savepoint::open(*db_, "manual_action");
        ASSERT_TRUE(sp.has_value());
        EXPECT_TRUE(db_->in_transaction());
        insert("dropped");
    }
    // ROLLBACK TO alone would keep the transaction open. The RELEASE after it ends the outermost
    // savepoint and so commits, but by then nothing is left to write.
    EXPECT_FALSE(db_->in_transaction());
    auto sp = Savepoint::open(*db_, "manual_action");
    ASSERT_TRUE(sp.has_value());
    insert("released");
    ASSERT_TRUE(sp->release());
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(committed_rows(), Rows{"released"});
}

// The shape of an action frame: a refused write inside the savepoint, then the whole call is
// discarded and the journal is as before.
TEST_F(TransactionTest, DiscardAfterARefusedWriteLeavesNothingBehind) {
    ASSERT_TRUE(db_->exec(
        "CREATE TRIGGER t_no_update BEFORE UPDATE ON t BEGIN SELECT RAISE(ABORT,'append_only'); END;"));
    insert("existing");
    auto sp = Savepoint::open(*db_, "manual_action");
    ASSERT_TRUE(sp.has_value());
    insert("part of the refused call");
    // RAISE(ABORT) undoes only the UPDATE itself. The savepoint and the row inserted before it
    // stay, so it is discard() that must remove that row.
    const Status refused = db_->exec("UPDATE t SET v='changed'");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(sqlite_failure(refused.error())->message, "append_only");
    ASSERT_TRUE(sp->discard());
    EXPECT_FALSE(db_->in_transaction());
    EXPECT_EQ(committed_rows(), Rows{"existing"});
}

TEST_F(TransactionTest, WriterBlockedPastItsBusyTimeoutFailsWithBusy) {
    Connection holder = open(path());
    auto held = Transaction::begin(holder, TransactionKind::Immediate);
    ASSERT_TRUE(held.has_value());

    // The lock holder lives on this same thread and cannot commit during the wait, so the time-out
    // is certain to run out; 20 ms keeps that short.
    Connection waiter = open(path(), {.busy_timeout = std::chrono::milliseconds(20)});
    const auto begin = Transaction::begin(waiter, TransactionKind::Immediate);
    ASSERT_FALSE(begin.has_value());
    EXPECT_EQ(begin.error().code, "SQLITE_BUSY");
    EXPECT_EQ(sqlite_failure(begin.error())->primary_code(), SQLITE_BUSY);
    // A write outside any transaction needs the same lock and fails the same way, leaving nothing
    // open to roll back.
    const Status autocommit_write = waiter.exec("INSERT INTO t VALUES('blocked')");
    ASSERT_FALSE(autocommit_write.has_value());
    EXPECT_EQ(autocommit_write.error().code, "SQLITE_BUSY");
    EXPECT_FALSE(waiter.in_transaction());
    // Readers are not blocked by a pending writer.
    EXPECT_EQ(waiter.query_int64("SELECT count(*) FROM t").value(), 0);

    ASSERT_TRUE(held->commit());
    auto after = Transaction::begin(waiter, TransactionKind::Immediate);
    ASSERT_TRUE(after.has_value()) << after.error().detail;
    ASSERT_TRUE(waiter.exec("INSERT INTO t VALUES('now free')"));
    ASSERT_TRUE(after->commit());
    EXPECT_EQ(committed_rows(), Rows{"now free"});
}

}  // namespace
}  // namespace vkr::store
