#pragma once
// The case journal: one row per repair case seen on this machine, kept in the sync store
// and never sent. The case card records a case, marks it once its event is queued and
// records outcomes; the settings panel lists the recent cases. Rows are merged (SQLite's
// json_patch), not appended, and the oldest go once there are more than 200 or they are
// 60 days old.
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::online_sync {

inline constexpr std::size_t kJournalDataMaxBytes = 8'192;
inline constexpr std::size_t kJournalOutcomeMaxBytes = 4'096;
inline constexpr std::int64_t kJournalRevisionLimit = 99;  // one more outcome allowed above it: 100 at most
inline constexpr std::int64_t kJournalRowsKept = 200;
inline constexpr std::int64_t kJournalRetentionSeconds = 5'184'000;  // 60 days
inline constexpr std::size_t kDorerKeyMaxBytes = 40;

// journal_put: `data` is the command's whole data object, whose `data` member is the case
// document. Answers {"seen_before": bool}, or the duplicate reply naming an older case with
// the same panic key, or with the key `data` may hold as `former_dorer_key` (the key a case
// of the same report was recorded under before; it is not stored).
Result<json::Value> upsert_sync_journal(std::string_view case_id, const json::Value& data, std::int64_t now);

// journal_outcome: merges the `outcome` member of `data` into the case. Answers {"revision": n}.
Result<json::Value> record_sync_outcome(std::string_view case_id, const json::Value& data, std::int64_t now);

// journal_text_sent: {"ok": true}, also for a case without a row.
Result<json::Value> mark_journal_text_sent(std::string_view case_id);

// journal_list: the 200 most recently updated rows, newest first.
Result<json::Value> list_sync_journal();

// Deletes rows older than 60 days before `now`, then all but the 200 latest.
Status sync_retention_purge(store::Connection& db, std::int64_t now);

}  // namespace vkr::online_sync
