// The atlas file: identity, schema, append-only tables, readers and fixed queries.
#include "atlas/atlas_db.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "atlas/fixtures_for_tests.h"
#include "atlas/manual/frame.h"
#include "atlas/row_collections.h"
#include "store/failure.h"

namespace vkr::atlas {
namespace {

using test_support::AtlasTest;
using test_support::parse;
using vkr::test_support::ScratchDir;

// Binary mode keeps the bytes as they are on disk, so two readings can be compared exactly. A file
// that cannot be opened reads as an empty text, not as a failure.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The connection lives in the local `opened`, so it is gone again before a caller reads the file's
// bytes. Callers compare the text "ok" or the error's code in one expectation.
std::string open_code(const std::filesystem::path& path) {
    Result<store::Connection> opened = open_atlas_db_file(path);
    return opened ? "ok" : opened.error().code;
}

// A plain SQLite file stamped with the given identity.
void make_database(const std::filesystem::path& path, std::int32_t application_id, std::int32_t user_version,
                   bool with_table) {
    store::Connection db = store::Connection::open(path.string()).value();
    // An ASSERT returns only from this helper, so the calling test still goes on after a failed
    // stamp and fails at its own expectations.
    ASSERT_TRUE(db.set_application_id(application_id));
    ASSERT_TRUE(db.set_user_version(user_version));
    if (with_table) {
        // The table matters only together with the identity: it is what makes a file with
        // application id 0 a foreign one.
        ASSERT_TRUE(db.exec("CREATE TABLE notes(x)"));
    }
}

TEST(AtlasOpen, NewFileGetsTheWholeSchema) {
    ScratchDir scratch;
    const auto path = scratch / "dorer-atlas.sqlite";
    store::Connection db = open_atlas_db_file(path).value();
    EXPECT_EQ(db.query_int64("PRAGMA application_id").value(), 1447776819);
    EXPECT_EQ(db.query_int64("PRAGMA user_version").value(), 2);
    // SQLite keeps this setting per connection and not in the file, so the value shows that
    // opening switched it on for this very connection.
    EXPECT_EQ(db.query_int64("PRAGMA foreign_keys").value(), 1);
    // The name filter leaves out the tables SQLite makes for itself, such as `sqlite_sequence`,
    // which would otherwise raise the count above 10.
    EXPECT_EQ(db.query_int64("SELECT count(*) FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'").value(), 10);
    // Two triggers per table, one against UPDATE and one against DELETE: 10 tables give 20.
    EXPECT_EQ(db.query_int64("SELECT count(*) FROM sqlite_master WHERE type='trigger'").value(), 20);
    // SQLite keeps each table's definition as the batch wrote it (it drops only the words
    // "IF NOT EXISTS").
    store::Statement tables = db.prepare("SELECT sql FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid").value();
    const std::string batch(atlas_creation_batch());
    // Counted because the expectations inside the callback would also pass if no row were visited.
    int stored_tables = 0;
    ASSERT_TRUE(tables.for_each_row([&](store::Statement& row) {
        ++stored_tables;
        const std::string sql = row.column_text(0).value();
        ASSERT_TRUE(sql.starts_with("CREATE TABLE ")) << sql;
        // "CREATE TABLE " is 13 characters, so `substr(13)` starts at the table's name; the check
        // above makes sure that the prefix is there to cut. With "IF NOT EXISTS" put back, the
        // definition must occur in the batch unchanged, blanks included.
        EXPECT_NE(batch.find("   CREATE TABLE IF NOT EXISTS " + sql.substr(13) + ";"), std::string::npos) << sql;
    }));
    EXPECT_EQ(stored_tables, 10);
    EXPECT_TRUE(atlas_creation_batch().starts_with("PRAGMA foreign_keys=ON;\n   BEGIN IMMEDIATE;\n   PRAGMA application_id=1447776819;\n   CREATE TABLE IF NOT EXISTS artifacts("));
    // The version is stamped last inside the transaction, so a file carries version 2 only if all
    // the tables before it were committed too.
    EXPECT_TRUE(atlas_creation_batch().ends_with("data TEXT NOT NULL); PRAGMA user_version=2; COMMIT;"));
    // A second open of the same file changes nothing and succeeds.
    EXPECT_EQ(open_code(path), "ok");
}

TEST(AtlasOpen, RefusedFilesAreLeftAsTheyWere) {
    ScratchDir scratch;
    struct Case {
        const char* name;
        std::int32_t application_id;
        std::int32_t user_version;
        bool with_table;
        const char* expected;
    };
    // Each name also serves as the file's name in the scratch directory. The first two cases are
    // refused for different reasons: id 0 is refused because of its table, while id 1234 is
    // refused even with no table at all.
    const Case cases[] = {
        {"unmarked with a table", 0, 0, true, "FOREIGN_DATABASE_REJECTED"},
        {"another program's, empty", 1234, 0, false, "FOREIGN_DATABASE_REJECTED"},
        {"newer atlas", 1447776819, 3, false, "NEWER_DATABASE_SCHEMA"},
    };
    for (const Case& c : cases) {
        const auto path = scratch / c.name;
        make_database(path, c.application_id, c.user_version, c.with_table);
        // Taken after the stamping connection has closed. Comparing whole files would also catch a
        // write that only touched the header, such as a changed version.
        const std::string before = read_file(path);
        EXPECT_EQ(open_code(path), c.expected) << c.name;
        EXPECT_EQ(read_file(path), before) << c.name;
    }
    // 4,096 bytes of 'x' lack SQLite's file header, so this file fails as a storage error and not
    // as a foreign database.
    const std::string text = scratch.write_file("not-sqlite", std::string(4096, 'x'));
    EXPECT_EQ(open_code(text), "DATABASE_ERROR");
    EXPECT_EQ(read_file(text), std::string(4096, 'x'));
    // The length 10 (3 + 1 + 6) is given because a string built from the bare literal would end at
    // the NUL and name an ordinary file "nul".
    EXPECT_EQ(open_code(scratch.file(std::string("nul\0inside", 10))), "DATABASE_ERROR");
}

TEST(AtlasOpen, OlderVersionsAreStampedCurrent) {
    ScratchDir scratch;
    // All three lie below the current version 2. Zero and negative versions count as old here,
    // because the application id already marks the file as an atlas.
    for (std::int32_t version : {1, 0, -5}) {
        const auto path = scratch / ("v" + std::to_string(version));
        // With the atlas id set, a table of another name is no ground for refusal, and the upgrade
        // must leave it in place.
        make_database(path, 1447776819, version, true);
        store::Connection db = open_atlas_db_file(path).value();
        EXPECT_EQ(db.query_int64("PRAGMA user_version").value(), 2);
        EXPECT_EQ(db.query_int64("SELECT count(*) FROM sqlite_master WHERE name='notes'").value(), 1);
    }
}

TEST_F(AtlasTest, EveryTableIsAppendOnly) {
    // `manual_events` is not one of the ten atlas tables, so its own batch has to run before the
    // inserts below can name it.
    ASSERT_TRUE(db().exec(kManualSchemaBatch));
    // Every table needs a row here: SQLite triggers fire once per affected row, so UPDATE and
    // DELETE on an empty table would succeed and prove nothing.
    ASSERT_TRUE(db().exec(
        "INSERT INTO artifacts VALUES('a','r','{}','t'); INSERT INTO artifact_aliases VALUES('a','f');"
        "INSERT INTO sources VALUES('s','{}'); INSERT INTO boards VALUES('b','s','m','c','r','{}');"
        "INSERT INTO assets VALUES('p','b','h','front',x'00','{}'); INSERT INTO points VALUES('t','p','{}');"
        "INSERT INTO source_reviews(source_id,data) VALUES('s','{}'); INSERT INTO point_reviews(point_id,data) VALUES('t','{}');"
        "INSERT INTO measurements(point_id,artifact_sha256,data) VALUES('t','a','{}');"
        "INSERT INTO guided_events(session_id,data) VALUES('g','{}');"
        "INSERT INTO manual_events(kind,entity,data) VALUES('k','e','{}');"));
    for (std::string_view table : {"artifacts", "artifact_aliases", "sources", "boards", "assets", "points",
                                   "source_reviews", "point_reviews", "measurements", "guided_events", "manual_events"}) {
        // Setting `rowid` to itself changes no value and needs no column name, so one statement
        // fits all eleven tables while still firing the UPDATE trigger.
        for (const std::string& sql : {"UPDATE " + std::string(table) + " SET rowid=rowid",
                                       "DELETE FROM " + std::string(table)}) {
            const Status status = db().exec(sql);
            ASSERT_FALSE(status) << sql;
            // The message is checked, not just the failure, because a foreign key or another
            // constraint could also refuse the statement.
            EXPECT_EQ(store::sqlite_failure(status.error())->message, "append_only") << sql;
        }
        EXPECT_EQ(count_rows(table), 1) << table;
    }
    // One board per model, board code and revision.
    EXPECT_FALSE(db().exec("INSERT INTO boards VALUES('b2','s','m','c','r','{}')"));
}

TEST_F(AtlasTest, ReadersByKeyAllRowsAndNewest) {
    // The database accepts the row 'bad' although its text is not JSON; the fault shows only when
    // a reader parses it.
    ASSERT_TRUE(db().exec(
        "INSERT INTO artifacts VALUES('h1','raw','{\"kind\":\"dorer_full\"}','t');"
        "INSERT INTO sources VALUES('s1','{\"id\":\"s1\"}'); INSERT INTO sources VALUES('s2','{\"id\":\"s2\"}');"
        "INSERT INTO sources VALUES('bad','not json');"
        "INSERT INTO source_reviews(source_id,data) VALUES('s1','{\"n\":1}');"
        "INSERT INTO source_reviews(source_id,data) VALUES('s1','{\"n\":2}');"));
    // For artifacts the key is the digest column and the answer is the `analysis` text, so "raw"
    // does not appear in the result.
    EXPECT_EQ(select_row_where(db(), "artifacts", "h1").value(), parse(R"({"kind":"dorer_full"})"));
    EXPECT_EQ(select_row_where(db(), "sources", "s2").value(), parse(R"({"id":"s2"})"));
    // "h1" exists, but as an artifact: a key is looked up in the named table only.
    EXPECT_EQ(select_row_where(db(), "sources", "h1").error().code, "NOT_FOUND");
    EXPECT_EQ(select_row_where(db(), "sources", "bad").error().code, "DATABASE_ERROR");
    // The third row is not JSON: the whole list fails, not the first two values.
    EXPECT_EQ(select_all_rows(db(), "sources").error().code, "DATABASE_ERROR");
    // A table without rows answers an empty list, unlike a single missing key, which is a failure.
    EXPECT_EQ(select_all_rows(db(), "points").value().size(), 0u);
    EXPECT_EQ(select_all_rows(db(), "artifacts").value(), std::vector<json::Value>{parse(R"({"kind":"dorer_full"})")});
    // Both reviews belong to "s1"; the later insert has the higher `seq`, so `n` is 2.
    EXPECT_EQ(select_latest_review_data(db(), "source_reviews", "source_id", "s1").value(), parse(R"({"n":2})"));
    // The source "s2" exists but was never reviewed, which is answered as no value and not as
    // "NOT_FOUND".
    EXPECT_EQ(select_latest_review_data(db(), "source_reviews", "source_id", "s2").value(), std::nullopt);
    // Ids are bound, never spliced: a quote in one is just a text.
    EXPECT_EQ(select_row_where(db(), "sources", "s1' OR '1'='1").error().code, "NOT_FOUND");
}

TEST(AtlasRowCollections, PointReviewsAllOrNothingAndMembership) {
    const std::vector<json::Value> points = {parse(R"({"id":"a"})"), parse(R"({"id":"b"})"), parse(R"({"id":"c"})")};
    int calls = 0;
    // Counts its calls and fails on "b", the second of three points, so the test can see both the
    // error and where the walk stopped.
    auto snapshot = [&](const json::Value& point) -> Result<json::Value> {
        ++calls;
        if (point.get("id")->as_string() == "b") return fail("NOT_FOUND");
        return point;
    };
    EXPECT_EQ(collect_atlas_point_reviews(points, snapshot).error().code, "NOT_FOUND");
    // "a" succeeded and "b" failed; "c" must not be asked for once the result is already lost.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(collect_atlas_point_reviews({}, snapshot).value().size(), 0u);
    // Membership means the whole text with the same case: a prefix such as "manual_lin" and a
    // capital letter both miss.
    const std::string_view list[] = {"manual_view", "manual_link"};
    EXPECT_TRUE(str_slice_contains("manual_link", list));
    EXPECT_FALSE(str_slice_contains("manual_lin", list));
    EXPECT_FALSE(str_slice_contains("Manual_link", list));
    EXPECT_FALSE(str_slice_contains("x", {}));
}

TEST_F(AtlasTest, FixedQueriesOverPhotosAndTechnicianRows) {
    ASSERT_TRUE(db().exec(kManualSchemaBatch));
    // The rows differ in one respect each: two imports of the same photo under different entities,
    // blanks around stored texts, a version stored as a number, and a record that is not JSON.
    ASSERT_TRUE(db().exec(
        "INSERT INTO sources VALUES('s','{}'); INSERT INTO boards VALUES('b','s','m','c','r','{}');"
        "INSERT INTO assets VALUES('p','b','h','front',x'00ff10','{}'); INSERT INTO assets VALUES('q','b','h','back',x'01','{}');"
        "INSERT INTO manual_events(kind,entity,data) VALUES('manual_import','e1','{\"asset_id\":\"p\",\"n\":1}');"
        "INSERT INTO manual_events(kind,entity,data) VALUES('manual_import','e2','{\"asset_id\":\"p\",\"n\":2}');"
        "INSERT INTO manual_events(kind,entity,data) VALUES('manual_annotation_save','a1','{\"case_ref\":\" C-1 \",\"asset_id\":\"p\"}');"
        "INSERT INTO manual_events(kind,entity,data) VALUES('manual_pack_save','k1','{\"pack_id\":\"P \",\"version\":\" 1.0\"}');"
        "INSERT INTO manual_events(kind,entity,data) VALUES('manual_pack_save','k2','{\"pack_id\":\"P\",\"version\":1}');"
        "INSERT INTO manual_events(kind,entity,data) VALUES('manual_view','bad','{');"));
    // The photo begins with a zero byte, so the expected string is built with its length, 3; a
    // result cut at the NUL would be empty.
    EXPECT_EQ(query_asset_bytes(db(), "p").value(), std::string("\x00\xff\x10", 3));
    EXPECT_EQ(query_asset_bytes(db(), "none").value(), std::nullopt);
    EXPECT_EQ(query_asset_length(db(), "p").value(), 3);
    // A missing photo is treated differently by the two queries: the bytes come back as no value,
    // the length as a failure.
    EXPECT_EQ(query_asset_length(db(), "none").error().code, "DATABASE_ERROR");
    // Photos "p" and "q" share the digest "h", so both are counted.
    EXPECT_EQ(count_assets_with_sha256(db(), "h").value(), 2);
    EXPECT_EQ(latest_manual_event_text(db(), "e2").value(), R"({"asset_id":"p","n":2})");
    EXPECT_EQ(latest_manual_event(db(), "none").error().code, "NOT_FOUND");
    // The row is found but its text "{" does not parse, which must stay distinct from an entity
    // without rows.
    EXPECT_EQ(latest_manual_event(db(), "bad").error().code, "DATABASE_ERROR");
    // The search goes by the photo inside the record and not by entity, so the newer row, from
    // "e2", wins over the one from "e1".
    EXPECT_EQ(query_latest_manual_import(db(), "p").value(), R"({"asset_id":"p","n":2})");
    EXPECT_EQ(query_latest_manual_import(db(), "q").value(), std::nullopt);
    // Stored with the blanks the technician typed, found by the trimmed text.
    EXPECT_EQ(query_annotation_entity(db(), "C-1", "p").value(), "a1");
    // The case matches the stored row but the photo does not; both are required.
    EXPECT_EQ(query_annotation_entity(db(), "C-1", "q").value(), std::nullopt);
    // Trimming turns "P " and " 1.0" into a match. The row "k2" has the same pack but the number 1
    // as its version, so it adds nothing.
    EXPECT_EQ(count_pack_versions(db(), "P", "1.0").value(), 1);
    // A number is not the text of the same digits.
    EXPECT_EQ(count_pack_versions(db(), "P", "1").value(), 0);
}

TEST_F(AtlasTest, GuidedEventAppendAnswersACopy) {
    const json::Value event = parse(R"({"stage":"PREPARE","b":[1,2.5]})");
    EXPECT_EQ(insert_guided_event(db(), "g1", event).value(), event);
    // Reading the row back shows that the event was stored, not merely echoed to the caller.
    EXPECT_EQ(select_latest_review_data(db(), "guided_events", "session_id", "g1").value(), event);
    // Removing the table makes the next append fail in the store, which must surface as the
    // atlas's own code.
    ASSERT_TRUE(db().exec("DROP TRIGGER guided_events_no_update; DROP TABLE guided_events"));
    EXPECT_EQ(insert_guided_event(db(), "g1", event).error().code, "DATABASE_ERROR");
}

TEST_F(AtlasTest, MarkerBoardAndRecordFunctions) {
    // The row "orphan" names board 'b' in its column but "gone" in its record. The lookup follows
    // the record, so that marker has no board.
    ASSERT_TRUE(db().exec(
        "INSERT INTO sources VALUES('s','{}'); INSERT INTO boards VALUES('b','s','m','c','r','{\"model\":\"iPhone14,2\"}');"
        "INSERT INTO assets VALUES('p','b','h','front',x'00','{\"board_id\":\"b\"}');"
        "INSERT INTO assets VALUES('orphan','b','h','front',x'00','{\"board_id\":\"gone\"}');"));
    struct Case {
        const char* event;
        const char* expected;
    };
    // The action must begin with "manual_marker_", so "manual_marker" without the last underscore
    // is refused. The last three cases carry no `deleted` member and still pass as live, failing
    // only later, when the photo or its board is not found.
    const Case cases[] = {
        {R"({"action":"manual_marker_create","asset_id":"p","deleted":false})", "ok"},
        {R"({"action":"manual_marker_edit","asset_id":"p","deleted":true})", "INVALID_MARKER"},
        {R"({"action":"manual_marker","asset_id":"p"})", "INVALID_MARKER"},
        {R"({"action":"manual_import","asset_id":"p"})", "INVALID_MARKER"},
        {R"({"action":"manual_marker_edit","asset_id":7})", "NOT_FOUND"},
        {R"({"action":"manual_marker_edit","asset_id":"none"})", "NOT_FOUND"},
        {R"({"action":"manual_marker_edit","asset_id":"orphan"})", "NOT_FOUND"},
    };
    for (const Case& c : cases) {
        Result<json::Value> board = live_marker_board(db(), parse(c.event));
        EXPECT_EQ(board ? "ok" : board.error().code, c.expected) << c.event;
    }
    EXPECT_FALSE(model_differs(parse(R"({"model":"iPhone14,2"})"), "iPhone14,2"));
    // The trailing blank counts: models are compared without trimming, unlike the stored case and
    // pack texts.
    EXPECT_TRUE(board_model_differs(parse(R"({"model":"iPhone14,2 "})"), "iPhone14,2"));
    // A record without a model differs even from the empty text.
    EXPECT_TRUE(model_differs(parse(R"({})"), ""));
    // The sum is 2 + 0 + 0 + 1: an object under `points` and a value that is no object add
    // nothing, and [0,0] is one point, not two numbers.
    EXPECT_EQ(count_annotation_points({parse(R"({"points":[1,2]})"), parse(R"({"points":{}})"), parse("3"),
                                       parse(R"({"points":[[0,0]]})")}),
              3u);
}

}  // namespace
}  // namespace vkr::atlas
