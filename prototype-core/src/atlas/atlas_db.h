#pragma once
// The atlas database "dorer-atlas.sqlite": its identity and schema, the generic row readers,
// the fixed queries that both atlas layers use, and a few record functions. Every table is
// append-only (triggers refuse UPDATE and DELETE with "append_only"); the current state of
// a reviewed entity, a guided session or a technician entity is its newest row.
//
// Every storage failure reaches callers as "DATABASE_ERROR"; SQLite's own text stays in the
// error's detail, for logs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"
#include "store/fixed_name.h"

namespace vkr::atlas {

inline constexpr std::string_view kAtlasFileName = "dorer-atlas.sqlite";
inline constexpr std::int64_t kAtlasApplicationId = 1447776819;
inline constexpr std::int64_t kAtlasUserVersion = 2;

// Any failure of the store, as the atlas answers it.
template <typename T>
Result<T> as_database_error(Result<T> result) {
    if (result) return result;
    return fail("DATABASE_ERROR", result.error().code + ": " + result.error().detail);
}

// Opens (creating when missing) the file at `path` and validates it with open_atlas_db.
// "DATABASE_ERROR" when it cannot be opened (a NUL in the path too).
Result<store::Connection> open_atlas_db_file(const std::filesystem::path& path);
// Checks the file's identity and brings the schema up to date; a refused file is left as it
// was: "FOREIGN_DATABASE_REJECTED" (another application's, or an unmarked file that already
// holds tables), "NEWER_DATABASE_SCHEMA" (user version 3 or more), "DATABASE_ERROR".
Result<store::Connection> open_atlas_db(store::Connection connection);

// The creation batch, byte for byte as SQLite keeps it, and one table's trigger batch.
std::string_view atlas_creation_batch();
std::string atlas_trigger_batch(store::FixedName table);

// The ten tables in creation order.
inline constexpr store::FixedName kAtlasTables[] = {
    "artifacts", "artifact_aliases", "sources",      "boards",       "assets",
    "points",    "source_reviews",   "point_reviews", "measurements", "guided_events",
};

// Generic readers. Table and key column are the program's own fixed names; the id is bound.
// The record of one row by its key ("artifacts": `analysis` by `sha256`, else `data` by
// `id`): "NOT_FOUND", "DATABASE_ERROR" (also for text that is not one JSON value).
Result<json::Value> select_row_where(store::Connection& db, store::FixedName table, std::string_view id);
// Every record of a table in rowid order, all or nothing.
Result<std::vector<json::Value>> select_all_rows(store::Connection& db, store::FixedName table);
// The same rows for a reply that passes them on unread (see collect_atlas_rows_as_written).
Result<std::vector<json::Value>> select_all_rows_as_written(store::Connection& db, store::FixedName table);
// The record of the newest row (by `seq`) whose key column holds `id`; none is no failure.
Result<std::optional<json::Value>> select_latest_review_data(store::Connection& db, store::FixedName table,
                                                             store::FixedName key_column, std::string_view id);

// Fixed queries; a storage failure is "DATABASE_ERROR".
Result<std::optional<std::string>> query_asset_bytes(store::Connection& db, std::string_view asset_id);
// The photo's byte count without loading it; no row is a failure too.
Result<std::int64_t> query_asset_length(store::Connection& db, std::string_view asset_id);
Result<std::int64_t> count_assets_with_sha256(store::Connection& db, std::string_view sha256);
// The newest technician record of an entity, as text or parsed ("NOT_FOUND" when none).
Result<std::optional<std::string>> latest_manual_event_text(store::Connection& db, std::string_view entity);
Result<json::Value> latest_manual_event(store::Connection& db, std::string_view entity);
Result<std::optional<std::string>> query_latest_manual_import(store::Connection& db, std::string_view asset_id);
// Stored `case_ref`, `pack_id` and `version` texts are compared trimmed: rows keep the text
// as the technician sent it, blanks included, while lookups use the trimmed request text.
Result<std::optional<std::string>> query_annotation_entity(store::Connection& db, std::string_view case_ref,
                                                           std::string_view asset_id);
Result<std::int64_t> count_pack_versions(store::Connection& db, std::string_view pack_id, std::string_view version);

// Appends one guided-session event and answers a copy of it.
Result<json::Value> insert_guided_event(store::Connection& db, std::string_view session_id, const json::Value& event);

// Record functions for the technician layer.
// The board a live marker lies on, from the marker's newest record: "INVALID_MARKER"
// (deleted, or not written by a "manual_marker_" action), "NOT_FOUND", "DATABASE_ERROR".
Result<json::Value> marker_event_board(store::Connection& db, const json::Value& event);
inline constexpr auto& live_marker_board = marker_event_board;
// The sum of the lengths of the `points` arrays of annotation objects.
std::size_t total_annotation_points(const json::Array& objects);
inline constexpr auto& count_annotation_points = total_annotation_points;
// True unless the record's `model` is a text equal byte for byte to `model`.
bool model_differs(const json::Value& record, std::string_view model);
inline constexpr auto& board_model_differs = model_differs;

}  // namespace vkr::atlas
