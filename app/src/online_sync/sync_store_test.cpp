/*
 * Exercises the sync store against real SQLite files: its tables, its number parsing, its queue
 * numbering and the codes it fails with. A SyncSandbox points the data directory variable at a
 * scratch folder, so it has to exist before the first store access of a test. From then on the
 * gated path through with_sync_store and the sandbox's direct helpers open the same file, and a
 * test can write through one and look through the other. The server's pause is computed from text
 * alone and needs no sandbox.
 */
#include "online_sync/sync_store.h"

#include <gtest/gtest.h>

#include <limits>

#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {
namespace {

namespace fs = std::filesystem;
using test_support::SyncSandbox;

// Kept by hand next to the state_key constants: a key added there is not covered by the first test
// until it is listed here too.
constexpr std::string_view kAllKeys[] = {
    state_key::kConsent,   state_key::kConsentDirty, state_key::kNotBefore,  state_key::kServerNotBefore,
    state_key::kFails,     state_key::kLastError,    state_key::kLastOk,     state_key::kSentTotal,
    state_key::kRejectedTotal, state_key::kLastReject,
};

TEST(SyncStore, TheFirstAccessMakesTheThreeTablesAndNothingElse) {
    SyncSandbox sandbox;
    ASSERT_FALSE(fs::exists(sandbox.data_dir()));
    // The reads double as the check that a fresh store holds no rows: an absent key is nullopt as
    // text but 0 as a number, so only the text form tells absent from a stored "0".
    auto keys_read = with_sync_store([&](store::Connection& db) -> Result<int> {
        for (std::string_view key : kAllKeys) {
            EXPECT_EQ(read_sync_state(db, key).value(), std::nullopt) << key;
            EXPECT_EQ(read_sync_state_int(db, key).value(), 0) << key;
        }
        return static_cast<int>(std::size(kAllKeys));
    });
    ASSERT_TRUE(keys_read.has_value());
    ASSERT_TRUE(fs::exists(sandbox.data_dir() / "online-sync-v1.sqlite"));

    // Opened through the plain connection, not open_sync_store, which would run the table batch
    // again and could hide a table the first access had failed to make.
    auto db = store::Connection::open((sandbox.data_dir() / "online-sync-v1.sqlite").string()).value();
    // The filter drops SQLite's own entries, such as the sequence table that AUTOINCREMENT brings
    // and the automatic indexes behind the UNIQUE and text key columns. SQLite stores the
    // statements without IF NOT EXISTS, hence the shorter texts expected below.
    auto schema = db.prepare("SELECT type,name,sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
    std::vector<std::string> rows;
    ASSERT_TRUE(schema->for_each_row([&](store::Statement& row) {
        rows.push_back(row.column_text(0).value() + " " + row.column_text(1).value() + " " +
                       std::string(row.column_text_view(2).value()));
    }).has_value());
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "table os_journal CREATE TABLE os_journal(case_id TEXT PRIMARY KEY,created_at INTEGER NOT "
                        "NULL,updated_at INTEGER NOT NULL,revision INTEGER NOT NULL DEFAULT 0,data TEXT NOT NULL)",
                        "table os_outbox CREATE TABLE os_outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT,event_id TEXT "
                        "NOT NULL UNIQUE,scope TEXT NOT NULL,case_id TEXT,body TEXT NOT NULL,bytes INTEGER NOT "
                        "NULL,created_at INTEGER NOT NULL,attempts INTEGER NOT NULL DEFAULT 0)",
                        "table os_state CREATE TABLE os_state(k TEXT PRIMARY KEY,v TEXT NOT NULL)",
                    }));
    EXPECT_EQ(db.application_id().value(), 0) << "opened as found, never stamped";
    EXPECT_EQ(db.user_version().value(), 0);
    // Write-ahead logging is remembered in the database file, so a switch to it during the first
    // access would still show on this second connection.
    EXPECT_EQ(db.pragma_text("journal_mode").value(), "delete");
}

TEST(SyncStore, AMissingTableComesBackAtTheNextAccess) {
    SyncSandbox sandbox;
    // Each sandbox helper opens the store anew. The drop happens after this open has run the
    // batch, and the count's own open makes the table again; otherwise the SELECT would fail for
    // want of a table.
    sandbox.exec("DROP TABLE os_journal");
    EXPECT_EQ(sandbox.count("SELECT COUNT(*) FROM os_journal"), 0);
}

TEST(SyncStore, NumbersAreDecimalTextAndAnythingElseReadsAsZero) {
    // The long numbers sit on both sides of the 64-bit limits: 9223372036854775807 is kept, while
    // one more reads as 0 instead of stopping at the maximum.
    struct Case {
        const char* text;
        std::int64_t value;
    } cases[] = {
        {"+42", 42}, {"-7", -7}, {"0", 0}, {"007", 7}, {"", 0}, {"-", 0}, {"+", 0}, {"4 2", 0}, {" 5", 0},
        {"5 ", 0}, {"1e3", 0}, {"2.5", 0}, {"abc", 0}, {"99999999999999999999", 0},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", 0}, {"-9223372036854775809", 0}, {"+-1", 0}, {"\xD9\xA3", 0},
    };
    SyncSandbox sandbox;
    auto db = sandbox.db();
    for (const Case& c : cases) {
        EXPECT_EQ(parse_sync_int(c.text), c.value) << c.text;
        // The same key is overwritten for every case, so the stored route must agree with the
        // direct parse, and the row count at the end proves that a write replaces the row.
        ASSERT_TRUE(write_sync_state(db, "fails", c.text).has_value());
        EXPECT_EQ(read_sync_state_int(db, "fails").value(), c.value) << c.text;
    }
    // One row per key, the last value written.
    ASSERT_TRUE(write_sync_state_int(db, "fails", -12).has_value());
    EXPECT_EQ(read_sync_state(db, "fails").value(), "-12");
    EXPECT_EQ(db.query_int64("SELECT COUNT(*) FROM os_state").value(), 1);
}

TEST(SyncStore, TheServersPauseIsRaisedCappedOrAnHour) {
    // Raising and capping apply only to an accepted number: 5 becomes 30 and 100000 becomes
    // 86,400, whereas -1 falls back to 3,600 and is not raised to 30. The last case is beyond the
    // signed 64-bit range, yet it still counts as a whole number and is capped.
    struct Case {
        const char* answer;
        std::int64_t delay;
    } cases[] = {
        {R"({"retry_after_s":5})", 30},          {R"({"retry_after_s":0})", 30},
        {R"({"retry_after_s":45})", 45},         {R"({"retry_after_s":100000})", 86'400},
        {R"({"retry_after_s":172800})", 86'400}, {R"({"retry_after_s":-1})", 3'600},
        {R"({"retry_after_s":2.5})", 3'600},     {R"({"retry_after_s":60.0})", 3'600},
        {R"({"retry_after_s":1e2})", 3'600},     {R"({"retry_after_s":"60"})", 3'600},
        {R"({"other":1})", 3'600},               {"Service Unavailable", 3'600},
        {"", 3'600},                             {R"([60])", 3'600},
        {R"({"retry_after_s":18446744073709551615})", 86'400},
    };
    for (const Case& c : cases) EXPECT_EQ(server_retry_delay(c.answer), c.delay) << c.answer;
}

TEST(SyncStore, QueueNumbersAreNeverReused) {
    SyncSandbox sandbox;
    sandbox.queue("a", "DIAG");
    sandbox.queue("b", "DIAG");
    const std::int64_t highest = sandbox.count("SELECT MAX(seq) FROM os_outbox");
    // Emptying the table is the point: a plain integer key would start again at 1, but
    // AUTOINCREMENT remembers the highest number given out, so "c" must come after "b".
    sandbox.exec("DELETE FROM os_outbox");
    sandbox.queue("c", "DIAG");
    EXPECT_GT(sandbox.count("SELECT seq FROM os_outbox"), highest);
}

TEST(SyncStore, FailuresOfTheStoreAreOneCodeAndTheNextAccessWorks) {
    SyncSandbox sandbox;
    fs::create_directories(sandbox.data_dir());
    // A page of plain letters has no SQLite header, so opening fails before the callback, which
    // would have answered ok, gets to run.
    sandbox.scratch().write_file("data/online-sync-v1.sqlite", std::string(4096, 'x'));
    auto refused = with_sync_store([](store::Connection&) -> Status { return ok(); });
    EXPECT_EQ(refused.error().code, "SYNC_STORAGE");
    fs::remove(sandbox.data_dir() / "online-sync-v1.sqlite");
    EXPECT_TRUE(with_sync_store([](store::Connection&) -> Status { return ok(); }).has_value());

    // The data directory's own failure passes through unchanged.
    const std::string blocker = sandbox.scratch().write_file("blocker", "a file, not a folder");
    // A folder cannot be made below a regular file, so resolving the data directory fails before
    // any store is opened.
    test_support::ScopedEnv unusable("VKR_DORER_PROTOTYPE_DATA_DIR", blocker + "/below");
    EXPECT_EQ(with_sync_store([](store::Connection&) -> Status { return ok(); }).error().code,
              "DATABASE_PATH_UNAVAILABLE");
    // So does the data gate's.
    vkr::test_support::StagedRestore staged;
    // The directory is made usable again so that the staged restore is the one thing left to
    // refuse the access.
    test_support::ScopedEnv usable("VKR_DORER_PROTOTYPE_DATA_DIR", sandbox.data_dir().string());
    EXPECT_EQ(set_consent_dirty().error().code, "RESTORE_RESTART_REQUIRED");
}

TEST(SyncStore, SingleKeyActions) {
    SyncSandbox sandbox;
    ASSERT_TRUE(set_server_not_before(1'000, 30).has_value());
    EXPECT_EQ(sandbox.state("server_not_before"), "1030");
    ASSERT_TRUE(set_consent_dirty().has_value());
    EXPECT_EQ(sandbox.state("consent_dirty"), "1");
    // Clearing writes "0" and keeps the row, so afterwards the key reads as "0" and not as absent.
    ASSERT_TRUE(clear_consent_dirty().has_value());
    EXPECT_EQ(sandbox.state("consent_dirty"), "0");
}

TEST(SyncStore, TheCredentialLivesInTheAccessFolder) {
    SyncSandbox sandbox;
    // Asked for before the folder is looked at, because the call itself has to create it.
    EXPECT_EQ(sync_credential_path().value(), sandbox.data_dir() / "access" / "sync-credential.dpapi");
    EXPECT_TRUE(fs::is_directory(sandbox.data_dir() / "access"));
}

}  // namespace
}  // namespace vkr::online_sync
