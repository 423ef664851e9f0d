// An append interrupted anywhere leaves the journal at the old revision or the new one,
// never between: a failure injected after each step of the append, a disk that fails one
// write or sync of the commit, and a writer killed outright.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "diagnostic/engine_fixtures_for_tests.h"
#include "diagnostic/journal_store.h"

namespace vkr::diagnostic {
namespace {

using namespace engine_fixtures;

// After an interruption: the file opens, the session loads at `old_revision` or the one
// after it, and the next append links to the newest stored digest.
void expect_recovers(const JournalFile& file, const std::string& session_id, std::uint64_t old_revision) {
    auto connection = file.open();
    auto loaded = load_session_journal(connection, session_id);
    ASSERT_TRUE(loaded) << loaded.error().code;
    EXPECT_TRUE(loaded->revision == old_revision || loaded->revision == old_revision + 1) << loaded->revision;
    // Revisions count from 0 without gaps, so a journal at revision 1 holds 2 rows. A surplus row
    // would mean a half-finished append had left something behind. The count covers the file,
    // which holds a single session in these tests.
    EXPECT_EQ(file.rows(), static_cast<std::int64_t>(loaded->revision) + 1);
    // Read before the next append, because afterwards the newest row is the one just added.
    const std::string newest_digest = stored_rows(file, session_id).back().sha256;
    Session next = *loaded;
    push_audit(next, "AFTER", json::Value());
    ASSERT_TRUE(append_session_revision(connection, next, false));
    EXPECT_EQ(stored_rows(file, session_id).back().previous_sha256, newest_digest);
    // A second load walks the whole chain again, including the row that was added after the
    // interruption.
    EXPECT_TRUE(load_session_journal(connection, session_id));
}

// Stores revision 0 and then revision 1, which gives a file of 2 rows, and returns the session as
// it stands at revision 1. The connection closes on return, so the file can be copied or opened
// afresh by the caller.
Session stored_pair(const JournalFile& file) {
    auto connection = file.open();
    Session s = new_session();
    EXPECT_TRUE(append_session_revision(connection, s, true));
    push_audit(s, "ONE", json::Value());
    EXPECT_TRUE(append_session_revision(connection, s, false));
    return s;
}

// Global because the fault hook is a plain function pointer, and a lambda converts to one only
// when it captures nothing.
int g_fail_after_step = 0;

TEST(JournalInterruptedAppend, AFailureAfterAnyStepLeavesTheOldOrTheNewRevision) {
    ScopedClock clock;
    JournalFile original;
    const Session pair = stored_pair(original);
    // The append reports steps 1 to 7 to the hook, and the commit lies between 6 and 7. For steps
    // 1 to 6 the file keeps its 2 rows; at step 7 the caller still gets the error, but the third
    // row is already stored.
    for (int step = 1; step <= 7; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // Each step works on its own copy of the file and of the session, since an append that
        // gets far enough changes the revision in the session object.
        JournalFile file(original);
        Session s = pair;
        {
            auto connection = file.open();
            g_fail_after_step = step;
            set_append_step_fault_for_tests([](int at) -> Status {
                return at == g_fail_after_step ? Status(fail("INJECTED")) : ok();
            });
            push_audit(s, "TWO", json::Value());
            const Status appended = append_session_revision(connection, s, false);
            // Cleared before the recovery check, which appends a revision itself and would
            // otherwise meet the same fault.
            set_append_step_fault_for_tests(nullptr);
            EXPECT_EQ(appended ? "ok" : appended.error().code, "INJECTED");
            // The rollback must have happened by the time the append returns, not later when the
            // connection closes.
            EXPECT_FALSE(connection.in_transaction());
            // Before the commit nothing is stored; after it, the new revision is whole.
            EXPECT_EQ(file.rows(), step == 7 ? 3 : 2);
        }
        // Runs after the inner block has closed the first connection, so recovery starts from the
        // file alone.
        expect_recovers(file, s.session_id, 1);
    }
}

// A VFS over the default one that fails the Nth write or sync once armed. The journal is
// opened through it with a URI name, which the store allows for paths it builds itself.
struct FaultPlan {
    bool armed = false;
    bool on_sync = false;  // else on write
    int fail_at = 0;
    // Counts the calls of the chosen kind since arming, over the files opened through this VFS
    // together.
    int seen = 0;
    bool fired = false;
};
FaultPlan g_plan;
sqlite3_vfs* g_real_vfs = nullptr;

// SQLite sees only the leading sqlite3_file and casts it back, so base has to stay the first
// member. The default VFS's own file object lies directly behind this struct in the same
// allocation, and real points at it.
struct FaultyFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* file) { return reinterpret_cast<FaultyFile*>(file)->real; }

// Decides whether the current call is the one to fail. With fail_at 3 the first two matching calls
// pass, the third fails and later ones pass again, so the rollback that follows the error can
// write normally.
bool fault_now(bool is_sync) {
    if (!g_plan.armed || g_plan.fired || g_plan.on_sync != is_sync) return false;
    if (++g_plan.seen < g_plan.fail_at) return false;
    g_plan.fired = true;
    return true;
}

// Forwards each call to the real file; only xWrite and xSync can fail on purpose. Version 1 of the
// table ends at xDeviceCharacteristics, so SQLite does not look for the shared-memory or mapping
// methods of later versions.
const sqlite3_io_methods kFaultyMethods = {
    1,
    [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); },
    [](sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
        return real_of(f)->pMethods->xRead(real_of(f), buffer, amount, offset);
    },
    [](sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
        // The real write is skipped altogether, so nothing of this block reaches the file.
        if (fault_now(false)) return SQLITE_IOERR_WRITE;
        return real_of(f)->pMethods->xWrite(real_of(f), buffer, amount, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); },
    [](sqlite3_file* f, int flags) {
        if (fault_now(true)) return SQLITE_IOERR_FSYNC;
        return real_of(f)->pMethods->xSync(real_of(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); },
    [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xLock(real_of(f), lock); },
    [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xUnlock(real_of(f), lock); },
    [](sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
};

int faulty_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* faulty = reinterpret_cast<FaultyFile*>(file);
    // Steps past the wrapper to the room that szOsFile reserved for the real file object.
    faulty->real = reinterpret_cast<sqlite3_file*>(faulty + 1);
    const int rc = g_real_vfs->xOpen(g_real_vfs, name, faulty->real, flags, out_flags);
    // SQLite calls xClose whenever pMethods is set, even after a failed open. Mirroring the real
    // file's state passes that close on exactly when the real file needs it.
    faulty->base.pMethods = faulty->real->pMethods ? &kFaultyMethods : nullptr;
    return rc;
}

void register_faulty_vfs() {
    // Static because SQLite keeps the pointer after registration. The initializer also fills
    // g_real_vfs, so the default VFS is known before a file can be opened through this one.
    static sqlite3_vfs vfs = [] {
        g_real_vfs = sqlite3_vfs_find(nullptr);
        sqlite3_vfs v{};
        v.iVersion = 1;
        // SQLite allocates this many bytes per file, which must hold the wrapper and the real file
        // object together.
        v.szOsFile = static_cast<int>(sizeof(FaultyFile)) + g_real_vfs->szOsFile;
        v.mxPathname = g_real_vfs->mxPathname;
        v.zName = "vkr_faulty";
        v.xOpen = faulty_open;
        v.xDelete = [](sqlite3_vfs*, const char* n, int s) { return g_real_vfs->xDelete(g_real_vfs, n, s); };
        v.xAccess = [](sqlite3_vfs*, const char* n, int f, int* o) { return g_real_vfs->xAccess(g_real_vfs, n, f, o); };
        v.xFullPathname = [](sqlite3_vfs*, const char* n, int size, char* o) {
            return g_real_vfs->xFullPathname(g_real_vfs, n, size, o);
        };
        v.xDlOpen = [](sqlite3_vfs*, const char* n) { return g_real_vfs->xDlOpen(g_real_vfs, n); };
        v.xDlError = [](sqlite3_vfs*, int size, char* o) { g_real_vfs->xDlError(g_real_vfs, size, o); };
        v.xDlSym = [](sqlite3_vfs*, void* h, const char* s) { return g_real_vfs->xDlSym(g_real_vfs, h, s); };
        v.xDlClose = [](sqlite3_vfs*, void* h) { g_real_vfs->xDlClose(g_real_vfs, h); };
        v.xRandomness = [](sqlite3_vfs*, int size, char* o) { return g_real_vfs->xRandomness(g_real_vfs, size, o); };
        v.xSleep = [](sqlite3_vfs*, int us) { return g_real_vfs->xSleep(g_real_vfs, us); };
        v.xCurrentTime = [](sqlite3_vfs*, double* o) { return g_real_vfs->xCurrentTime(g_real_vfs, o); };
        v.xGetLastError = [](sqlite3_vfs*, int size, char* o) { return g_real_vfs->xGetLastError(g_real_vfs, size, o); };
        return v;
    }();
    // The 0 leaves the default VFS as it was, so only a connection that names vkr_faulty goes
    // through the wrapper. The static makes the registration happen once although both disk tests
    // call this function.
    static const int registered = sqlite3_vfs_register(&vfs, 0);
    ASSERT_EQ(registered, SQLITE_OK);
}

// Repeats the same append with the fault moved one call further each time. If an append makes 5
// writes, n from 1 to 5 each hit one of them and n = 6 completes without a fault, which ends the
// loop. The number of writes thus need not be known in advance.
void expect_every_fault_recovers(bool on_sync) {
    register_faulty_vfs();
    ScopedClock clock;
    JournalFile original;
    const Session pair = stored_pair(original);
    // N = 1, 2, ... until an append no longer meets its Nth write (or sync).
    for (int n = 1; n < 64; ++n) {
        SCOPED_TRACE((on_sync ? "sync " : "write ") + std::to_string(n));
        JournalFile file(original);
        Session s = pair;
        bool fired = false;
        {
            auto connection = open_diagnostic_journal_file("file:" + file.path() + "?vfs=vkr_faulty");
            ASSERT_TRUE(connection) << connection.error().code;
            // Armed only after the journal is open, so writes made while opening do not count
            // towards N.
            g_plan = FaultPlan{.armed = true, .on_sync = on_sync, .fail_at = n};
            push_audit(s, "TWO", json::Value());
            const Status appended = append_session_revision(*connection, s, false);
            // Saved before the plan is reset. The reset comes before the connection closes, so
            // closing it cannot trigger a fault.
            fired = g_plan.fired;
            g_plan = FaultPlan{};
            if (fired) {
                EXPECT_FALSE(appended) << "a failed write or sync reported as success";
                if (!appended) {
                    // A disk error has to be reported as such; the integrity code is for stored
                    // data that fails verification.
                    EXPECT_NE(appended.error().code, "SESSION_INTEGRITY_FAILED");
                }
            } else {
                EXPECT_TRUE(appended);
            }
        }
        // Also runs on the last pass, where no fault fired and the session is expected at the new
        // revision.
        expect_recovers(file, s.session_id, 1);
        if (!fired) {
            // Stopping at n = 1 would mean that no fault was ever exercised, for instance because
            // the journal was not opened through the wrapper.
            EXPECT_GT(n, 1) << "the append never wrote or synced";
            return;
        }
    }
    ADD_FAILURE() << "the append kept writing past 64 steps";
}

TEST(JournalInterruptedAppend, ADiskThatFailsAnyWriteOfTheCommitLosesNothing) { expect_every_fault_recovers(false); }

TEST(JournalInterruptedAppend, ADiskThatFailsAnySyncOfTheCommitLosesNothing) { expect_every_fault_recovers(true); }

// A writer appending in a loop, killed with SIGKILL at some point of it, three times.
TEST(JournalInterruptedAppend, AWriterKilledWhileAppendingLeavesAWholeRevision) {
    ScopedClock clock;
    JournalFile file;
    const Session first = stored_pair(file);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::int64_t rows_before = file.rows();
        // An SQLite connection must not be carried across a fork. The earlier ones here have gone
        // out of scope, and the child opens its own.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto connection = open_diagnostic_journal_file(file.path());
            // Only the process dies, not the machine: what it wrote is in the page cache, so
            // waiting for the disk would only slow the loop down.
            if (!connection || !connection->exec("PRAGMA synchronous=OFF")) _exit(2);
            // The bound lets the child end by itself if the parent disappears. It leaves through
            // _exit with a distinct code for each failure, which skips the exit handlers inherited
            // from the test process; the parent prints that code if the child was not killed.
            for (int i = 0; i < 100'000; ++i) {
                auto loaded = load_session_journal(*connection, first.session_id);
                if (!loaded) _exit(3);
                push_audit(*loaded, "LOOP", json::Value(i));
                if (!append_session_revision(*connection, *loaded, false)) _exit(4);
            }
            _exit(0);
        }
        // Let it append a few revisions, then kill it wherever it is.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Round 0 waits for 3 new rows, round 1 for 4 and round 2 for 5. The deadline only
        // prevents a hang; if it expires, the row count check after the kill fails.
        while (file.rows() < rows_before + 3 + round && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Delays of 0, 700 and 1400 microseconds shift the kill to different points of an append.
        std::this_thread::sleep_for(std::chrono::microseconds(700 * round));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting for the child to be gone guarantees that its file locks are released and that it
        // writes nothing more before the file is examined.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        auto connection = file.open();
        const auto loaded = load_session_journal(connection, first.session_id);
        ASSERT_TRUE(loaded) << loaded.error().code;
        EXPECT_GE(file.rows(), rows_before + 3 + round);
        // The kill point is unknown, so the revision just loaded serves as the old one. This check
        // also appends a row, which the next round includes in rows_before.
        expect_recovers(file, first.session_id, loaded->revision);
    }
}

}  // namespace
}  // namespace vkr::diagnostic
