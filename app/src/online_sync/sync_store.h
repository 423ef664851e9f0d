#pragma once
// The sync store "online-sync-v1.sqlite": its tables, how every piece of sync work gets at
// it, and its small key/value table `os_state`.
//
// Every access is short: take the data gate, resolve the data directory, open the store,
// run the table batch, do a few statements, close, let go of the gate. Nothing is cached
// between accesses, and no access is ever held across an HTTP request or a wait. The store
// carries no application id or user version and is opened as it is found.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "data_path/data_path.h"
#include "shell/guards.h"
#include "store/connection.h"

namespace vkr::online_sync {

inline constexpr std::string_view kSyncStoreFile = "online-sync-v1.sqlite";
inline constexpr std::string_view kSyncStorage = "SYNC_STORAGE";

// Run on every open, so a table that went missing comes back at the next access.
inline constexpr std::string_view kSyncSchema =
    "CREATE TABLE IF NOT EXISTS os_state(k TEXT PRIMARY KEY,v TEXT NOT NULL);\n"
    "         CREATE TABLE IF NOT EXISTS os_outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT,event_id TEXT NOT NULL "
    "UNIQUE,scope TEXT NOT NULL,case_id TEXT,body TEXT NOT NULL,bytes INTEGER NOT NULL,created_at INTEGER NOT "
    "NULL,attempts INTEGER NOT NULL DEFAULT 0);\n"
    "         CREATE TABLE IF NOT EXISTS os_journal(case_id TEXT PRIMARY KEY,created_at INTEGER NOT NULL,updated_at "
    "INTEGER NOT NULL,revision INTEGER NOT NULL DEFAULT 0,data TEXT NOT NULL);";

// The keys of os_state; no others are ever written.
namespace state_key {
inline constexpr std::string_view kConsent = "consent";
inline constexpr std::string_view kConsentDirty = "consent_dirty";
inline constexpr std::string_view kNotBefore = "not_before";
inline constexpr std::string_view kServerNotBefore = "server_not_before";
inline constexpr std::string_view kFails = "fails";
inline constexpr std::string_view kLastError = "last_error";
inline constexpr std::string_view kLastOk = "last_ok";
inline constexpr std::string_view kSentTotal = "sent_total";
inline constexpr std::string_view kRejectedTotal = "rejected_total";
inline constexpr std::string_view kLastReject = "last_reject";
}  // namespace state_key

// Opens the store in `data_dir` (created when missing) and runs the table batch with a busy
// time-out of 5 seconds. Every failure is "SYNC_STORAGE".
Result<store::Connection> open_sync_store(const std::filesystem::path& data_dir);

// One store access: the data gate, the data directory, the open store for `work`, then the
// store closed and the gate let go of, whatever `work` answered. The gate's and the data
// directory's codes pass through unchanged.
template <typename Work>
auto with_sync_store(Work&& work) -> decltype(work(std::declval<store::Connection&>())) {
    return shell::with_data_gate([&]() -> decltype(work(std::declval<store::Connection&>())) {
        const std::filesystem::path data_dir = VKR_TRY(resolve_data_dir());
        store::Connection db = VKR_TRY(open_sync_store(data_dir));
        return work(db);
    });
}

// Any failure of `result` as "SYNC_STORAGE" (the SQLite message stays in the detail only).
template <typename T>
Result<T> as_storage_failure(Result<T> result) {
    if (!result) return fail(std::string(kSyncStorage), result.error().code + " " + result.error().detail);
    return result;
}
Status as_storage_failure(Status status);

Result<std::optional<std::string>> read_sync_state(store::Connection& db, std::string_view key);
Status write_sync_state(store::Connection& db, std::string_view key, std::string_view value);
Status write_sync_state_int(store::Connection& db, std::string_view key, std::int64_t value);
// An absent key and every text that is not a plain signed 64-bit decimal read as 0.
Result<std::int64_t> read_sync_state_int(store::Connection& db, std::string_view key);

// One optional sign and one or more decimal digits that fit in 64 bits; anything else is 0.
std::int64_t parse_sync_int(std::string_view text);

// The pause a 429 or 503 answer asks for: its `retry_after_s` when that is a non-negative
// whole number written without point or exponent, raised to 30 and capped at 86,400; else
// 3,600 seconds.
std::int64_t server_retry_delay(std::string_view answer_text);

// Single-key actions of the pass, each in its own store access.
Status set_server_not_before(std::int64_t now, std::int64_t delay_seconds);
Status clear_consent_dirty();
Status set_consent_dirty();

// The data directory's "access" folder joined with "sync-credential.dpapi"; the folder is
// created first. Any failure is "SYNC_CREDENTIAL".
Result<std::filesystem::path> sync_credential_path();

}  // namespace vkr::online_sync
