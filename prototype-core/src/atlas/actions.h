#pragma once
// The atlas's own actions, one function each, reached through atlas_action. Each checks
// everything before it writes and writes at most one row (the guided measurement two, in
// one savepoint; the batch analysis one transaction).
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::atlas {

inline constexpr std::size_t kImportAssetMaxBytes = 4'194'304;           // 4 MiB
inline constexpr std::size_t kImportAssetOriginalMaxBytes = 67'108'864;  // 64 MiB

using ActionBody = Result<json::Value> (*)(store::Connection& db, const json::Value& data);

Result<json::Value> inventory_action(store::Connection& db, const json::Value& data);
Result<json::Value> get_asset_action(store::Connection& db, const json::Value& data);
Result<json::Value> readiness_action(store::Connection& db, const json::Value& data);
Result<json::Value> import_asset_action(store::Connection& db, const json::Value& data);
Result<json::Value> import_asset_original_action(store::Connection& db, const json::Value& data);

Result<json::Value> create_source_action(store::Connection& db, const json::Value& data);
Result<json::Value> create_board_action(store::Connection& db, const json::Value& data);
Result<json::Value> create_point_action(store::Connection& db, const json::Value& data);

Result<json::Value> review_source_action(store::Connection& db, const json::Value& data);
Result<json::Value> review_point_action(store::Connection& db, const json::Value& data);
Result<json::Value> measure_action(store::Connection& db, const json::Value& data);

// Every name that begins "guided_": "guided_start", or a step of an open session.
Result<json::Value> guided_action(store::Connection& db, std::string_view name, const json::Value& data);

Result<json::Value> analyze_batch_action(store::Connection& db, const json::Value& data);

// Writes one record row: the record's compact text as the last parameter after `keys`.
// Any failure is "DATABASE_ERROR".
Status insert_record_row(store::Connection& db, std::string_view sql, std::initializer_list<std::string_view> keys,
                         const json::Value& record);

// "iPhone", digits, a comma, digits: the exact model identifier, never a marketing name.
bool is_exact_iphone_model(std::string_view model);

// JSON value equality with a missing member taken as null.
bool members_equal(const json::Value& a, std::string_view a_key, const json::Value& b, std::string_view b_key);

}  // namespace vkr::atlas
