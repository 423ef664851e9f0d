// Markers: named points a technician pins on one photo within one case. Every change is a
// further row under the marker's own key; a deletion is the last one.
#include <array>
#include <cmath>

#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/guide_card.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/row_checks.h"

namespace vkr::atlas {
namespace {

constexpr double kMaxLabelOffset = 32000.0;
constexpr std::array<std::string_view, 2> kLabelOffsets = {"label_dx", "label_dy"};
constexpr std::array<std::string_view, 2> kPointAxes = {"x", "y"};

enum class MarkerChange { Place, Relabel, Delete };

// Absent and null offsets mean "where the views put it by default" and are kept as sent.
Status check_label_offsets(const json::Value& data) {
    for (std::string_view key : kLabelOffsets) {
        const json::Value* offset = data.get(key);
        if (offset == nullptr || offset->is_null()) continue;
        const double value = VKR_TRY(read_finite_number(data, key));
        if (std::fabs(value) > kMaxLabelOffset) return fail("INVALID_LABEL_OFFSET");
    }
    return ok();
}

Result<json::Value> write_marker_row(ManualCall& call, MarkerChange change) {
    const std::string asset_id = VKR_TRY(read_short_text(call.data, "asset_id"));
    const PhotoOnBoard found = VKR_TRY(load_photo_on_board(call.db, asset_id));
    VKR_TRY(check_bound_model_of_board(call.data, found.board));
    if (change != MarkerChange::Delete) {
        VKR_TRY(read_short_text(call.data, "label"));
        const double x = VKR_TRY(read_finite_number(call.data, "x"));
        const double y = VKR_TRY(read_finite_number(call.data, "y"));
        if (!is_unit_coordinate(x) || !is_unit_coordinate(y)) return fail("INVALID_COORDINATE");
    }
    VKR_TRY(check_label_offsets(call.data));
    json::Object& row = call.row.as_object();
    if (change == MarkerChange::Relabel) {
        // A label edit moves the label, never the point: the point stays the stored one.
        const json::Value previous = VKR_TRY(latest_manual_event(call.db, call.entity));
        for (std::string_view axis : kPointAxes) row.insert(std::string(axis), member_or_null(previous, axis));
    }
    row.insert("source_sha256", member_or_null(found.photo, "sha256"));
    row.insert("coordinate_space", "ORIGINAL_IMAGE_NORMALIZED");
    row.insert("deleted", change == MarkerChange::Delete);
    return manual_common_tail(call);
}

}  // namespace

Result<json::Value> manual_marker_create_action(ManualCall& call) { return write_marker_row(call, MarkerChange::Place); }
Result<json::Value> manual_marker_edit_action(ManualCall& call) { return write_marker_row(call, MarkerChange::Place); }
Result<json::Value> manual_marker_label_edit_action(ManualCall& call) {
    return write_marker_row(call, MarkerChange::Relabel);
}
Result<json::Value> manual_marker_delete_action(ManualCall& call) { return write_marker_row(call, MarkerChange::Delete); }

}  // namespace vkr::atlas
