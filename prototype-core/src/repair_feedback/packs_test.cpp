// Feedback packs on a real store: the digest text, export, marking a pack exported (the
// stale and the repeated mark, and packs whose records are not the export's) and the
// owner's import with its counts and refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/scratch_dir_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/journal_store.h"
#include "repair_feedback/packs.h"
#include "text/sha256.h"

namespace vkr::repair_feedback {
namespace {

using test_fixtures::event;

// Every test gets its own store file in its own scratch directory, so row counts start from zero
// and no test sees another's events.
class FeedbackPackTest : public ::testing::Test {
protected:
    void SetUp() override { db_.emplace(open_feedback_db(scratch_ / std::string(kFeedbackStoreFile)).value()); }
    store::Connection& db() { return *db_; }
    std::int64_t count(std::string_view table) {
        return db().query_int64("SELECT count(*) FROM " + std::string(table)).value();
    }
    // Records a technician's event through the journal's normal path, in contrast to the owner
    // import. A failing ASSERT here leaves only this helper; the calling test runs on.
    void append(unsigned long long n, unsigned long long session = 1) {
        ASSERT_TRUE(append_feedback_event(db(), event(n, session), "note").value());
    }
    // Stamps the digest of exactly these records, so the pack passes the digest check. A test that
    // wants a mismatch changes the pack after this returns.
    static Pack pack_of(std::vector<Event> records) {
        Pack pack{kPackSchemaVersion, std::move(records), {}};
        pack.sha256 = feedback_pack_sha256(pack.records);
        return pack;
    }
    // Folds a status into one string, "ok" or the error code, so a table can hold successes and
    // refusals in the same column.
    std::string code_of(const Status& status) { return status ? "ok" : status.error().code; }

    // Declared before the connection on purpose: members are destroyed in reverse order, so the
    // store is closed before its directory goes.
    test_support::ScratchDir scratch_;
    std::optional<store::Connection> db_;
};

// An empty list still has a digest, that of "[1,[]]". Swapping two events changes the digest,
// because record order is part of the text.
TEST(FeedbackPackDigest, CoversTheTextFormOfTheRecordList) {
    EXPECT_EQ(feedback_digest_text({}), "[1,[]]");
    EXPECT_EQ(feedback_pack_sha256({}), text::sha256_hex("[1,[]]"));
    const std::vector<Event> two = {event(1), event(2)};
    EXPECT_EQ(feedback_digest_text(two), "[1,[" + feedback_event_text(two[0]) + "," + feedback_event_text(two[1]) + "]]");
    EXPECT_NE(feedback_pack_sha256(two), feedback_pack_sha256(std::vector<Event>{two[1], two[0]}));
}

TEST_F(FeedbackPackTest, ExportCarriesTheTechniciansEventsAndStaysTheSameUntilOneIsAdded) {
    const Pack empty = export_technician_feedback(db()).value();
    EXPECT_EQ(empty.schema_version, 1u);
    EXPECT_TRUE(empty.records.empty());
    EXPECT_EQ(empty.sha256, feedback_pack_sha256({}));
    // An empty pack matches an empty export, so the mark succeeds, and its loop over no records
    // writes no receipt.
    EXPECT_TRUE(mark_feedback_exported(db(), empty));
    EXPECT_EQ(count("rf_exports"), 0);

    append(1);
    append(2);
    // The journal now holds three events, but this one has the owner's origin, which the export
    // query filters out; hence two records below.
    ASSERT_EQ(import_owner_feedback_pack(db(), pack_of({event(3, 3)})).value(), 1u);
    const Pack first = export_technician_feedback(db()).value();
    ASSERT_EQ(first.records.size(), 2u) << "imported events never leave in an export";
    EXPECT_EQ(first.records[1].event_id, event(2).event_id);
    EXPECT_EQ(export_technician_feedback(db()).value().sha256, first.sha256);
    // The value form sorts its keys, so "records" comes before "schema_version" and "sha256"
    // although the table declares it second.
    EXPECT_EQ(json::compact_json_text(feedback_pack_to_value(first)).substr(0, 12), R"({"records":[)");
}

TEST_F(FeedbackPackTest, MarkingWritesOneReceiptPerEventOfTheCurrentExportOnly) {
    append(1);
    append(2);
    ASSERT_EQ(import_owner_feedback_pack(db(), pack_of({event(9, 9)})).value(), 1u);
    const Pack current = export_technician_feedback(db()).value();

    // These copies keep the current digest while their records change, so they pass the first
    // digest comparison. The unknown id then fails on the receipt's foreign key; the subset and
    // the imported event insert their receipts and are stopped by the second comparison, over the
    // records.
    Pack unknown_id = current;
    unknown_id.records.push_back(event(404));
    Pack subset = current;
    subset.records.pop_back();
    Pack imported_event = current;
    imported_event.records.push_back(event(9, 9));
    Pack upper_case = current;
    for (char& c : upper_case.sha256) c = static_cast<char>(std::toupper(c));
    // The digest text opens with a fixed "[1,", not with the pack's version field, so this pack
    // still has the current digest.
    Pack other_schema = current;
    other_schema.schema_version = 7;  // not compared

    const struct {
        const char* label;
        Pack pack;
        std::string answer;
    } marks[] = {
        {"the digest in upper case", upper_case, std::string(kFeedbackExportStale)},
        {"an event the journal lacks", unknown_id, std::string(kFeedbackDb)},
        {"fewer records than the export", subset, std::string(kFeedbackExportStale)},
        {"an imported event added", imported_event, std::string(kFeedbackExportStale)},
        {"the current export", current, "ok"},
        {"the same pack again", current, "ok"},
        {"another schema version", other_schema, "ok"},
    };
    // Order matters: the refusals come first, while the receipt table must still be empty. The
    // three accepted marks follow and together leave two receipts, since a repeated insert is
    // ignored.
    for (const auto& mark : marks) {
        EXPECT_EQ(code_of(mark_feedback_exported(db(), mark.pack)), mark.answer) << mark.label;
        if (mark.answer != "ok") {
            EXPECT_EQ(count("rf_exports"), 0) << mark.label;
        }
        // Holds for both outcomes: an accepted mark has committed, and a refused one has rolled
        // back on leaving scope.
        EXPECT_FALSE(db().in_transaction()) << mark.label;
    }
    EXPECT_EQ(count("rf_exports"), 2);

    append(3);
    // The fresh export now has three records, so the old digest no longer fits and the call
    // returns before it opens a transaction.
    EXPECT_EQ(code_of(mark_feedback_exported(db(), current)), kFeedbackExportStale) << "a newer event makes it stale";
    EXPECT_EQ(count("rf_exports"), 2);
    const json::Value list = list_feedback_events(db()).value();
    // In recording order: events 1 and 2 were marked, event 9 came from the owner, and event 3 was
    // added after the mark.
    const char* statuses[] = {"EXPORTED_RECEIPT_UNCONFIRMED", "EXPORTED_RECEIPT_UNCONFIRMED", "RECEIVED_BY_OWNER",
                              "NOT_EXPORTED"};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(list.get(i)->get("delivery_status")->as_string(), statuses[i]) << i;
}

TEST_F(FeedbackPackTest, AnUnreadablePayloadStopsExportAndMark) {
    append(1);
    ASSERT_TRUE(db().exec("DROP TRIGGER rf_no_update"));
    // Valid JSON but not an event: the empty array lacks the required positions, so the failure
    // comes from reading the record, not from the database.
    ASSERT_TRUE(db().exec("UPDATE rf_events SET payload='[]'"));
    EXPECT_EQ(export_technician_feedback(db()).error().code, kFeedbackJson);
    // This pack's digest would be stale as well, but marking exports afresh before it compares, so
    // the unreadable payload is reported first.
    EXPECT_EQ(code_of(mark_feedback_exported(db(), pack_of({}))), kFeedbackJson);
}

TEST_F(FeedbackPackTest, TheOwnerImportCountsWhatIsNewAndTakesAllOrNothing) {
    append(1);
    // Event 1 is already stored, events 2 and 3 are new, and the second 2 repeats a record of this
    // same pack: two are counted, and the journal holds three.
    const Pack pack = pack_of({event(1), event(2), event(3, 2), event(2)});
    EXPECT_EQ(import_owner_feedback_pack(db(), pack).value(), 2u) << "the technician's event and the repeat add nothing";
    EXPECT_EQ(import_owner_feedback_pack(db(), pack).value(), 0u);

    // Same id as the stored event 3 with another outcome, so it cannot pass as a harmless repeat.
    Event colliding = event(3, 2);
    colliding.outcome = "UNCERTAIN";
    Event invalid = event(6);
    invalid.reported_at = "yesterday";
    // Shares session 2 with the stored event 3 but names another family.
    Event conflicting = event(7, 2);
    conflicting.context.family = "AOP";
    // The digest is taken before the component changes, so it no longer fits the records.
    Pack changed = pack_of({event(4), event(5)});
    changed.records[1].component = "BATTERY";
    Pack upper_case = pack_of({event(4)});
    for (char& c : upper_case.sha256) c = static_cast<char>(std::toupper(c));
    Pack no_digest = pack_of({event(4)});
    no_digest.sha256.clear();
    // The digest does not cover the version, so only the version check can refuse this pack.
    Pack version_two = pack_of({event(4)});
    version_two.schema_version = 2;

    const struct {
        const char* label;
        Pack pack;
        std::string code;
    } refusals[] = {
        {"a record colliding with a stored event", pack_of({event(4), colliding}), std::string(kFeedbackIdCollision)},
        {"a record that fails validation", pack_of({event(4), invalid}), "FEEDBACK_TIME"},
        {"a record whose session is stored with another context", pack_of({event(4), conflicting}),
         std::string(kFeedbackSessionConflict)},
        {"a record changed under the old digest", changed, std::string(kFeedbackPackInvalid)},
        {"the digest in upper case", upper_case, std::string(kFeedbackPackInvalid)},
        {"no digest", no_digest, std::string(kFeedbackPackInvalid)},
        {"schema version 2", version_two, std::string(kFeedbackPackInvalid)},
    };
    // The first three packs begin with the good event 4, which is recorded before the bad record
    // is met; a count still at 3 shows that it was rolled back.
    for (const auto& refusal : refusals) {
        const auto imported = import_owner_feedback_pack(db(), refusal.pack);
        ASSERT_FALSE(imported) << refusal.label;
        EXPECT_EQ(imported.error().code, refusal.code) << refusal.label;
        EXPECT_EQ(count("rf_events"), 3) << refusal.label << ": nothing of the pack remains";
        EXPECT_FALSE(db().in_transaction()) << refusal.label;
    }
}

TEST_F(FeedbackPackTest, APackFileLaidOutAnotherWayStillVerifies) {
    const Pack pack = pack_of({event(1), event(2)});
    // Members in another order, indented, nested records in the positional form.
    std::string text = R"({
      "sha256": ")" + pack.sha256 + R"(",
      "records": [)" + json::pretty_json_text(feedback_event_to_value(pack.records[0])) + ",\n" +
                       feedback_event_text(pack.records[1]) + R"(],
      "schema_version": 1
    })";
    // The import writes the digest text anew from the parsed records, so neither the blanks nor
    // the key order of the file reaches the hash.
    const Pack read = json::from_json_text<Pack>(text).value();
    EXPECT_EQ(import_owner_feedback_pack(db(), read).value(), 2u);
}

TEST_F(FeedbackPackTest, AnOwnerPackHoldsAtMostTenThousandRecords) {
    std::vector<Event> records;
    records.reserve(kMaxOwnerPackRecords + 1);
    // 1 + n % 50 spreads the events over sessions 1 to 50: n = 49 gives 50 and n = 50 gives 1.
    // That is the session count checked at the end.
    for (unsigned long long n = 1; n <= kMaxOwnerPackRecords + 1; ++n) records.push_back(event(n, 1 + n % 50));
    // Copies the list, which is used again below. The digest is right, so the size limit alone
    // refuses these 10,001 records; dropping one reaches the limit exactly, which is accepted.
    const Pack over = pack_of(records);
    EXPECT_EQ(import_owner_feedback_pack(db(), over).error().code, kFeedbackPackInvalid);
    records.pop_back();
    EXPECT_EQ(import_owner_feedback_pack(db(), pack_of(std::move(records))).value(), kMaxOwnerPackRecords);
    EXPECT_EQ(count("rf_sessions"), 50);
}

}  // namespace
}  // namespace vkr::repair_feedback
