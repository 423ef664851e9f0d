/*
 * Checks opening, configuring and using a Connection against real files in scratch folders and the
 * linked SQLite. Many tests build a database in a helper or an inner scope, so that it is closed
 * again, then change the file or its surroundings and open it afresh. Failures are compared by the
 * code string of the Error and, where the cause matters, by SQLite's extended code. Opens that
 * could wait for good on a FIFO run on a second thread with a time limit, and a stuck reader is
 * let go before its result is taken.
 */
#include "store/connection.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <fstream>
#include <iterator>

#include "base/stop_test_for_tests.h"
#include "store/failure.h"
#include "store/path_as_given.h"
#include "base/scratch_dir_for_tests.h"

namespace vkr::store {
namespace {

using vkr::test_support::ScratchDir;

// -1 is no SQLite result code, so an error that carries no SQLite failure matches none of the
// constants the tests compare with.
int extended_code_of(const Error& error) {
    const auto failure = sqlite_failure(error);
    return failure ? failure->extended_code : -1;
}

// ASSERT_ macros need a function that returns void, so a failed open is recorded with its code and
// detail by EXPECT_, and value() then has no connection to give. For opens a test takes for
// granted; a refusal is tested on Connection::open itself.
Connection open_or_fail(const std::string& path, const OpenOptions& options = {}) {
    auto connection = Connection::open(path, options);
    EXPECT_TRUE(connection.has_value()) << connection.error().code << " " << connection.error().detail;
    return std::move(connection).value();
}

// The connection closes on return, so a caller finds a finished file with one row, the 1 that
// later counts expect. A failed ASSERT_ here ends this helper, not the calling test.
void make_database_with_table(const std::string& path) {
    Connection db = open_or_fail(path);
    ASSERT_TRUE(db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('present');"));
}

TEST(ConnectionOpen, EachModeCreatesReadsOrRefusesAsItSays) {
    ScratchDir dir;
    const std::string existing = dir.file("existing.sqlite");
    make_database_with_table(existing);
    struct Case {
        const char* label;
        std::string path;
        OpenMode mode;
        const char* expected_code;  // nullptr: opens
    };
    const Case cases[] = {
        {"create a missing file", dir.file("new.sqlite"), OpenMode::ReadWriteCreate, nullptr},
        {"read-write needs the file", dir.file("absent-rw.sqlite"), OpenMode::ReadWrite, "SQLITE_OPEN"},
        {"read-only needs the file", dir.file("absent-ro.sqlite"), OpenMode::ReadOnly, "SQLITE_OPEN"},
        {"read-only opens an existing file", existing, OpenMode::ReadOnly, nullptr},
        {"missing parent folder", dir.file("no/such/dir.sqlite"), OpenMode::ReadWriteCreate, "SQLITE_OPEN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto db = Connection::open(c.path, {.mode = c.mode});
        if (c.expected_code == nullptr) {
            EXPECT_TRUE(db.has_value()) << db.error().detail;
        } else {
            ASSERT_FALSE(db.has_value());
            EXPECT_EQ(db.error().code, c.expected_code);
            // The low byte of an extended code is its primary code: SQLITE_CANTOPEN_ISDIR is 526,
            // and 526 & 0xff gives 14, SQLITE_CANTOPEN. Which variant a missing file or folder
            // yields is left open.
            EXPECT_EQ(extended_code_of(db.error()) & 0xff, SQLITE_CANTOPEN);
        }
    }
    // A mode without the create flag must not leave an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent-rw.sqlite")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("absent-ro.sqlite")));
}

// A side file that is no regular file refuses its database at once, naming the entry: a
// FIFO at a rollback journal's name would hold SQLite's check for a hot journal for good.
TEST(ConnectionOpen, ASideFileThatIsNoRegularFileRefusesTheDatabaseAtOnce) {
    ScratchDir dir;
    const std::string outside = dir.file("outside");
    std::ofstream(outside) << "x";
    const struct {
        const char* ending;
        const char* what;
        // An ASSERT_ inside one of these returns from the callable alone, and the test goes on to
        // the open.
        std::function<void(const std::string&)> plant;
    } cases[] = {
        {"-journal", "a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"-wal", "a FIFO", [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"-shm", "a socket",
         [](const std::string& at) {
             // Binding is what creates the socket's entry in the folder; closing the descriptor
             // leaves that entry in place.
             const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
             ASSERT_GE(sock, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof address.sun_path, "%s", at.c_str());
             ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(sock);
         }},
        {"-journal", "a link", [&outside](const std::string& at) { std::filesystem::create_symlink(outside, at); }},
        {"-wal", "a folder", [](const std::string& at) { std::filesystem::create_directory(at); }},
    };
    // Numbers the databases 0.db to 4.db, so a planted entry from one case never sits beside the
    // database of another.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + c.ending);
        // A short name: a socket's path must fit its address.
        const std::string path = dir.file(std::to_string(round++) + ".db");
        make_database_with_table(path);
        const std::string side = path + c.ending;
        c.plant(side);
        for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::ReadWriteCreate}) {
            // The open runs on its own thread so that the test can stop waiting after 20 seconds
            // where a direct call would hang.
            auto opening = std::async(std::launch::async, [&] { return Connection::open(path, {.mode = mode}); });
            if (opening.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                // Let a reader stuck on the FIFO go before failing.
                ::close(::open(side.c_str(), O_WRONLY | O_NONBLOCK));
                ADD_FAILURE() << "the open waited on the side file";
            }
            // get() waits for the thread to end, which is why a stuck reader has to be let go
            // first.
            const auto refused = opening.get();
            ASSERT_FALSE(refused.has_value());
            EXPECT_EQ(refused.error().code, "SQLITE_OPEN");
            EXPECT_EQ(extended_code_of(refused.error()), SQLITE_CANTOPEN);
            // For the first case the detail must hold the path of 0.db followed by "-journal is a
            // FIFO".
            EXPECT_NE(refused.error().detail.find(side + " is " + c.what), std::string::npos) << refused.error().detail;
        }
    }
    // A regular side file is SQLite's to read: an empty journal is no hot one.
    const std::string with_journal = dir.file("journal.db");
    make_database_with_table(with_journal);
    std::ofstream(with_journal + "-journal");
    Connection opened = open_or_fail(with_journal, {.mode = OpenMode::ReadOnly});
    EXPECT_EQ(opened.query_int64("SELECT count(*) FROM t").value(), 1);
}

// Where SQLite itself opens a side file (the look for a hot journal, a write's journal, a
// log), an odd one is refused at once and named, whenever it was made: a FIFO made after
// the open holds nothing, and a second name of an outside file (a hard link) has nothing of
// the store written into that file.
TEST(ConnectionOpen, AnOddSideFileIsRefusedWhereSQLiteOpensItAndNothingIsWrittenThroughIt) {
    ScratchDir dir;
    const std::string kOutsideBytes = "the outside file's own bytes";
    enum class Planted { HardLink, Fifo };
    // after_open says when the entry is planted, and then is the statement that makes SQLite reach
    // for the side file. The refusal may come from the open or from then; both end up in the same
    // Status.
    const struct {
        const char* label;
        bool write_ahead;  // the database in write-ahead mode, else a rollback journal's
        const char* ending;
        Planted planted;
        bool after_open;
        OpenMode mode;
        const char* then;
        const char* what;
    } cases[] = {
        {"a hard link at the log", true, "-wal", Planted::HardLink, false, OpenMode::ReadWriteCreate,
         "INSERT INTO t VALUES('written')", "a hard link"},
        {"a hard link at the shared memory", true, "-shm", Planted::HardLink, false, OpenMode::ReadWriteCreate,
         "INSERT INTO t VALUES('written')", "a hard link"},
        {"a hard link at the journal, made after the open", false, "-journal", Planted::HardLink, true,
         OpenMode::ReadWriteCreate, "INSERT INTO t VALUES('written')", "a hard link"},
        {"a FIFO at the journal, made after the open", false, "-journal", Planted::Fifo, true, OpenMode::ReadOnly,
         "SELECT count(*) FROM t", "a FIFO"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("store-" + std::to_string(round) + ".db");
        const std::string outside = dir.file("outside-" + std::to_string(round++));
        const std::string side = path + c.ending;
        {
            // This scope closes the database before its side file is replaced. Write-ahead mode is
            // stored in the file, so the later open finds it without setting it again.
            Connection db = open_or_fail(path);
            if (c.write_ahead) {
                ASSERT_TRUE(db.set_pragma_word("journal_mode", "WAL"));
            }
            ASSERT_TRUE(db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('present');"));
        }
        std::ofstream(outside) << kOutsideBytes;
        // Whatever the last close left there (a shared-memory file stays) gives way.
        std::filesystem::remove(side);
        const auto plant = [&] {
            if (c.planted == Planted::Fifo) return ::mkfifo(side.c_str(), 0600) == 0;
            return ::link(outside.c_str(), side.c_str()) == 0;
        };
        if (!c.after_open) {
            ASSERT_TRUE(plant());
        }
        auto working = std::async(std::launch::async, [&]() -> Status {
            // The connection is made, used and closed within the worker thread. A refusal at the
            // open returns from here at once, before a late plant.
            Connection db = VKR_TRY(Connection::open(path, {.mode = c.mode}));
            if (c.after_open && !plant()) return fail("PLANT", side);
            // The open's own schema read has finished by now, so even a plain SELECT takes its
            // read lock anew and looks for a journal again, which is where it meets the FIFO.
            return db.exec(c.then);
        });
        if (working.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go before failing.
            ::close(::open(side.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the store waited on the side file";
        }
        const Status refused = working.get();
        if (refused) {
            ADD_FAILURE() << "the store took the side file";
        } else {
            EXPECT_NE(refused.error().detail.find(side + " is " + c.what), std::string::npos) << refused.error().detail;
            // SQLite's own words stay its message: the entry is named beside them.
            const auto failure = sqlite_failure(refused.error());
            ASSERT_TRUE(failure.has_value()) << refused.error().code;
            EXPECT_EQ(failure->message.find(side), std::string_view::npos) << failure->message;
        }
        // Read back after the worker has closed its connection, so a write made as late as the
        // close would show too.
        std::ifstream read_back(outside);
        const std::string outside_now(std::istreambuf_iterator<char>(read_back), {});
        // A plain comparison prints the length on failure instead of dumping what may be binary
        // pages.
        EXPECT_TRUE(outside_now == kOutsideBytes) << "the outside file was written: " << outside_now.size() << " bytes";
    }
}

TEST(ConnectionOpen, ReadOnlyConnectionRefusesWrites) {
    ScratchDir dir;
    const std::string path = dir.file("ro.sqlite");
    make_database_with_table(path);
    Connection db = open_or_fail(path, {.mode = OpenMode::ReadOnly});
    const auto written = db.exec("INSERT INTO t VALUES('x')");
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().code, "SQLITE_READONLY");
    EXPECT_EQ(db.query_int64("SELECT count(*) FROM t").value(), 1);
}

TEST(ConnectionOpen, FileThatIsNotADatabaseFailsAtOpenInEveryMode) {
    ScratchDir dir;
    // SQLite's header is 100 bytes and opens with a fixed signature; this text is longer than that
    // and starts otherwise.
    const std::string path =
        dir.write_file("notes.sqlite", "This is a plain text file that happens to end in .sqlite, long enough "
                                       "to fill a database header and then some more bytes after it.\n");
    for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::ReadWriteCreate}) {
        // sqlite3_open_v2 alone would accept this file, as it does not read it; the schema query
        // inside open is what fails.
        const auto db = Connection::open(path, {.mode = mode});
        ASSERT_FALSE(db.has_value());
        EXPECT_EQ(db.error().code, "SQLITE_NOTADB");
        EXPECT_EQ(extended_code_of(db.error()), SQLITE_NOTADB);
    }
}

TEST(ConnectionOpen, SymlinkedPathIsRefusedUnlessFollowingIsAllowed) {
    ScratchDir dir;
    const std::string target = dir.file("real.sqlite");
    make_database_with_table(target);
    const std::string link = dir.file("link.sqlite");
    std::filesystem::create_symlink(target, link);

    for (const OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite, OpenMode::ReadWriteCreate}) {
        const auto refused = Connection::open(link, {.mode = mode});
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().code, "SQLITE_OPEN");
        // The symlink variant of the code tells this refusal from a file that is merely missing.
        EXPECT_EQ(extended_code_of(refused.error()), SQLITE_CANTOPEN_SYMLINK);
    }
    Connection followed = open_or_fail(link, {.mode = OpenMode::ReadOnly, .no_follow = false});
    EXPECT_EQ(followed.query_int64("SELECT count(*) FROM t").value(), 1);
}

// A store whose one row (`value`) lives only in its write-ahead log, as a store the program
// left without a checkpoint looks.
void make_store_with_row_in_its_log(const std::filesystem::path& path, std::string_view value) {
    std::filesystem::create_directories(path.parent_path());
    Connection db = open_or_fail(path.string());
    int applied = 0;
    // The last connection to close normally copies the log into the database and deletes it.
    // Turning that off keeps the log on disk, and it has to be done before db goes out of scope.
    ASSERT_EQ(sqlite3_db_config(db.native_handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &applied), SQLITE_OK);
    // Switched before the table is made, so the table and its row both go to the log.
    ASSERT_TRUE(db.set_pragma_word("journal_mode", "WAL"));
    ASSERT_TRUE(db.exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('" + std::string(value) + "');"));
}

// Through a folder held open, a path taken as it stands reads that folder's store, its log
// included, whatever became of the folder's name meanwhile (here: a link to a folder
// holding another store of the same name); a link in the store's own place is refused.
TEST(ConnectionOpen, APathAsGivenThroughAnOpenedFolderReadsThatFolder) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    make_store_with_row_in_its_log(dir / "data" / "cases.db", "own");
    make_store_with_row_in_its_log(dir / "outside" / "cases.db", "outside");
    // The descriptor stays with the folder itself, so the rename and the link below do not change
    // what it leads to.
    const int folder = ::open((dir / "data").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    fs::rename(dir / "data", dir / "data-before");
    fs::create_directory_symlink(dir / "outside", dir / "data");
    fs::create_symlink(dir / "outside" / "cases.db", dir / "data-before" / "linked.db");
    // With descriptor 5 the first path is "/proc/self/fd/5/./cases.db", which the kernel resolves
    // through the open folder and not through the name data.
    const std::string through = "/proc/self/fd/" + std::to_string(folder) + "/./";
    const OpenOptions as_given{.mode = OpenMode::ReadOnly, .vfs = path_as_given_vfs()};
    {
        Connection db = open_or_fail(through + "cases.db", as_given);
        auto read = db.prepare("SELECT v FROM t");
        ASSERT_TRUE(read && read->step().value_or(false));
        // "outside" here would mean the name had been followed. Had the log been ignored, the
        // table would not exist and the prepare above would have failed.
        EXPECT_EQ(read->column_text(0).value_or(""), "own");
    }
    // no_follow is still at its default of true: the link in the store's own place is refused,
    // while the one under /proc/self/fd is passed through.
    EXPECT_FALSE(Connection::open(through + "linked.db", as_given));
    ::close(folder);
}

TEST(ConnectionOpen, PathWithNulByteIsRefusedInsteadOfTruncated) {
    ScratchDir dir;
    const std::string short_path = dir.file("a.sqlite");
    // The explicit length 6 counts the NUL and the five characters after it; without it the
    // literal would end at its first byte and add nothing.
    const std::string path = short_path + std::string("\0.evil", 6);
    const auto db = Connection::open(path);
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().code, "SQLITE_OPEN");
    // The default mode creates missing files, so a path cut at the NUL would have left a.sqlite
    // here.
    EXPECT_FALSE(std::filesystem::exists(short_path));
}

TEST(ConnectionOpen, FileNameStartingWithFileIsNotReadAsUriUnlessAllowed) {
    ScratchDir dir;
    const std::string path = dir.file("uri.sqlite");
    make_database_with_table(path);
    const std::string uri = "file:" + path + "?mode=ro";

    // Without URI names this is a relative path under a folder "file:" that does not exist.
    const auto plain = Connection::open(uri, {.mode = OpenMode::ReadOnly});
    ASSERT_FALSE(plain.has_value());
    EXPECT_EQ(plain.error().code, "SQLITE_OPEN");

    // Read-write is asked for, and the URI narrows it to read-only; the refused INSERT below shows
    // that the parameter counted.
    Connection as_uri = open_or_fail(uri, {.mode = OpenMode::ReadWrite, .allow_uri = true});
    EXPECT_EQ(as_uri.query_int64("SELECT count(*) FROM t").value(), 1);
    EXPECT_EQ(as_uri.exec("INSERT INTO t VALUES('x')").error().code, "SQLITE_READONLY");
}

TEST(ConnectionOpen, OptionsReachTheConnection) {
    ScratchDir dir;
    Connection defaults = open_or_fail(dir.file("defaults.sqlite"));
    EXPECT_EQ(defaults.pragma_int("foreign_keys").value(), 1);
    EXPECT_EQ(defaults.pragma_int("busy_timeout").value(), 5000);
    EXPECT_EQ(defaults.pragma_int("trusted_schema").value(), 1);

    // Each value differs from its default, so an option that was dropped on the way would show.
    Connection tuned = open_or_fail(dir.file("tuned.sqlite"), {.busy_timeout = std::chrono::milliseconds(250),
                                                                .foreign_keys = false,
                                                                .trusted_schema = false});
    EXPECT_EQ(tuned.pragma_int("foreign_keys").value(), 0);
    EXPECT_EQ(tuned.pragma_int("busy_timeout").value(), 250);
    EXPECT_EQ(tuned.pragma_int("trusted_schema").value(), 0);
}

TEST(ConnectionOpen, ForeignKeysAreEnforcedByDefault) {
    ScratchDir dir;
    Connection db = open_or_fail(dir.file("fk.sqlite"));
    ASSERT_TRUE(db.exec("CREATE TABLE parent(id TEXT PRIMARY KEY);"
                        "CREATE TABLE child(id TEXT, parent_id TEXT NOT NULL REFERENCES parent(id));"));
    const auto orphan = db.exec("INSERT INTO child VALUES('c', 'missing')");
    ASSERT_FALSE(orphan.has_value());
    EXPECT_EQ(orphan.error().code, "SQLITE_CONSTRAINT");
    EXPECT_EQ(extended_code_of(orphan.error()), SQLITE_CONSTRAINT_FOREIGNKEY);
}

TEST(ConnectionStamps, ApplicationIdAndUserVersionSurviveReopening) {
    ScratchDir dir;
    struct Case {
        std::int32_t application_id;
        std::int32_t user_version;
    };
    // The last two rows cover a negative id and both ends of the signed 32-bit range, where a
    // value read as unsigned or cut would differ.
    const Case cases[] = {
        {1447776851, 1},
        {1447776819, 2},
        {-1, 0},
        {INT32_MIN, INT32_MAX},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = dir.file("stamp" + std::to_string(n++) + ".sqlite");
        {
            Connection fresh = open_or_fail(path);
            EXPECT_EQ(fresh.application_id().value(), 0);
            EXPECT_EQ(fresh.user_version().value(), 0);
            ASSERT_TRUE(fresh.set_application_id(c.application_id));
            ASSERT_TRUE(fresh.set_user_version(c.user_version));
        }
        // A new connection, read-only at that, can have the values from the file alone.
        Connection reopened = open_or_fail(path, {.mode = OpenMode::ReadOnly});
        EXPECT_EQ(reopened.application_id().value(), c.application_id);
        EXPECT_EQ(reopened.user_version().value(), c.user_version);
    }
}

TEST(ConnectionPragmas, WordAndTextPragmasRoundTrip) {
    ScratchDir dir;
    // The database has to be a file: an in-memory one cannot switch to write-ahead mode.
    Connection db = open_or_fail(dir.file("wal.sqlite"));
    EXPECT_EQ(db.pragma_text("journal_mode").value(), "delete");
    ASSERT_TRUE(db.set_pragma_word("journal_mode", "WAL"));
    EXPECT_EQ(db.pragma_text("journal_mode").value(), "wal");
    // An integer pragma read as text is a type mismatch, not a silent conversion.
    EXPECT_EQ(db.pragma_text("user_version").error().code, "SQLITE_COLUMN");
}

TEST(ConnectionIntegrity, SoundDatabaseAnswersOkAndDamagedIndexIsReported) {
    ScratchDir dir;
    const std::string path = dir.file("damaged.sqlite");
    std::int64_t index_root = 0;
    {
        Connection db = open_or_fail(path);
        ASSERT_TRUE(db.exec("CREATE TABLE t(v TEXT); CREATE INDEX t_v ON t(v);"));
        // The keys value-1000 to value-1019 are few enough to fit the index's single page, so its
        // root page holds them itself.
        for (int i = 0; i < 20; ++i) {
            ASSERT_TRUE(db.exec("INSERT INTO t VALUES('value-" + std::to_string(1000 + i) + "')"));
        }
        EXPECT_EQ(db.integrity_check().value(), std::vector<std::string>{"ok"});
        index_root = db.query_int64("SELECT rootpage FROM sqlite_schema WHERE name='t_v'").value();
        ASSERT_EQ(db.pragma_int("page_size").value(), 4096);
    }
    // Change one key inside the index page only: the table and its index now disagree.
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Pages count from 1: an index rooted at page 3 would start at byte 2 * 4096 = 8192. The
    // search starts there because the table's own page holds the same text.
    const size_t page_start = static_cast<size_t>(index_root - 1) * 4096;
    const size_t key = bytes.find("value-1007", page_start);
    ASSERT_NE(key, std::string::npos);
    ASSERT_LT(key, page_start + 4096);
    // Offset 6 is the first digit, so value-1007 becomes value-9007, which matches no table row
    // and breaks the key order. The length stays the same, so nothing else in the page moves.
    bytes[key + 6] = '9';
    dir.write_file("damaged.sqlite", bytes);

    Connection damaged = open_or_fail(path, {.mode = OpenMode::ReadOnly, .trusted_schema = false});
    const auto rows = damaged.integrity_check();
    ASSERT_TRUE(rows.has_value()) << rows.error().detail;
    ASSERT_FALSE(rows->empty());
    EXPECT_NE(rows->front(), "ok");
}

TEST(ConnectionExec, FailuresCarrySqliteMessageAndRefuseHiddenText) {
    ScratchDir dir;
    Connection db = open_or_fail(dir.file("exec.sqlite"));
    const auto syntax = db.exec("CREATE TABL broken(x)");
    ASSERT_FALSE(syntax.has_value());
    EXPECT_EQ(syntax.error().code, "SQLITE_EXEC");
    EXPECT_NE(sqlite_failure(syntax.error())->message.find("syntax error"), std::string_view::npos);

    // Everything after a NUL would be dropped without a word; refuse the whole batch.
    const auto hidden = db.exec(std::string("CREATE TABLE a(x);\0DROP TABLE a;", 32));
    // The 32 bytes are 18 up to the first semicolon, the NUL, and 13 for the DROP.
    ASSERT_FALSE(hidden.has_value());
    // Zero entries show that the part before the NUL did not run either.
    EXPECT_EQ(db.query_int64("SELECT count(*) FROM sqlite_schema").value(), 0);
}

TEST(ConnectionCounters, RowidAndChangesFollowTheLastStatement) {
    ScratchDir dir;
    Connection db = open_or_fail(dir.file("counters.sqlite"));
    ASSERT_TRUE(db.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"));
    ASSERT_TRUE(db.exec("INSERT INTO t(v) VALUES('a'),('b'),('c')"));
    EXPECT_EQ(db.last_insert_rowid(), 3);
    EXPECT_EQ(db.changes(), 3);
    ASSERT_TRUE(db.exec("UPDATE t SET v='z' WHERE id>=2"));
    // Only ids 2 and 3 match, and the count replaces the earlier 3 instead of adding to it.
    EXPECT_EQ(db.changes(), 2);
}

TEST(ConnectionQuery, QueryInt64NeedsOneIntegerRow) {
    ScratchDir dir;
    Connection db = open_or_fail(dir.file("query.sqlite"));
    // The four answers come from different stages: a good row, no row at the step, a text column
    // at the read, and a second statement refused at prepare.
    EXPECT_EQ(db.query_int64("SELECT 42").value(), 42);
    EXPECT_EQ(db.query_int64("SELECT 1 WHERE 0").error().code, "SQLITE_NO_ROW");
    EXPECT_EQ(db.query_int64("SELECT 'forty-two'").error().code, "SQLITE_COLUMN");
    EXPECT_EQ(db.query_int64("SELECT 1; SELECT 2").error().code, "SQLITE_PREPARE");
}

TEST(ConnectionMove, MovedFromConnectionFailsAsValue) {
    ScratchDir dir;
    Connection db = open_or_fail(dir.file("moved.sqlite"));
    Connection taken = std::move(db);
    EXPECT_EQ(db.exec("SELECT 1").error().code, "SQLITE_CLOSED");  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(db.prepare("SELECT 1").error().code, "SQLITE_CLOSED");
    // The moved-from handle is null: calls that return a Result or Status give an error, and this
    // one falls back to false.
    EXPECT_FALSE(db.in_transaction());
    EXPECT_EQ(taken.query_int64("SELECT 1").value(), 1);
}

// Stores keep JSON records and query them with SQLite's JSON functions and randomblob.
TEST(LinkedSqlite, HasTheJsonFunctionsAndRandomblobTheStoresUse) {
    Connection db = open_or_fail(":memory:");
    auto text = [&](std::string_view sql) {
        auto statement = db.prepare(sql);
        if (!statement) test_support::stop_test(std::string(sql) + ": " + statement.error().detail);
        EXPECT_TRUE(statement->step().value());
        return statement->column_text(0).value();
    };
    EXPECT_EQ(text(R"(SELECT json_extract('{"asset_id":"a1","n":[1,2]}', '$.asset_id'))"), "a1");
    // In a merge patch null removes a key and a new key is added, so b goes, c comes and a stays.
    EXPECT_EQ(text(R"(SELECT json_patch('{"a":1,"b":2}', '{"b":null,"c":3}'))"), R"({"a":1,"c":3})");
    EXPECT_EQ(text(R"(SELECT json_set('{"a":1}', '$.b', 'x'))"), R"({"a":1,"b":"x"})");
    EXPECT_EQ(db.query_int64("SELECT length(randomblob(16))").value(), 16);
}

// A text function maps texts and hands every other value back as it came.
TEST(ConnectionFunctions, TextViewFunctionMapsTextsOnly) {
    ScratchDir dir;
    Connection db = open_or_fail(dir.file("f.sqlite"));
    // The lambda captures nothing, so it converts to the plain function pointer that is asked for.
    // The empty case is returned as is because substr(1) on an empty view would throw.
    auto drop_first = [](std::string_view text) { return text.empty() ? text : text.substr(1); };
    ASSERT_TRUE(db.define_text_view_function("drop_first", drop_first));
    auto row = db.prepare("SELECT drop_first('abc'), drop_first(''), typeof(drop_first(42)), drop_first(42), "
                          "typeof(drop_first(NULL)), drop_first(x'6162') IS x'6162'").value();
    ASSERT_TRUE(row.step().value());
    EXPECT_EQ(row.column_text(0).value(), "bc");
    EXPECT_EQ(row.column_text(1).value(), "");
    EXPECT_EQ(row.column_text(2).value(), "integer");
    EXPECT_EQ(row.column_int64(3).value(), 42);
    EXPECT_EQ(row.column_text(4).value(), "null");
    // IS yields 1 only for a blob with the same two bytes; treated as text it would have lost its
    // first one.
    EXPECT_EQ(row.column_int64(5).value(), 1);
}

}  // namespace
}  // namespace vkr::store
