#pragma once
// Whole-table reads of the atlas, all or nothing: a caller gets every row, or the first
// failure and no partial list.
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "store/statement.h"

namespace vkr::atlas {

// One stored record's text as JSON; "DATABASE_ERROR" when it is not one JSON value.
Result<json::Value> parse_atlas_record(std::string_view text);

// Column 0 of each row of `rows`, parsed as JSON, in row order; "DATABASE_ERROR" for the
// first row that cannot be read or is not one JSON value.
Result<std::vector<json::Value>> collect_atlas_rows(store::Statement& rows);

// The same rows for a reply that only passes them on: a row already in the canonical
// writer's form is kept as its text (json::Value::written), any other is read as above, so
// the reply's bytes and failures are those of the rows read.
Result<std::vector<json::Value>> collect_atlas_rows_as_written(store::Statement& rows);

// For each point, in order, what `review_snapshot` gives for it; the first failure ends it.
using PointSnapshot = std::function<Result<json::Value>(const json::Value& point)>;
Result<std::vector<json::Value>> collect_atlas_point_reviews(std::span<const json::Value> points,
                                                             const PointSnapshot& review_snapshot);

// Whole, case-sensitive membership.
bool str_slice_contains(std::string_view text, std::span<const std::string_view> list);

}  // namespace vkr::atlas
