/*
 * Keeps one os_journal row per case, whose JSON document later calls merge into instead of
 * replacing. A put first looks for the same report under another case and, on a hit, answers with
 * that case and writes nothing; otherwise it writes its row and then purges. An outcome and the
 * text-sent mark apply to a row put there earlier, though only the outcome reports that it is
 * absent. Input is checked before the first statement, and its refusals stay outside
 * as_storage_failure, which wraps the database steps.
 */
#include "online_sync/case_journal.h"

#include <optional>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "online_sync/identifier_scan.h"
#include "online_sync/sync_store.h"
#include "text/uuid.h"

namespace vkr::online_sync {
namespace {

// The probes read one key of every other row's document. A document that is not JSON (the
// store was altered) would make json_extract fail the statement, and with it every later
// journal_put of any case; such a row simply does not match.
// ?3 is the key the report's case was recorded under before the page knew reports by what
// identifies them (NULL when the page has none, and then it matches nothing).
constexpr std::string_view kDuplicateProbe =
    "SELECT case_id, data FROM os_journal WHERE case_id<>?1 AND CASE WHEN json_valid(data) THEN "
    "json_extract(data,'$.dorer_key') END IN (?2,?3) ORDER BY created_at LIMIT 1";
// Asks whether another case with the same `sig_key` has had its text sent. The 1 is the value
// mark_journal_text_sent sets.
constexpr std::string_view kSeenBeforeProbe =
    "SELECT EXISTS(SELECT 1 FROM os_journal WHERE case_id<>?1 AND CASE WHEN json_valid(data) THEN "
    "json_extract(data,'$.sig_key') END=?2 AND CASE WHEN json_valid(data) THEN "
    "json_extract(data,'$.text_sent') END=1)";

// Answers a copy, with null for a missing key; checked_document_text then refuses that null
// because it is not an object.
json::Value member_or_null(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member != nullptr ? *member : json::Value();
}

// A missing member or one that is not a boolean counts as false.
bool bool_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member != nullptr && member->get_bool().value_or(false);
}

// The text of a document or outcome the journal takes: an object, within `limit` bytes as
// compact JSON, with no identifier in it.
Result<std::string> checked_document_text(const json::Value& document, std::size_t limit) {
    // The size is measured on the compact text in bytes, not characters, and tested before the
    // scan, so an oversized document is never scanned. What is scanned is the very text handed
    // back, which upsert_sync_journal stores.
    if (!document.is_object()) return fail("SYNC_INPUT");
    std::string text = json::compact_json_text(document);
    if (text.size() > limit) return fail("SYNC_INPUT");
    if (const auto found = scan_sync_identifiers(text)) return fail("IDENTIFIER_" + std::string(*found));
    return text;
}

// A panic key the probe takes: a text of 1 to 40 bytes.
std::optional<std::string_view> panic_key(const json::Value& object, std::string_view member) {
    // An unusable key is no error: it answers empty, and the report is treated as having no such
    // key.
    const json::Value* key = object.get(member);
    if (key == nullptr || !key->is_string()) return std::nullopt;
    const std::string_view text = key->as_string();
    if (text.empty() || text.size() > kDorerKeyMaxBytes) return std::nullopt;
    return text;
}

Result<std::optional<json::Value>> duplicate_reply(store::Connection& db, std::string_view case_id,
                                                   std::string_view dorer_key,
                                                   std::optional<std::string_view> former_key) {
    store::Statement probe = VKR_TRY(db.prepare(kDuplicateProbe));
    VKR_TRY(probe.bind_all(case_id, dorer_key));
    // SQLite reads a parameter that was never bound as NULL, so without a former key ?3 can simply
    // be left alone.
    if (former_key) VKR_TRY(probe.bind_text(3, *former_key));
    // No row means no duplicate, which is an empty optional and not a failure. With several
    // matches the probe answers the oldest case.
    if (!VKR_TRY(probe.step())) return std::optional<json::Value>();
    std::string existing_case_id = VKR_TRY(probe.column_text(0));
    // A stored document that does not parse counts as an empty one.
    const json::Value document =
        json::json_value_from_str(VKR_TRY(probe.column_text_view(1))).value_or(json::Value::empty_object());
    return std::optional<json::Value>(json::Object{
        {"seen_before", true},
        {"existing_case_id", std::move(existing_case_id)},
        {"pre_consent", bool_member(document, "pre_consent")},
        {"case_queued", bool_member(document, "case_queued")},
        {"outcome", member_or_null(document, "outcome")},
    });
}

// A missing or empty `sig_key` is answered false without a query; otherwise cases with empty keys
// would match one another.
Result<bool> seen_before(store::Connection& db, std::string_view case_id, const json::Value& document) {
    const json::Value* sig_key = document.get("sig_key");
    if (sig_key == nullptr || !sig_key->is_string() || sig_key->as_string().empty()) return false;
    store::Statement probe = VKR_TRY(db.prepare(kSeenBeforeProbe));
    VKR_TRY(probe.bind_all(case_id, sig_key->as_string()));
    // SELECT EXISTS yields exactly one row, 0 or 1, so the step needs no test for a missing row.
    VKR_TRY(probe.step());
    return VKR_TRY(probe.column_int64(0)) == 1;
}

}  // namespace

// Age goes first, then number. A row updated exactly kJournalRetentionSeconds ago stays, since the
// comparison is strict; of the rest, the kJournalRowsKept most recently updated remain. Both rules
// go by updated_at, so an old case that is still being written to is kept.
Status sync_retention_purge(store::Connection& db, std::int64_t now) {
    return as_storage_failure([&]() -> Status {
        store::Statement old_rows = VKR_TRY(db.prepare("DELETE FROM os_journal WHERE updated_at<?1"));
        VKR_TRY(old_rows.bind_int64(1, now - kJournalRetentionSeconds));
        VKR_TRY(old_rows.run());
        store::Statement surplus = VKR_TRY(db.prepare(
            "DELETE FROM os_journal WHERE case_id NOT IN (SELECT case_id FROM os_journal ORDER BY updated_at DESC "
            "LIMIT ?1)"));
        VKR_TRY(surplus.bind_int64(1, kJournalRowsKept));
        return surplus.run();
    }());
}

Result<json::Value> upsert_sync_journal(std::string_view case_id, const json::Value& data, std::int64_t now) {
    return with_sync_store([&](store::Connection& db) -> Result<json::Value> {
        // `data` is the envelope: the document sits under its "data" member, and the former key
        // lies beside it and is not stored.
        const json::Value document = member_or_null(data, "data");
        if (!text::is_uuid_text(case_id)) return fail("BAD_CASE_ID");
        const std::string text = VKR_TRY(checked_document_text(document, kJournalDataMaxBytes));

        // Without a usable `dorer_key` the whole probe is skipped, even if a former key was given.
        if (const std::optional<std::string_view> dorer_key = panic_key(document, "dorer_key")) {
            // The same report under another case: the card adopts the older case, and
            // nothing is written. Cases kept from before carry the key of the report's panic
            // text as it was read, which the page hands beside the document.
            auto duplicate = VKR_TRY(
                as_storage_failure(duplicate_reply(db, case_id, *dorer_key, panic_key(data, "former_dorer_key"))));
            if (duplicate) return std::move(*duplicate);
        }
        // Asked before the purge below, which may delete the very row that makes the answer true.
        const bool seen = VKR_TRY(as_storage_failure(seen_before(db, case_id, document)));

        // On a second put the stored document is merged, not replaced: {"a":1,"outcome":{}} with
        // {"a":2} becomes {"a":2,"outcome":{}}. A null in the new document removes its key.
        // created_at and revision keep their stored values, while updated_at moves to `now`, which
        // also postpones the purge.
        VKR_TRY(as_storage_failure([&]() -> Status {
            store::Statement write = VKR_TRY(db.prepare(
                "INSERT INTO os_journal(case_id,created_at,updated_at,revision,data) VALUES(?1,?2,?2,0,?3) "
                "ON CONFLICT(case_id) DO UPDATE SET data=json_patch(os_journal.data,excluded.data),"
                "updated_at=excluded.updated_at"));
            VKR_TRY(write.bind_all(case_id, now, text));
            return write.run();
        }()));
        // No transaction spans the write and the purge: a purge that fails leaves the write.
        VKR_TRY(sync_retention_purge(db, now));
        return json::Value(json::Object{{"seen_before", seen}});
    });
}

Result<json::Value> record_sync_outcome(std::string_view case_id, const json::Value& data, std::int64_t now) {
    return with_sync_store([&](store::Connection& db) -> Result<json::Value> {
        const json::Value outcome = member_or_null(data, "outcome");
        if (!text::is_uuid_text(case_id)) return fail("SYNC_INPUT");
        (void)VKR_TRY(checked_document_text(outcome, kJournalOutcomeMaxBytes));
        const std::optional<std::int64_t> revision =
            VKR_TRY(as_storage_failure([&]() -> Result<std::optional<std::int64_t>> {
                store::Statement read = VKR_TRY(db.prepare("SELECT revision FROM os_journal WHERE case_id=?1"));
                VKR_TRY(read.bind_text(1, case_id));
                if (!VKR_TRY(read.step())) return std::optional<std::int64_t>();
                return std::optional<std::int64_t>(VKR_TRY(read.column_int64(0)));
            }()));
        // An outcome never creates a row: the case has to be put first.
        if (!revision) return fail("JOURNAL_NOT_FOUND");
        // The limit is tested against the stored revision before it is raised, so a row exactly at
        // the limit takes one more outcome.
        if (*revision > kJournalRevisionLimit) return fail("OUTCOME_REVISION_LIMIT");
        // json_patch merges nested objects as well: a stored outcome {"x":1} patched with {"y":2}
        // keeps both members, and a null member removes its counterpart. `outcome_at` is
        // overwritten each time.
        const std::string patch =
            json::compact_json_text(json::Value(json::Object{{"outcome", outcome}, {"outcome_at", now}}));
        VKR_TRY(as_storage_failure([&]() -> Status {
            store::Statement update = VKR_TRY(db.prepare(
                "UPDATE os_journal SET revision=revision+1,updated_at=?2,data=json_patch(data,?3) WHERE case_id=?1"));
            VKR_TRY(update.bind_all(case_id, now, patch));
            return update.run();
        }()));
        // Computed from the revision read above, while the statement raises the stored one: a row
        // at 0 is stored and answered as 1. The two agree only if no other write to the row comes
        // between the read and the update.
        return json::Value(json::Object{{"revision", *revision + 1}});
    });
}

// Answers ok even if the case has no row, as the update then changes nothing. updated_at and
// revision are left alone, so the mark neither prolongs the row's life nor counts as an outcome.
// Setting it twice gives the same document.
Result<json::Value> mark_journal_text_sent(std::string_view case_id) {
    return with_sync_store([&](store::Connection& db) -> Result<json::Value> {
        if (!text::is_uuid_text(case_id)) return fail("BAD_CASE_ID");
        VKR_TRY(as_storage_failure([&]() -> Status {
            store::Statement mark =
                VKR_TRY(db.prepare("UPDATE os_journal SET data=json_set(data,'$.text_sent',1) WHERE case_id=?1"));
            VKR_TRY(mark.bind_text(1, case_id));
            return mark.run();
        }()));
        return json::Value(json::Object{{"ok", true}});
    });
}

// Most recently updated first, and no more than the purge would keep, so the list stays bounded
// even after a purge has failed.
Result<json::Value> list_sync_journal() {
    return with_sync_store([](store::Connection& db) -> Result<json::Value> {
        return as_storage_failure([&]() -> Result<json::Value> {
            store::Statement select = VKR_TRY(db.prepare(
                "SELECT case_id,created_at,updated_at,revision,data FROM os_journal ORDER BY updated_at DESC LIMIT ?1"));
            VKR_TRY(select.bind_int64(1, kJournalRowsKept));
            json::Array entries;
            VKR_TRY(select.for_each_row([&](store::Statement& row) -> Status {
                // A document that does not parse does not fail the list: its row is still shown,
                // with null as `data`. An error in reading a column, by contrast, ends the whole
                // call.
                auto document = json::json_value_from_str(VKR_TRY(row.column_text_view(4)));
                std::string case_id = VKR_TRY(row.column_text(0));
                const std::int64_t created_at = VKR_TRY(row.column_int64(1));
                const std::int64_t updated_at = VKR_TRY(row.column_int64(2));
                const std::int64_t revision = VKR_TRY(row.column_int64(3));
                entries.emplace_back(json::Object{
                    {"case_id", std::move(case_id)},
                    {"created_at", created_at},
                    {"updated_at", updated_at},
                    {"revision", revision},
                    {"data", document ? std::move(*document) : json::Value()},
                });
                return ok();
            }));
            return json::Value(std::move(entries));
        }());
    });
}

}  // namespace vkr::online_sync
