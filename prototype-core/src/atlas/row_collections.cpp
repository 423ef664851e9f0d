/*
 * Drains a statement into a vector of JSON values, one for each row, and turns a failed step,
 * column read or parse into DATABASE_ERROR. Both public collectors share one template and differ
 * in whether canonical text may skip the parse. The point review collector applies a callback in
 * the same all-or-nothing way.
 */
#include "atlas/row_collections.h"

#include <algorithm>

#include "json/canonical_text.h"
#include "json/reader.h"

namespace vkr::atlas {

Result<json::Value> parse_atlas_record(std::string_view text) {
    // The reader's own code moves into the detail, so callers see one code for a bad record.
    Result<json::Value> value = json::json_value_from_str(text);
    if (!value) return fail("DATABASE_ERROR", "stored record is not JSON: " + value.error().code);
    return value;
}

namespace {

// With AsWritten false the canonical check is never run and each row is parsed.
template <bool AsWritten>
Result<std::vector<json::Value>> collect_rows(store::Statement& rows) {
    std::vector<json::Value> values;
    for (;;) {
        const Result<bool> has_row = rows.step();
        if (!has_row) return fail("DATABASE_ERROR", has_row.error().code);
        // A statement without rows ends here at once with an empty list, not an error.
        if (!*has_row) return values;
        const Result<std::string_view> text = rows.column_text_view(0);
        if (!text) return fail("DATABASE_ERROR", text.error().code);
        if (AsWritten && json::is_compact_canonical_json(*text)) {
            values.push_back(json::Value::written(*text));
        } else {
            values.push_back(VKR_TRY(parse_atlas_record(*text)));
        }
    }
}

}  // namespace

Result<std::vector<json::Value>> collect_atlas_rows(store::Statement& rows) { return collect_rows<false>(rows); }

Result<std::vector<json::Value>> collect_atlas_rows_as_written(store::Statement& rows) {
    return collect_rows<true>(rows);
}

Result<std::vector<json::Value>> collect_atlas_point_reviews(std::span<const json::Value> points,
                                                             const PointSnapshot& review_snapshot) {
    std::vector<json::Value> snapshots;
    snapshots.reserve(points.size());
    for (const json::Value& point : points) snapshots.push_back(VKR_TRY(review_snapshot(point)));
    return snapshots;
}

bool str_slice_contains(std::string_view text, std::span<const std::string_view> list) {
    return std::ranges::find(list, text) != list.end();
}

}  // namespace vkr::atlas
