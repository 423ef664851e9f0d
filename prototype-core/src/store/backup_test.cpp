/*
 * Builds small SQLite stores in a scratch directory, copies them through the backup functions and
 * opens the copies again to compare them with what was written. Most tests make a source with
 * make_source, copy it, and hand the copy's path to expect_faithful_copy. These helpers and
 * add_rows share a contract: the same two header numbers and the same row text, numbered from 0,
 * so a change to one has to be made in the others. The remaining tests check which error code a
 * failed copy returns and what it leaves behind.
 */
#include "store/backup.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/stop_test_for_tests.h"
#include "store/failure.h"
#include "base/scratch_dir_for_tests.h"
#include "store/transaction.h"

namespace vkr::store {
namespace {

using vkr::test_support::ScratchDir;

// The message is evaluated only when the expectation fails, which matters because error() must not
// be asked of a result that holds a value.
Connection open_or_fail(const std::string& path, const OpenOptions& options = {}) {
    auto opened = Connection::open(path, options);
    EXPECT_TRUE(opened.has_value()) << path << ": " << opened.error().detail;
    return std::move(opened).value();
}

// A stamped store with enough rows to span many pages.
Connection make_source(const std::string& path, int rows) {
    Connection db = open_or_fail(path);
    // This number and the user version live in the database header, not in a table, so finding
    // them in a copy shows that the header came across too.
    EXPECT_TRUE(db.set_application_id(1447776819));
    EXPECT_TRUE(db.set_user_version(2));
    EXPECT_TRUE(db.exec("CREATE TABLE journal(seq INTEGER PRIMARY KEY, data TEXT NOT NULL)"));
    auto insert = db.prepare("INSERT INTO journal(data) VALUES(?1)");
    // ASSERT macros need a function returning void, so a failed prepare goes to stop_test before
    // insert is dereferenced.
    if (!insert) test_support::stop_test("prepare: " + insert.error().detail);
    for (int i = 0; i < rows; ++i) {
        EXPECT_TRUE(insert->bind_text(1, "row " + std::to_string(i) + " " + std::string(200, 'x')));
        EXPECT_TRUE(insert->run());
        insert->reset();
    }
    return db;
}

// Needs at least one row, since the last row must exist and carry the number rows - 1. The copy is
// opened read-only so that checking cannot change it. A failed ASSERT leaves this helper only; the
// calling test goes on.
void expect_faithful_copy(const std::string& copy_path, int rows) {
    Connection copy = open_or_fail(copy_path, {.mode = OpenMode::ReadOnly, .trusted_schema = false});
    EXPECT_EQ(copy.integrity_check().value(), std::vector<std::string>{"ok"});
    EXPECT_EQ(copy.application_id().value(), 1447776819);
    EXPECT_EQ(copy.user_version().value(), 2);
    EXPECT_EQ(copy.query_int64("SELECT count(*) FROM journal").value(), rows);
    auto last = copy.prepare("SELECT data FROM journal ORDER BY seq DESC LIMIT 1");
    ASSERT_TRUE(last.has_value());
    ASSERT_TRUE(last->step().value());
    EXPECT_EQ(last->column_text(0).value(), "row " + std::to_string(rows - 1) + " " + std::string(200, 'x'));
}

TEST(BackupToFile, CopyOpensReadOnlyWithEveryRowWhateverTheStepSize) {
    ScratchDir dir;
    constexpr int kRows = 300;  // about twenty pages
    Connection source = make_source(dir.file("source.sqlite"), kRows);
    for (const int pages : {-1, 0, 1, 7, 100}) {
        SCOPED_TRACE(pages);
        // Adding 1 keeps the minus sign out of the name: -1 gives copy0 and 0 gives copy1. Both
        // step sizes copy everything in one step.
        const std::string copy = dir.file("copy" + std::to_string(pages + 1) + ".sqlite");
        const Status copied = backup_to_file(source, copy, {.pages_per_step = pages});
        ASSERT_TRUE(copied.has_value()) << copied.error().detail;
        expect_faithful_copy(copy, kRows);
    }
}

// The hook runs once before each step, so a caller can count the steps of a long copy or
// stop it between two; a stopped copy answers the hook's own failure.
TEST(BackupToFile, TheStepHookSeesEveryStepAndCanStopTheCopy) {
    ScratchDir dir;
    Connection source = make_source(dir.file("source.sqlite"), 300);
    int steps = 0;
    BackupOptions counted{.pages_per_step = 7};
    counted.before_step = [&steps] {
        ++steps;
        return ok();
    };
    ASSERT_TRUE(backup_to_file(source, dir.file("counted.sqlite"), counted));
    expect_faithful_copy(dir.file("counted.sqlite"), 300);
    // About twenty pages at 7 a step take at least three steps.
    EXPECT_GT(steps, 2);

    // The hook lets two steps through, as allowed goes from 2 to 1 to 0, and fails on its third
    // call. Some 14 pages are copied by then, so the copy stops while incomplete.
    int allowed = 2;
    BackupOptions stopping{.pages_per_step = 7};
    stopping.before_step = [&allowed]() -> Status {
        if (allowed-- == 0) return fail("STOPPED_HERE");
        return ok();
    };
    const Status stopped = backup_to_file(source, dir.file("stopped.sqlite"), stopping);
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error().code, "STOPPED_HERE");
    // The destination was let go of: a second copy into it works.
    EXPECT_TRUE(backup_to_file(source, dir.file("stopped.sqlite")));
}

// A store in write-ahead mode keeps its latest commits in the -wal file until a checkpoint;
// copying the main file alone would lose them.
TEST(BackupToFile, CopyHoldsCommitsStillInTheWriteAheadLog) {
    ScratchDir dir;
    const std::string source_path = dir.file("wal-source.sqlite");
    Connection source = make_source(source_path, 0);
    ASSERT_TRUE(source.set_pragma_word("journal_mode", "WAL"));
    // Zero turns automatic checkpoints off, so the commits below stay in the log.
    ASSERT_TRUE(source.set_pragma_int("wal_autocheckpoint", 0));
    {
        auto tx = Transaction::begin(source);
        ASSERT_TRUE(tx.has_value());
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(source.exec("INSERT INTO journal(data) VALUES('row " + std::to_string(i) + " " +
                                    std::string(200, 'x') + "')"));
        }
        ASSERT_TRUE(tx->commit());
    }
    // Confirms that the log really holds something before the copy. The source has to stay open
    // for this: closing the last connection normally checkpoints the log and removes it.
    ASSERT_GT(std::filesystem::file_size(source_path + "-wal"), 0u);

    const std::string copy = dir.file("wal-copy.sqlite");
    ASSERT_TRUE(backup_to_file(source, copy));
    expect_faithful_copy(copy, 50);
}

// Rows added to a store made by make_source, in one transaction.
void add_rows(Connection& db, int from, int to) {
    // One transaction spares thousands of rows a commit each. The range excludes `to`, and `from`
    // should be the number of rows already there, or the last row's text will not match the count.
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx.has_value());
    auto insert = db.prepare("INSERT INTO journal(data) VALUES(?1)");
    ASSERT_TRUE(insert.has_value());
    for (int i = from; i < to; ++i) {
        ASSERT_TRUE(insert->bind_text(1, "row " + std::to_string(i) + " " + std::string(200, 'x')));
        ASSERT_TRUE(insert->run());
        insert->reset();
    }
    ASSERT_TRUE(tx->commit());
}

// A copy that is not durable has its pages gathered into larger writes on the way to the
// file: whatever is already at the destination (nothing, a larger database, a smaller one)
// and whatever the step size, the file holds exactly the source's pages afterwards. The
// source spans many blocks and half of it is still in its write-ahead log.
TEST(BackupToFile, ACopyThatIsNotDurableHoldsExactlyTheSourcePages) {
    struct Case {
        const char* name;
        int rows_already_there;  // -1: no file at the destination
        int pages;
    };
    constexpr Case kCases[] = {
        {"fresh file, one step", -1, -1},
        {"fresh file, small steps", -1, 7},
        {"larger database replaced", 9000, -1},
        {"smaller database replaced", 10, 33},
    };
    ScratchDir dir;
    constexpr int kRows = 6000;  // about 350 pages: more than twenty 64 KiB blocks
    const std::string source_path = dir.file("source.sqlite");
    Connection source = make_source(source_path, 0);
    // The first half goes into the main file before the switch to write-ahead mode; the second
    // half, added after it, stays in the log.
    add_rows(source, 0, kRows / 2);
    ASSERT_TRUE(source.set_pragma_word("journal_mode", "WAL"));
    ASSERT_TRUE(source.set_pragma_int("wal_autocheckpoint", 0));
    add_rows(source, kRows / 2, kRows);
    ASSERT_GT(std::filesystem::file_size(source_path + "-wal"), 0u);
    const std::int64_t source_pages = source.query_int64("PRAGMA page_count").value();
    const std::int64_t page_size = source.query_int64("PRAGMA page_size").value();
    int n = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const std::string copy = dir.file("gathered" + std::to_string(n++) + ".sqlite");
        if (c.rows_already_there >= 0) {
            Connection existing = make_source(copy, 0);
            add_rows(existing, 0, c.rows_already_there);
        }
        const Status copied = backup_to_file(source, copy, {.pages_per_step = c.pages, .durable = false});
        ASSERT_TRUE(copied.has_value()) << copied.error().detail;
        // An exact size catches both pages that never left the gathering buffer and a tail left
        // over from the larger database of 9000 rows. It can be measured here because
        // backup_to_file has closed its connection by the time it returns.
        EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(copy)), source_pages * page_size);
        expect_faithful_copy(copy, kRows);
    }
}

TEST(BackupToFile, ExistingDatabaseAtTheDestinationIsReplacedWhole) {
    ScratchDir dir;
    Connection source = make_source(dir.file("source.sqlite"), 3);
    const std::string copy = dir.file("copy.sqlite");
    {
        Connection old = open_or_fail(copy);
        ASSERT_TRUE(old.exec("CREATE TABLE leftover(x); INSERT INTO leftover VALUES(1);"));
    }
    ASSERT_TRUE(backup_to_file(source, copy));
    expect_faithful_copy(copy, 3);
    Connection reopened = open_or_fail(copy, {.mode = OpenMode::ReadOnly});
    // Asks the schema table, since selecting from a table that is gone would be an error and not a
    // count of 0.
    EXPECT_EQ(reopened.query_int64("SELECT count(*) FROM sqlite_schema WHERE name='leftover'").value(), 0);
}

TEST(BackupToFile, UnusableDestinationsFailAsValuesAndAreLeftAlone) {
    ScratchDir dir;
    Connection source = make_source(dir.file("source.sqlite"), 3);
    const std::string victim = dir.file("victim.sqlite");
    { Connection keep = open_or_fail(victim); ASSERT_TRUE(keep.exec("CREATE TABLE precious(x)")); }
    std::filesystem::create_symlink(victim, dir.file("link.sqlite"));
    const std::string text = "plain text, not a database, and long enough to fill a header .........\n";
    dir.write_file("notes.txt", text);

    struct Case {
        const char* label;
        std::string path;
        const char* code;
    };
    // The link is refused because no_follow is on by default. The length given for the NUL suffix
    // keeps the bytes behind the NUL; a path cut short there would name copy.sqlite, and the last
    // check of this test makes sure no such file was created.
    const Case cases[] = {
        {"symbolic link", dir.file("link.sqlite"), "SQLITE_OPEN"},
        {"not a database", dir.file("notes.txt"), "SQLITE_NOTADB"},
        {"missing folder", dir.file("missing/copy.sqlite"), "SQLITE_OPEN"},
        {"NUL in the path", dir.file("copy.sqlite") + std::string("\0x", 2), "SQLITE_OPEN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Status copied = backup_to_file(source, c.path);
        ASSERT_FALSE(copied.has_value());
        EXPECT_EQ(copied.error().code, c.code);
    }
    Connection untouched = open_or_fail(victim, {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(untouched.query_int64("SELECT count(*) FROM sqlite_schema WHERE name='precious'").value(), 1);
    std::ifstream notes(dir.file("notes.txt"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), text);
    EXPECT_FALSE(std::filesystem::exists(dir.file("copy.sqlite")));
}

TEST(BackupToFile, SourceLockedByAnotherWriterFailsWithBusy) {
    ScratchDir dir;
    const std::string source_path = dir.file("source.sqlite");
    make_source(source_path, 3);
    // The short timeout lets the copy give up after about 20 ms of waiting for the lock.
    Connection source = open_or_fail(source_path, {.mode = OpenMode::ReadOnly,
                                                   .busy_timeout = std::chrono::milliseconds(20)});
    Connection writer = open_or_fail(source_path);
    // Outside write-ahead mode an exclusive transaction shuts out readers as well, so the backup
    // cannot read its first page until the COMMIT below.
    ASSERT_TRUE(writer.exec("BEGIN EXCLUSIVE"));

    const Status copied = backup_to_file(source, dir.file("copy.sqlite"));
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().code, "SQLITE_BUSY");
    ASSERT_TRUE(writer.exec("COMMIT"));
    EXPECT_TRUE(backup_to_file(source, dir.file("copy.sqlite")));
}

TEST(BackupInto, OpenConnectionReceivesTheWholeDatabase) {
    ScratchDir dir;
    Connection source = make_source(dir.file("source.sqlite"), 10);
    Connection memory = open_or_fail(":memory:");
    ASSERT_TRUE(memory.exec("CREATE TABLE replaced(x)"));
    ASSERT_TRUE(backup_into(source, memory));
    EXPECT_EQ(memory.query_int64("SELECT count(*) FROM journal").value(), 10);
    EXPECT_EQ(memory.query_int64("SELECT count(*) FROM sqlite_schema WHERE name='replaced'").value(), 0);

    // A connection cannot be its own backup target.
    const Status onto_itself = backup_into(source, source);
    ASSERT_FALSE(onto_itself.has_value());
    EXPECT_EQ(onto_itself.error().code, "SQLITE_BACKUP");

    // Moving leaves `memory` without a handle, so backup_into returns at its first check, before
    // SQLite is asked to start a backup.
    Connection moved_away = std::move(memory);
    EXPECT_EQ(backup_into(source, memory).error().code, "SQLITE_CLOSED");  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace vkr::store
