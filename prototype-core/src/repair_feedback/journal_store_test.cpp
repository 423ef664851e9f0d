// The feedback journal on a real SQLite file: the schema, the append and its collision
// rules, the note limit, the catalog check's place, the triggers, the list and its
// delivery status, and a store locked by another connection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scratch_dir_for_tests.h"
#include "json/writer.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/journal_store.h"
#include "repair_feedback/validation.h"
#include "store/failure.h"

namespace vkr::repair_feedback {
namespace {

using test_fixtures::candidate;
using test_fixtures::event;

// Each test gets its own fixture object and so its own scratch directory; no rows carry over from
// one test to the next. The store is reached in two ways: `open` runs the schema batch as the
// program does, while `raw` only opens the file, so a test can look at it or change it without the
// batch putting anything back.
class FeedbackStoreTest : public ::testing::Test {
protected:
    std::filesystem::path path() const { return scratch_ / std::string(kFeedbackStoreFile); }
    store::Connection open() { return open_feedback_db(path()).value(); }
    // A second connection, as another program would hold one.
    store::Connection raw() { return store::Connection::open(path().string()).value(); }
    // Counts through a fresh connection, so rows still waiting in another connection's open
    // transaction are not seen. The table name is pasted into the SQL because a name cannot be a
    // bound parameter.
    std::int64_t count(std::string_view table) {
        return raw().query_int64("SELECT count(*) FROM " + std::string(table)).value();
    }
    std::string code_of(const Result<bool>& result) { return result ? "ok" : result.error().code; }

    test_support::ScratchDir scratch_;
};

TEST_F(FeedbackStoreTest, OpenCreatesTheSchemaOnceWithItsTimeoutAndNoStamp) {
    {
        // The inner scope closes this connection before the second open, which then meets a file
        // that already has the schema and one row.
        store::Connection db = open();
        EXPECT_EQ(db.pragma_int("busy_timeout").value(), 3000);
        // SQLite keeps this setting per connection, not in the file, which is why the batch has to
        // turn it on at every open.
        EXPECT_EQ(db.pragma_int("foreign_keys").value(), 1);
        ASSERT_TRUE(append_feedback_event(db, event(), "note").value());
    }
    store::Connection again = open();  // the batch changes nothing in a store that has it
    EXPECT_EQ(again.query_int64("SELECT count(*) FROM rf_events").value(), 1);
    // The names are listed one by one, so the receipts' index and the indexes SQLite makes for the
    // primary keys stay out of the five.
    EXPECT_EQ(again.query_int64("SELECT count(*) FROM sqlite_schema WHERE name IN ('rf_sessions','rf_events',"
                                "'rf_exports','rf_no_update','rf_no_delete')")
                  .value(),
              5);
    // Both numbers are 0 in a new SQLite file, and the batch writes neither.
    EXPECT_EQ(again.application_id().value(), 0);
    EXPECT_EQ(again.user_version().value(), 0);

    // A full page of 'x' lacks the header of a SQLite file. Whether the open or the batch is the
    // first to notice, both pass through `db()` and give the same code.
    const auto not_a_database = open_feedback_db(scratch_.write_file("other.sqlite", std::string(4096, 'x')));
    ASSERT_FALSE(not_a_database);
    EXPECT_EQ(not_a_database.error().code, kFeedbackDb);
    // SQLite creates a missing file but not the directory it should lie in.
    EXPECT_EQ(open_feedback_db(scratch_ / "missing" / "f.sqlite").error().code, kFeedbackDb);
}

// The steps share one store and run in order, so an answer may rest on rows that earlier steps
// left. Moving or dropping a step can change the answers after it and the row counts at the end.
TEST_F(FeedbackStoreTest, AppendsAnswerTheirCollisionRulesAndWriteNothingWhenRefused) {
    store::Connection db = open();
    Event other_outcome = event();
    other_outcome.outcome = "NOT_RESOLVED";
    // The id is new, so the append gets past the search for an existing event. The session row is
    // already there and INSERT OR IGNORE leaves it alone; the context read back then differs from
    // this one, because the order of the rules is part of its text.
    Event reordered_rules = event(2);
    std::swap(reordered_rules.context.rule_ids[0], reordered_rules.context.rule_ids[1]);
    Event other_model = event(3);
    other_model.context.model = "iPhone15,2";
    // This event would also fail validation for its id. Answering with the candidate's code proves
    // that the catalog is asked before the event is validated.
    Event bad_id_with_candidate = event(4);
    bad_id_with_candidate.event_id = "not-a-uuid";
    bad_id_with_candidate.selected_candidate = candidate();
    Event with_candidate = event(5);
    with_candidate.selected_candidate = candidate();
    Event second_session = event(6, 2);
    second_session.context.model.reset();
    // The limit refuses only sizes above 4,000, so this note is the longest that passes and one
    // more 'n' tips it over.
    const std::string exactly(kMaxNoteBytes, 'n');
    std::string three_byte_letters;
    // Only 1,334 characters, far below 4,000 if characters were counted; the refusal shows that
    // bytes are. One letter fewer would be 3,999 bytes and would pass.
    for (int i = 0; i < 1334; ++i) three_byte_letters += "\u1ea1";  // 4,002 bytes

    const struct {
        const char* label;
        Event event;
        std::string note;
        std::string answer;  // "true", "false" or the code
    } steps[] = {
        {"a new event", event(), "n", "true"},
        {"the same event and note again", event(), "n", "false"},
        {"the same event with another note", event(), "m", std::string(kFeedbackIdCollision)},
        {"another payload under the same id", other_outcome, "n", std::string(kFeedbackIdCollision)},
        {"another payload and another note", other_outcome, "x", std::string(kFeedbackIdCollision)},
        {"a known session, its rules in another order", reordered_rules, "", std::string(kFeedbackSessionConflict)},
        {"a known session with another model", other_model, "", std::string(kFeedbackSessionConflict)},
        {"a candidate first of all", bad_id_with_candidate, "", std::string(kFeedbackCandidateSource)},
        {"a candidate with the compiled-in catalog", with_candidate, "", std::string(kFeedbackCandidateSource)},
        {"a note over the limit on a candidate", with_candidate, exactly + "n", std::string(kFeedbackCandidateSource)},
        {"the same event without it", event(5), exactly, "true"},
        {"a note of 4,001 bytes", event(7), exactly + "n", std::string(kFeedbackNoteLimit)},
        {"a repeat with a note of 4,001 bytes", event(5), exactly + "n", std::string(kFeedbackNoteLimit)},
        {"1,334 letters of three bytes", event(8), three_byte_letters, std::string(kFeedbackNoteLimit)},
        {"a validation failure", [] { Event e = event(9); e.outcome = "resolved"; return e; }(), "",
         std::string(kFeedbackEnum)},
        {"a second session without a model", second_session, "", "true"},
    };
    for (const auto& step : steps) {
        // No catalog is passed, so the compiled-in one answers for the steps that carry a
        // candidate.
        const auto inserted = append_feedback_event(db, step.event, step.note);
        const std::string answer = inserted ? (*inserted ? "true" : "false") : inserted.error().code;
        EXPECT_EQ(answer, step.answer) << step.label;
    }
    // The rows are events 1, 5 and 6. The first two belong to session 1 and the last to session 2,
    // which gives two sessions.
    EXPECT_EQ(count("rf_events"), 3);
    EXPECT_EQ(count("rf_sessions"), 2);
    // Refused appends leave by an early return, and the transaction going out of scope must have
    // rolled back; one left open would show here.
    EXPECT_FALSE(db.in_transaction());
}

TEST_F(FeedbackStoreTest, ACatalogWithTheDigestAdmitsTheCandidateAndABrokenOneRefusesIt) {
    store::Connection db = open();
    Event with_candidate = event();
    with_candidate.selected_candidate = candidate();
    // Parsing hands back a catalog even for broken text; the failure shows only when a candidate
    // is checked against it.
    const FeedbackCatalog broken = FeedbackCatalog::parse("{");
    EXPECT_EQ(append_feedback_event(db, with_candidate, "", broken).error().code, kFeedbackCatalog);
    // The record agrees with the fixture's candidate in each part: the same id, its text at
    // position 1 of the targets counting from zero, and the same digest of 64 'a'.
    const FeedbackCatalog with_digest = FeedbackCatalog::parse(
        R"({"records":[{"id":"VKR-CASE-001","targets":["a","cụm cáp sạc"],"source_sha256":")" + std::string(64, 'a') +
        R"("}]})");
    EXPECT_TRUE(append_feedback_event(db, with_candidate, "", with_digest).value());
    // The owner's import consults no catalog.
    Event imported = event(2);
    imported.selected_candidate = candidate();
    EXPECT_TRUE(record_feedback_event(db, imported, "", FeedbackOrigin::OwnerImport).value());
}

TEST_F(FeedbackStoreTest, AnImportOfAnEventTheTechnicianHoldsLeavesTheirRow) {
    store::Connection db = open();
    ASSERT_TRUE(append_feedback_event(db, event(), "technician's note").value());
    // The empty note differs from the stored one, which would be a collision for a technician's
    // append. For an owner import an equal payload is enough, and the answer is false because no
    // row was added.
    EXPECT_FALSE(record_feedback_event(db, event(), "", FeedbackOrigin::OwnerImport).value());
    Event changed = event();
    changed.component = "BATTERY";
    // A different payload under a known id collides whatever the origin.
    EXPECT_EQ(record_feedback_event(db, changed, "", FeedbackOrigin::OwnerImport).error().code, kFeedbackIdCollision);
    EXPECT_EQ(raw().query_int64("SELECT count(*) FROM rf_events WHERE origin='TECHNICIAN' AND note='technician''s note'")
                  .value(),
              1);
    EXPECT_EQ(read_feedback_session_context(db, event().context.session_id).value(),
              feedback_context_text(event().context));
    // An unknown session is an error and not an empty text, so a caller cannot take a missing row
    // for a context.
    EXPECT_EQ(read_feedback_session_context(db, "unknown").error().code, kFeedbackDb);
}

TEST_F(FeedbackStoreTest, EventRowsCannotBeChangedOrRemoved) {
    store::Connection db = open();
    // The triggers fire once per row touched, so a row must exist: on an empty table both
    // statements below would succeed.
    ASSERT_TRUE(append_feedback_event(db, event(), "n").value());
    // This connection never ran the batch. The triggers still hold because SQLite keeps them in
    // the file's schema.
    store::Connection other = raw();
    for (const char* sql : {"UPDATE rf_events SET note='x'", "DELETE FROM rf_events"}) {
        const Status changed = other.exec(sql);
        ASSERT_FALSE(changed) << sql;
        EXPECT_EQ(store::sqlite_failure(changed.error())->message, "APPEND_ONLY") << sql;
    }
    EXPECT_EQ(count("rf_events"), 1);
    EXPECT_TRUE(append_feedback_event(db, event(2), "").value()) << "the next call works";
}

TEST_F(FeedbackStoreTest, TheListShowsEachEventWithItsNoteAndDeliveryStatus) {
    store::Connection db = open();
    EXPECT_EQ(json::compact_json_text(list_feedback_events(db).value()), "[]");
    ASSERT_TRUE(append_feedback_event(db, event(1), "first").value());
    ASSERT_TRUE(append_feedback_event(db, event(2), "").value());
    ASSERT_TRUE(record_feedback_event(db, event(3), "", FeedbackOrigin::OwnerImport).value());
    // The receipts are written by hand, with 'h' standing as the hash. Event 3 gets one too, to
    // show that the origin is looked at first: an imported event stays RECEIVED_BY_OWNER with or
    // without a receipt.
    ASSERT_TRUE(db.exec("INSERT INTO rf_exports VALUES('h','" + event(2).event_id + "'),('h','" + event(3).event_id + "')"));

    const json::Value list = list_feedback_events(db).value();
    ASSERT_EQ(list.as_array().size(), 3u);
    const char* statuses[] = {"NOT_EXPORTED", "EXPORTED_RECEIPT_UNCONFIRMED", "RECEIVED_BY_OWNER"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.get(i)->get("delivery_status")->as_string(), statuses[i]) << i;
        EXPECT_EQ(*list.get(i)->get("event"), feedback_event_to_value(event(i + 1))) << i;
    }
    // Comparing the text as well pins the order of the keys and the absence of spaces.
    EXPECT_TRUE(json::compact_json_text(list).starts_with(
        R"([{"delivery_status":"NOT_EXPORTED","event":{"component":"CHARGING_FLEX","context":{"family":"SMC",)"));
    EXPECT_EQ(list.get(0)->get("local_note")->as_string(), "first");
}

// The query plan of the list, one step a line.
std::string list_plan(store::Connection& db) {
    // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step. The text starts
    // with a line break so that a search for "\nSCAN x" also finds the first step.
    store::Statement plan = db.prepare("EXPLAIN QUERY PLAN " + std::string(kListFeedbackEventsSql)).value();
    std::string lines = "\n";
    while (plan.step().value()) lines += plan.column_text(3).value() + "\n";
    return lines;
}

// A store written before the receipts had their index by event: every open makes it, the
// list then finds an event's receipts through it instead of looking through them all, and
// its rows and answer stay as they were; a build that predates the index still reads it.
TEST_F(FeedbackStoreTest, AStoreOfAnEarlierBuildFindsAnEventsReceiptsByIndexFromItsNextOpen) {
    // The present batch without its last statement, the index. It is spelled out here so that
    // later changes to the batch do not alter what this test takes for an old store.
    constexpr std::string_view kEarlierSchema =
        "PRAGMA foreign_keys=ON; "
        "CREATE TABLE IF NOT EXISTS rf_sessions(id TEXT PRIMARY KEY, context TEXT NOT NULL); "
        "CREATE TABLE IF NOT EXISTS rf_events(id TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES "
        "rf_sessions(id), payload TEXT NOT NULL, note TEXT NOT NULL, origin TEXT NOT NULL); "
        "CREATE TABLE IF NOT EXISTS rf_exports(hash TEXT NOT NULL,event_id TEXT NOT NULL REFERENCES "
        "rf_events(id),PRIMARY KEY(hash,event_id)); "
        "CREATE TRIGGER IF NOT EXISTS rf_no_update BEFORE UPDATE ON rf_events BEGIN SELECT "
        "RAISE(ABORT,'APPEND_ONLY'); END; "
        "CREATE TRIGGER IF NOT EXISTS rf_no_delete BEFORE DELETE ON rf_events BEGIN SELECT "
        "RAISE(ABORT,'APPEND_ONLY'); END;";
    const auto earlier_open = [&] {
        store::Connection db = raw();
        EXPECT_TRUE(db.exec(kEarlierSchema));
        return db;
    };
    const auto index_count = [&] {
        return raw().query_int64("SELECT count(*) FROM sqlite_schema WHERE type='index' AND name='rf_exports_by_event'")
            .value();
    };
    std::string earlier_list;
    {
        store::Connection db = earlier_open();
        ASSERT_TRUE(record_feedback_event(db, event(1), "first", FeedbackOrigin::Technician).value());
        ASSERT_TRUE(record_feedback_event(db, event(2), "", FeedbackOrigin::Technician).value());
        ASSERT_TRUE(record_feedback_event(db, event(3), "", FeedbackOrigin::OwnerImport).value());
        // Event 2 has receipts under two hashes, which the key of hash and event allows. EXISTS
        // still yields one list row for it, where a join would give two.
        ASSERT_TRUE(db.exec("INSERT INTO rf_exports VALUES('h','" + event(2).event_id + "'),('h','" +
                            event(3).event_id + "'),('g','" + event(2).event_id + "')"));
        earlier_list = json::compact_json_text(list_feedback_events(db).value());
        // The primary key's own index begins with the hash, so it cannot be searched by event
        // alone and the receipts are scanned.
        EXPECT_TRUE(list_plan(db).contains("\nSCAN x")) << list_plan(db);
    }
    ASSERT_EQ(index_count(), 0);

    store::Connection db = open();
    EXPECT_EQ(index_count(), 1);
    const std::string plan = list_plan(db);
    // "Covering" means that the index alone answers the subquery, without reading the table's
    // rows.
    EXPECT_TRUE(plan.contains("\nSEARCH x USING COVERING INDEX rf_exports_by_event (event_id=?)\n")) << plan;
    EXPECT_FALSE(plan.contains("\nSCAN x")) << plan;
    EXPECT_EQ(json::compact_json_text(list_feedback_events(db).value()), earlier_list);
    EXPECT_EQ(count("rf_events"), 3);
    EXPECT_EQ(count("rf_exports"), 3);
    EXPECT_TRUE(earlier_list.contains(R"("delivery_status":"EXPORTED_RECEIPT_UNCONFIRMED")")) << earlier_list;

    // The old batch neither knows nor drops the index, so this connection works on a store that
    // still has it.
    store::Connection earlier = earlier_open();
    EXPECT_EQ(json::compact_json_text(list_feedback_events(earlier).value()), earlier_list);
    EXPECT_TRUE(append_feedback_event(earlier, event(4), "").value());
}

TEST_F(FeedbackStoreTest, APayloadChangedOutsideTheProgramMakesTheWholeListUnreadable) {
    store::Connection db = open();
    ASSERT_TRUE(append_feedback_event(db, event(), "").value());
    const struct {
        const char* label;
        const char* payload;
    } payloads[] = {
        {"not JSON", "'{'"},
        {"an event with a note inside", "'{\"note\":1}'"},
        {"bytes, not text", "x'7b7d'"},
    };
    // Each round needs the open at its end: that puts back the trigger which the next round drops,
    // and DROP TRIGGER fails when there is none.
    for (const auto& p : payloads) {
        store::Connection other = raw();
        ASSERT_TRUE(other.exec("DROP TRIGGER rf_no_update"));
        // Each payload carries its own SQL quoting, since it is pasted in as a literal. The x''
        // form stores a blob, which a TEXT column keeps as a blob.
        ASSERT_TRUE(other.exec(std::string("UPDATE rf_events SET payload=") + p.payload));
        const auto list = list_feedback_events(db);
        ASSERT_FALSE(list) << p.label;
        EXPECT_EQ(list.error().code, kFeedbackJson) << p.label;
        EXPECT_TRUE(open_feedback_db(path())) << "the batch puts the trigger back";
    }
}

TEST_F(FeedbackStoreTest, AStoreLockedByAnotherConnectionRefusesAndKeepsNothingHalfWritten) {
    // A short timeout keeps any wait for the lock brief; the default would allow three seconds.
    store::Connection db = open_feedback_db(path(), std::chrono::milliseconds(50)).value();
    ASSERT_TRUE(append_feedback_event(db, event(1), "").value());
    store::Connection other = raw();
    // Takes the write lock at once and holds it, though nothing is written.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    // The event brings a new session, so a session row kept without its event would show in the
    // count below.
    const auto refused = append_feedback_event(db, event(2, 2), "");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, kFeedbackDb);
    EXPECT_FALSE(db.in_transaction());
    ASSERT_TRUE(other.exec("ROLLBACK"));
    EXPECT_EQ(count("rf_sessions"), 1);
    EXPECT_TRUE(append_feedback_event(db, event(2, 2), "").value()) << "the next call works";
}

}  // namespace
}  // namespace vkr::repair_feedback
