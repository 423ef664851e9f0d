/*
 * Checks the notes table against real SQLite files in scratch directories, both through the public
 * functions and with raw SQL where a row must be malformed. The cases cover the append-only
 * triggers, the unique digest, the order and separation of sessions, and how the tolerant list and
 * the strict view differ on bad rows. Failures are compared with SQLite's exact message text,
 * since callers receive that as the error code.
 */
#include "fast_diagnosis/research_notes.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "base/scratch_dir_for_tests.h"
#include "fast_diagnosis/fast_fixtures_for_tests.h"
#include "json/writer.h"
#include "store/failure.h"

namespace vkr::fast {
namespace {

using test_fixtures::parse;

class ResearchNotesTest : public ::testing::Test {
protected:
    // The tables are created on a connection that ends with SetUp, so tests depend only on what is
    // in the file.
    void SetUp() override {
        store::Connection connection = *store::Connection::open(path().string());
        ASSERT_TRUE(connection.exec(kResearchNotesSchema));
    }
    std::filesystem::path path() const { return dir_ / "fast.sqlite"; }
    store::Connection connect() const { return *open_notes_connection(path(), false); }
    // A failed ASSERT here leaves only this helper; the test is marked as failed but runs on.
    void record(std::string_view session, std::string_view payload, std::string_view digest) {
        ASSERT_TRUE(record_research_note(path(), session, payload, digest));
    }
    std::int64_t row_count() { return *connect().query_int64("SELECT count(*) FROM fast_research_notes"); }

    test_support::ScratchDir dir_;
};

TEST_F(ResearchNotesTest, SchemaIsIdempotentAndRowsAreAppendOnly) {
    store::Connection connection = connect();
    // SetUp has already run the schema, so this is the second run, and the count of 2 shows that
    // no trigger was lost.
    ASSERT_TRUE(connection.exec(kResearchNotesSchema));
    EXPECT_EQ(*connection.query_int64("SELECT count(*) FROM sqlite_master WHERE type='trigger' AND name IN "
                                      "('fast_notes_no_update','fast_notes_no_delete')"),
              2);
    // SQLite triggers fire per affected row, so a row must exist; on an empty table both
    // statements below would succeed.
    record("s1", R"({"note":"a"})", "d1");
    for (std::string_view change : {"UPDATE fast_research_notes SET payload='{}'", "DELETE FROM fast_research_notes"}) {
        const Status refused = connection.exec(change);
        ASSERT_FALSE(refused) << change;
        EXPECT_EQ(sqlite_message_error(refused.error()).code, "append_only") << change;
    }
    EXPECT_EQ(row_count(), 1);
}

TEST_F(ResearchNotesTest, OneRowPerDigest) {
    store::Connection connection = connect();
    EXPECT_EQ(*insert_research_note(connection, "s1", R"({"v":1})", "d1"), 1);
    // The payload differs but the digest is the same, so v 2 is dropped. The next insert repeats v
    // 1 under a new digest and is kept, which is why the reply lists v 1 twice.
    EXPECT_EQ(*insert_research_note(connection, "s1", R"({"v":2})", "d1"), 0);
    EXPECT_EQ(*insert_research_note(connection, "s1", R"({"v":1})", "d2"), 1);
    EXPECT_EQ(*fast_notes_reply(path(), "s1"), parse(R"({"notes":[{"v":1},{"v":1}]})"));
}

TEST_F(ResearchNotesTest, NotesOfOneSessionInInsertionOrder) {
    record("s1", R"({"n":1})", "d1");
    // The s2 row falls between the two s1 rows, so the expected 1 and 3 prove both the session
    // filter and the order.
    record("s2", R"({"n":2})", "d2");
    record("s1", R"({"n":3})", "d3");
    EXPECT_EQ(*fast_notes_reply(path(), "s1"), parse(R"({"notes":[{"n":1},{"n":3}]})"));
    EXPECT_EQ(session_research_notes(path(), "s1"), parse(R"([{"n":1},{"n":3}])"));
    // A session without notes gives an empty list, not an error.
    EXPECT_EQ(*fast_notes_reply(path(), "s9"), parse(R"({"notes":[]})"));
    EXPECT_EQ(session_research_notes(path(), "s9"), json::Value::empty_array());
}

// The list answer leaves an unreadable row out; the view shows that it could not read the notes.
TEST_F(ResearchNotesTest, UnreadableRowsAreSkippedByTheListAndFailTheView) {
    const json::Value read_error = parse(R"({"error":"RESEARCH_NOTES_READ_ERROR"})");
    struct Case {
        std::string_view name;
        std::string_view insert;
    };
    // The first two payloads are text that does not parse as one JSON value. The blob stays a blob
    // in a TEXT column, so it is refused by its type before parsing.
    const Case cases[] = {
        {"not JSON", "INSERT INTO fast_research_notes(session_id,payload,sha256) VALUES('s1','{','bad')"},
        {"text after the value", "INSERT INTO fast_research_notes(session_id,payload,sha256) VALUES('s1','{} x','bad')"},
        {"a blob", "INSERT INTO fast_research_notes(session_id,payload,sha256) VALUES('s1',x'7b7d','bad')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh database per case lets the digests d1, d2 and bad be reused without being
        // ignored as duplicates.
        test_support::ScratchDir dir;
        const std::filesystem::path file = dir / "notes.sqlite";
        store::Connection connection = *store::Connection::open(file.string());
        ASSERT_TRUE(connection.exec(kResearchNotesSchema));
        ASSERT_TRUE(insert_research_note(connection, "s1", R"({"n":1})", "d1"));
        // The bad row sits between two good ones, so the list must carry on past it to reach n 2.
        ASSERT_TRUE(connection.exec(c.insert));
        ASSERT_TRUE(insert_research_note(connection, "s1", R"({"n":2})", "d2"));
        EXPECT_EQ(*fast_notes_reply(file, "s1"), parse(R"({"notes":[{"n":1},{"n":2}]})"));
        EXPECT_EQ(session_research_notes(file, "s1"), read_error);
    }
}

TEST_F(ResearchNotesTest, StoreFailuresAnswerSqliteText) {
    const std::filesystem::path missing = dir_ / "absent.sqlite";
    const Result<json::Value> no_file = fast_notes_reply(missing, "s1");
    ASSERT_FALSE(no_file);
    EXPECT_EQ(no_file.error().code, "unable to open database file");
    EXPECT_EQ(session_research_notes(missing, "s1"), parse(R"({"error":"RESEARCH_NOTES_READ_ERROR"})"));
    // Neither read may leave a new file behind.
    EXPECT_FALSE(std::filesystem::exists(missing));

    // A file without the notes table: the prepare fails.
    const std::filesystem::path bare = dir_ / "bare.sqlite";
    // Recording opens the file read-write and so creates it before the prepare fails. The
    // read-only call below needs that file: without it, the error would be about opening, not
    // about the table.
    const Status not_recorded = record_research_note(bare, "s1", "{}", "d1");
    ASSERT_FALSE(not_recorded);
    EXPECT_EQ(not_recorded.error().code, "no such table: fast_research_notes");
    const Result<json::Value> no_table = fast_notes_reply(bare, "s1");
    ASSERT_FALSE(no_table);
    EXPECT_EQ(no_table.error().code, "no such table: fast_research_notes");
}

}  // namespace
}  // namespace vkr::fast
