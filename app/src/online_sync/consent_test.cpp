/*
 * Exercises the address rule, the consent update, the reading of damaged consents, the status
 * report and the installation id. The store tests each work in their own `SyncSandbox`, set raw
 * state or queue rows in it, call the code and compare the stored text or the report. Several
 * steps build on the state the step before left behind, so their order within a test matters.
 */
#include "online_sync/consent.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "online_sync/sync_test_support.h"
#include "text/utf8.h"

namespace vkr::online_sync {
namespace {

using test_support::SyncSandbox;

// Each case goes through `configured_sync_base_url`, so trimming, validation and the removal of
// trailing slashes are tested together. The white space covers more than ASCII: the bytes E3 80 80
// are U+3000, trimmed at the edge, and C2 A0 is U+00A0, refused inside the path. The last two
// cases stand on either side of the length limit: 8 + 188 + 4 = 200 bytes pass, 201 do not.
TEST(SyncBaseAddress, OnlyAPlainHttpsHostWithADotIsConfigured) {
    struct Case {
        std::string compiled;
        std::optional<std::string> configured;
    } cases[] = {
        {"https://sync.example.com", "https://sync.example.com"},
        {"  https://sync.example.com//  ", "https://sync.example.com"},
        {"\xE3\x80\x80https://sync.example.com/api/\t", "https://sync.example.com/api"},
        {"https://sync.example.com/v2", "https://sync.example.com/v2"},
        {"https://a.b", "https://a.b"},
        {"", std::nullopt},
        {"https://", std::nullopt},
        {"https://localhost", std::nullopt},
        {"https://sync.example.com:8443", std::nullopt},
        {"https://sync.example.com/admin", std::nullopt},
        {"https://sync.example.com/x/administer", std::nullopt},
        {"https://sync.example.com/?x=1", std::nullopt},
        {"https://sync.example.com/#top", std::nullopt},
        {"https://user@sync.example.com", std::nullopt},
        {"https://sync.example.com/a b", std::nullopt},
        {"https://sync.example.com/a\xC2\xA0" "b", std::nullopt},
        {"http://sync.example.com", std::nullopt},
        {"HTTPS://sync.example.com", std::nullopt},
        {"https://sync_example.com", std::nullopt},
        {"https://[::1].x", std::nullopt},
        {"https://" + std::string(188, 'a') + ".com", "https://" + std::string(188, 'a') + ".com"},  // 200 bytes
        {"https://" + std::string(189, 'a') + ".com", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(configured_sync_base_url(c.compiled), c.configured) << c.compiled;
}

TEST(SyncBaseAddress, TheShippedBuildHasNone) {
    EXPECT_EQ(compiled_sync_base_url(), "");
    EXPECT_EQ(shipped_sync_settings().base_url, std::nullopt);
}

// What one update answered, together with the consent and the mark found in the store right after
// it.
struct ConsentRun {
    Result<std::int64_t> purged;
    std::string consent;
    std::optional<std::string> dirty;
};

ConsentRun update(const SyncSandbox& sandbox, std::vector<std::string> scopes, std::int64_t now) {
    auto db = sandbox.db();
    // The update runs while `run` is being initialized, so the two reads below see its effect.
    // They happen after a refused update too, which is how the test shows that nothing was
    // changed.
    ConsentRun run{set_sync_consent(db, scopes, now), "", std::nullopt};
    // "<absent>" keeps a missing record apart from one stored as an empty text.
    run.consent = read_sync_state(db, "consent").value().value_or("<absent>");
    run.dirty = read_sync_state(db, "consent_dirty").value();
    return run;
}

TEST(SyncConsent, TheUpdateStoresTheListMarksChangesAndPurgesWithdrawnScopes) {
    SyncSandbox sandbox;
    // The repeated OUTCOME is dropped and the given order kept. The mark is set because the fresh
    // store held no consent, which reads as an empty list.
    auto first = update(sandbox, {"OUTCOME", "DIAG", "OUTCOME"}, 100);
    EXPECT_EQ(first.purged.value(), 0);
    EXPECT_EQ(first.consent, R"({"at":100,"scopes":["OUTCOME","DIAG"],"version":"2026-12-01"})");
    EXPECT_EQ(first.dirty, "1");

    // The same list again: a new `at`, nothing deleted, the mark left as it was.
    sandbox.set_state("consent_dirty", "0");
    // The "0" set beforehand is a value the update never writes, so finding it again proves that
    // the mark was not touched.
    auto again = update(sandbox, {"OUTCOME", "DIAG"}, 200);
    EXPECT_EQ(again.consent, R"({"at":200,"scopes":["OUTCOME","DIAG"],"version":"2026-12-01"})");
    EXPECT_EQ(again.dirty, "0");

    // The order counts.
    auto reordered = update(sandbox, {"DIAG", "OUTCOME"}, 300);
    EXPECT_EQ(reordered.dirty, "1");

    // Withdrawing PERF deletes its queued events only.
    update(sandbox, {"DIAG", "OUTCOME", "PERF"}, 400);
    // Three events for PERF and one for each other scope, so the answer 3 can only come from the
    // PERF rows.
    for (const char* id : {"p1", "p2", "p3"}) sandbox.queue(id, "PERF");
    sandbox.queue("d1", "DIAG");
    sandbox.queue("o1", "OUTCOME");
    auto withdrawn = update(sandbox, {"DIAG", "OUTCOME"}, 500);
    EXPECT_EQ(withdrawn.purged.value(), 3);
    EXPECT_EQ(sandbox.queued_ids(), (std::vector<std::string>{"d1", "o1"}));

    // An unknown name (any case) changes nothing at all.
    for (std::vector<std::string> bad : {std::vector<std::string>{"diag"}, {"DIAG", ""}, {"DIAG", "ALL"}}) {
        sandbox.set_state("consent_dirty", "0");
        // In two of the lists a valid name comes before the bad one, which shows that a list is
        // refused whole and not applied up to the error.
        auto refused = update(sandbox, bad, 600);
        EXPECT_EQ(refused.purged.error().code, "SYNC_SCOPE");
        // The record still carries the time 500 of the last good update, not 600.
        EXPECT_EQ(refused.consent, withdrawn.consent);
        EXPECT_EQ(refused.dirty, "0");
    }
    EXPECT_EQ(sandbox.queued_ids().size(), 2u);
}

TEST(SyncConsent, ADamagedOrForeignVersionConsentIsNoConsent) {
    SyncSandbox sandbox;
    // In order: another version, no version, scopes that are no list, a version that is a number,
    // broken JSON, JSON that is no object, and an empty text.
    const char* damaged[] = {
        R"({"at":1,"scopes":["DIAG"],"version":"2025-01-01"})",
        R"({"at":1,"scopes":["DIAG"]})",
        R"({"at":1,"scopes":"DIAG","version":"2026-12-01"})",
        R"({"at":1,"scopes":["DIAG"],"version":20261201})",
        "not json",
        "[]",
        "",
    };
    for (const char* stored : damaged) {
        sandbox.set_state("consent", stored);
        auto db = sandbox.db();
        EXPECT_TRUE(read_consented_scopes(db).value().empty()) << stored;
        // The report has to agree with the reader and still succeed, since a damaged consent is no
        // error.
        EXPECT_EQ(json::compact_json_text(*sync_status_report(true)->get("scopes")), "[]") << stored;
    }
    // Other items are dropped, the rest kept in stored order.
    sandbox.set_state("consent", R"({"scopes":["PERF",1,"diag","DIAG",null,"PERF"],"version":"2026-12-01"})");
    auto db = sandbox.db();
    // The reader keeps the second PERF; only an update removes duplicates.
    EXPECT_EQ(read_consented_scopes(db).value(), (std::vector<std::string>{"PERF", "DIAG", "PERF"}));

    // A consent of another version is re-confirmed as a change, even for the same names.
    sandbox.set_state("consent", R"({"at":1,"scopes":["DIAG"],"version":"2025-01-01"})");
    sandbox.set_state("consent_dirty", "0");
    // The old record reads as an empty list, so DIAG counts as new and the mark goes from "0" to
    // "1".
    EXPECT_EQ(update(sandbox, {"DIAG"}, 10).dirty, "1");
}

TEST(SyncStatus, AFreshStoreAndTheQueueWarning) {
    SyncSandbox sandbox;
    // Compares the whole compact text, so an added, missing or renamed member fails the test as
    // well as a wrong value.
    EXPECT_EQ(json::compact_json_text(sync_status_report(false).value()),
              R"({"configured":false,"consent_version":"2026-12-01","enabled":true,"fails":0,"last_error":null,)"
              R"("last_ok":0,"last_reject":null,"next_at":0,"pending":0,)"
              R"("pending_by_scope":{"DIAG":0,"OUTCOME":0,"PERF":0},"pending_bytes":0,"queue_max":52428800,"queue_warn":false,)"
              R"("rejected_total":0,"scopes":[],"sent_total":0})");

    sandbox.consent(R"(["PERF","DIAG"])");
    sandbox.queue("a", "DIAG");
    sandbox.queue("b", "PERF");
    // 41,943,038 + 1 = 41,943,039 bytes in total, one below the warning threshold. Raising the
    // second event to 2 bytes further down reaches it exactly.
    sandbox.exec("UPDATE os_outbox SET bytes=41943038 WHERE event_id='a'");
    sandbox.exec("UPDATE os_outbox SET bytes=1 WHERE event_id='b'");
    sandbox.set_state("not_before", "100");
    sandbox.set_state("server_not_before", "500");
    // An empty error text has to come out as "", where the fresh store above gave null.
    sandbox.set_state("last_error", "");
    sandbox.set_state("last_reject", "REJECTED");
    // A counter that is no number is reported as 0 and does not make the report fail.
    sandbox.set_state("fails", "x");
    json::Value status = sync_status_report(true).value();
    EXPECT_EQ(json::compact_json_text(status),
              R"({"configured":true,"consent_version":"2026-12-01","enabled":true,"fails":0,"last_error":"",)"
              R"("last_ok":0,"last_reject":"REJECTED","next_at":500,"pending":2,)"
              R"("pending_by_scope":{"DIAG":1,"OUTCOME":0,"PERF":1},"pending_bytes":41943039,"queue_max":52428800,"queue_warn":false,)"
              R"("rejected_total":0,"scopes":["PERF","DIAG"],"sent_total":0})");
    sandbox.exec("UPDATE os_outbox SET bytes=2 WHERE event_id='b'");
    EXPECT_EQ(*sync_status_report(true)->get("queue_warn"), json::Value(true));
    // next_at compares as signed numbers.
    sandbox.set_state("server_not_before", "-5");
    // Compared as text, "-9" would be the greater of the two; as numbers it is -5.
    sandbox.set_state("not_before", "-9");
    EXPECT_EQ(*sync_status_report(true)->get("next_at"), json::Value(-5));
}

TEST(SyncInstallationId, AVersion4UuidOrTheRandomSourcesFailure) {
    for (int i = 0; i < 20; ++i) {
        // Repeated because the digits are random: a wrong variant digit could pass a single round
        // by chance.
        const std::string id = new_installation_id(text::fill_from_system_random).value();
        ASSERT_EQ(id.size(), 36u);
        // In the 36-character form, index 14 holds the version digit and index 19 the variant,
        // which is one of 8, 9, a or b.
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
        EXPECT_TRUE(text::is_uuid_text(id));
        EXPECT_EQ(id, text::ascii_lower(id));
    }
    EXPECT_EQ(new_installation_id(test_support::failing_random).error().code, "SYNC_RANDOM");
}

}  // namespace
}  // namespace vkr::online_sync
