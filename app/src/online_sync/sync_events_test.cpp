// The outbox on its way out: batch selection, the batch body, the export and the clearing.
#include "online_sync/sync_events.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "online_sync/consent.h"
#include "online_sync/outbox.h"
#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {
namespace {

using test_support::SyncSandbox;

// Reduces a batch to its ids in the order taken, so one comparison checks both selection and
// order.
std::vector<std::string> ids_of(const std::vector<BatchRow>& rows) {
    std::vector<std::string> ids;
    for (const BatchRow& row : rows) ids.push_back(row.event_id);
    return ids;
}

// Both ends are included: ("e", 0, 2) gives e0, e1, e2. An end below the start gives an empty
// list.
std::vector<std::string> numbered(std::string_view prefix, int from, int to) {
    std::vector<std::string> ids;
    for (int i = from; i <= to; ++i) ids.push_back(std::string(prefix) + std::to_string(i));
    return ids;
}

// Each taken body counts its size plus one. Seven of 32,768 bytes make 229,383, and an eighth
// would reach 262,151, past 245,760. Eight of 30,000 make 240,008, and a ninth would reach
// 270,008. Sixty small rows stay far below the bound, so there the limit of 50 rows decides.
TEST(SyncBatch, AtMostFiftyOldestFirstWithinTheByteBound) {
    struct Case {
        const char* name;
        int rows;
        std::size_t bytes;
        std::size_t taken;
    } cases[] = {
        {"eight bodies of 32,768 bytes: 7 fit (229,383), the eighth would pass the bound", 8, 32'768, 7},
        {"nine bodies of 30,000 bytes", 9, 30'000, 8},
        {"sixty small rows", 60, 100, 50},
        {"one body", 1, 32'768, 1},
    };
    const std::vector<std::string> diag{"DIAG"};
    for (const Case& c : cases) {
        SyncSandbox sandbox;
        sandbox.queue_many(numbered("e", 0, c.rows - 1), "DIAG", c.bytes);
        const auto batch = select_sync_batch(diag).value();
        EXPECT_EQ(ids_of(batch), numbered("e", 0, static_cast<int>(c.taken) - 1)) << c.name;
        // The byte arithmetic of the cases holds only if the stored bodies really have the size
        // asked for.
        EXPECT_EQ(batch.front().body.size(), c.bytes) << c.name;
    }
}

TEST(SyncBatch, OnlyConsentedScopesAndNoPanicTexts) {
    SyncSandbox sandbox;
    sandbox.queue("d1", "DIAG");
    sandbox.queue("p1", "PERF");
    sandbox.queue("t1", "DIAG", 0, "DORER_TEXT");
    sandbox.queue("o1", "OUTCOME");
    sandbox.queue("d2", "DIAG");
    // The scopes are given as OUTCOME, DIAG, yet the ids come back in queue order: the scope list
    // filters and does not sort.
    EXPECT_EQ(ids_of(select_sync_batch(std::vector<std::string>{"OUTCOME", "DIAG"}).value()),
              (std::vector<std::string>{"d1", "o1", "d2"}));
    // t1 was queued under DIAG, so its type alone removed it. p1 stays, because a scope that was
    // not asked for is skipped and not deleted.
    EXPECT_EQ(sandbox.queued_ids(), (std::vector<std::string>{"d1", "p1", "o1", "d2"})) << "the panic text went";
    // Without scopes the SQL reads `IN ()`, which SQLite accepts and which matches no row.
    EXPECT_TRUE(select_sync_batch({}).value().empty());

    // A body that is not JSON text (an altered store) neither stops the selection nor goes
    // out with the others; it waits where the export shows it.
    sandbox.exec("UPDATE os_outbox SET body='{broken' WHERE event_id='d1'");
    // The bytes are still `{}`, but the column type is now blob, so the `typeof(body)='text'`
    // condition keeps the row out of the batch.
    sandbox.exec("UPDATE os_outbox SET body=CAST('{}' AS BLOB) WHERE event_id='o1'");
    EXPECT_EQ(ids_of(select_sync_batch(std::vector<std::string>{"DIAG", "OUTCOME"}).value()),
              (std::vector<std::string>{"d2"}));
    EXPECT_EQ(sandbox.queued_ids().size(), 4u);
}

// The bodies go in as stored, with a comma between two of them and none after the last, so a
// single row has no comma at all.
TEST(SyncBatch, TheBodyIsPutTogetherFromTheStoredTexts) {
    const std::vector<BatchRow> rows{{"a", R"({"x":1})"}, {"b", R"({"y":"2"})"}};
    EXPECT_EQ(sync_events_body("0f8fad5b-d9cb-469f-a165-70867728950e", rows),
              R"({"schema":"vkr-sync-v1","installation_id":"0f8fad5b-d9cb-469f-a165-70867728950e",)"
              R"("events":[{"x":1},{"y":"2"}]})");
    EXPECT_EQ(sync_events_body("i", std::span<const BatchRow>(rows).first(1)),
              R"({"schema":"vkr-sync-v1","installation_id":"i","events":[{"x":1}]})");
}

TEST(SyncOutbox, TheExportListsTheOldest2000AndTheClearingEmptiesEveryScope) {
    SyncSandbox sandbox;
    EXPECT_EQ(json::compact_json_text(list_sync_outbox().value()), "[]");
    EXPECT_EQ(clear_sync_outbox().value(), 0);

    // Row i gets seq i, and i%3 picks its scope: 1 gives OUTCOME, 2 gives PERF, 3 gives DIAG. The
    // body's members are written out of byte order on purpose of the comparison below, where the
    // writer puts them in ascending order.
    sandbox.exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2500) "
        "INSERT INTO os_outbox(event_id,scope,body,bytes,created_at) "
        "SELECT 'e'||i, CASE i%3 WHEN 0 THEN 'DIAG' WHEN 1 THEN 'OUTCOME' ELSE 'PERF' END, "
        "'{\"type\":\"CASE\",\"payload\":{\"gz_b64\":\"x\"},\"event_id\":\"e'||i||'\"}', 10, i FROM n");
    sandbox.exec("UPDATE os_outbox SET body='not json', attempts=3 WHERE event_id='e2'");
    const json::Value listed = list_sync_outbox().value();
    ASSERT_EQ(listed.as_array().size(), 2'000u);
    EXPECT_EQ(json::compact_json_text(listed.as_array()[0]),
              R"({"attempts":0,"bytes":10,"created_at":1,"event":{"event_id":"e1","payload":{"gz_b64":"x"},)"
              R"("type":"CASE"},"scope":"OUTCOME","seq":1})");
    EXPECT_EQ(json::compact_json_text(listed.as_array()[1]),
              R"({"attempts":3,"bytes":10,"created_at":2,"event":null,"scope":"PERF","seq":2})");
    // Index 1999 holding seq 2000 shows that the 500 newest rows are the ones left out.
    EXPECT_EQ(*listed.as_array()[1999].get("seq"), json::Value(2000));

    sandbox.consent(R"(["DIAG"])");
    // All 2,500 rows go, although only DIAG is consented and the export stops at 2,000: neither
    // the consent nor the list limit bounds the clearing.
    EXPECT_EQ(clear_sync_outbox().value(), 2'500);
    const json::Value status = sync_status_report(true).value();
    EXPECT_EQ(*status.get("pending"), json::Value(0));
    EXPECT_EQ(json::compact_json_text(*status.get("scopes")), R"(["DIAG"])") << "consent stays";
}

}  // namespace
}  // namespace vkr::online_sync
