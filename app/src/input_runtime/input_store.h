#pragma once
// The input store: what a technician started a diagnosis from, kept as immutable bundles
// in "dorer-inputs-v1.sqlite" in the data directory. A bundle's id is the SHA-256 of its
// draft's canonical JSON text, and its `payload_sha256` covers the rest of the stored
// object, so every read proves the row is the one that was written. The same file holds
// the session links and the correction chains; all three tables are append-only.
//
// Each operation opens its own connection and closes it before it returns; callers hold the
// data gate around all of it, so store work of two commands never overlaps. The write-ahead
// journal and the busy time-out govern anything else that has the file open.
//
// Codes: "INPUT_STORAGE_ERROR" (open, schema, insert, a stored payload that is not JSON),
// "INPUT_BUNDLE_NOT_FOUND", "INPUT_BUNDLE_HASH_MISMATCH", "DATABASE_PATH_UNAVAILABLE",
// and the draft rules' codes (draft_rules.h).
#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "input_runtime/records.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"
#include "store/connection.h"

namespace vkr::input {

inline constexpr std::string_view kInputStoreFile = "dorer-inputs-v1.sqlite";
inline constexpr std::chrono::milliseconds kInputStoreBusyTimeout{5000};

// Run on every opening; creating what exists already changes nothing.
inline constexpr std::string_view kInputStoreSchema =
    "PRAGMA journal_mode=WAL;"
    "CREATE TABLE IF NOT EXISTS input_bundles(id TEXT PRIMARY KEY,payload TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS input_links(session_id TEXT PRIMARY KEY,bundle_id TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS input_corrections(seq INTEGER PRIMARY KEY,session_id TEXT NOT NULL,payload TEXT NOT NULL);"
    "CREATE TRIGGER IF NOT EXISTS input_no_update BEFORE UPDATE ON input_bundles BEGIN SELECT RAISE(ABORT,'append_only');END;"
    "CREATE TRIGGER IF NOT EXISTS input_no_delete BEFORE DELETE ON input_bundles BEGIN SELECT RAISE(ABORT,'append_only');END;"
    "CREATE TRIGGER IF NOT EXISTS input_links_no_update BEFORE UPDATE ON input_links BEGIN SELECT RAISE(ABORT,'append_only');END;"
    "CREATE TRIGGER IF NOT EXISTS input_links_no_delete BEFORE DELETE ON input_links BEGIN SELECT RAISE(ABORT,'append_only');END;"
    "CREATE TRIGGER IF NOT EXISTS correction_no_update BEFORE UPDATE ON input_corrections BEGIN SELECT RAISE(ABORT,'append_only');END;"
    "CREATE TRIGGER IF NOT EXISTS correction_no_delete BEFORE DELETE ON input_corrections BEGIN SELECT RAISE(ABORT,'append_only');END;";

// The store file in the data directory, resolved anew for every operation.
Result<std::filesystem::path> input_store_path();

// Opened for reading and writing (created when missing), with the schema in place.
// `busy_timeout` is the store's own except in tests that must not wait five seconds.
Result<store::Connection> open_input_store(const std::filesystem::path& path,
                                           std::chrono::milliseconds busy_timeout = kInputStoreBusyTimeout);

// Checks the draft, builds its bundle and stores it once: saving the same draft again
// answers the same bundle and leaves the first row as it was. Nothing is written unless
// every check passes. `packs` serves the classification of screenshot texts.
Result<json::Value> write_input_bundle(const std::filesystem::path& path, Draft draft,
                                       const recognition_db::PackSource& packs,
                                       std::chrono::milliseconds busy_timeout = kInputStoreBusyTimeout);

// The stored bundle exactly as parsed from its row, after its three digest checks.
Result<json::Value> read_input_bundle(const std::filesystem::path& path, std::string_view id,
                                      std::chrono::milliseconds busy_timeout = kInputStoreBusyTimeout);

}  // namespace vkr::input
