// The technician actions that add no photo, marker or reading of their own: the whole log
// for a client to rebuild state from, one photo with its bytes, a saved view of a photo and
// a link between two markers of one board.
#include <algorithm>
#include <array>

#include "atlas/actions.h"
#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/row_checks.h"
#include "atlas/row_collections.h"

namespace vkr::atlas {
namespace {

constexpr double kMinZoom = 0.01;
constexpr double kMaxZoom = 8.0;
constexpr std::array<double, 4> kRightAngles = {0.0, 90.0, 180.0, 270.0};
// The percentage of the photo hidden at each edge, read in this order.
constexpr std::array<std::string_view, 4> kCropEdges = {"crop_left", "crop_top", "crop_right", "crop_bottom"};
constexpr double kMaxCropPercent = 45.0;
// Board identity, compared in this order.
constexpr std::array<std::string_view, 3> kBoardIdentity = {"model", "revision", "board_code"};

json::Value array_of(std::vector<json::Value> values) {
    return json::Value(json::Array(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end())));
}

// The rows go into the reply unread: a log of annotation revisions runs to millions of
// points, and reading each row into a tree only to write it out again was most of the cost.
Result<std::vector<json::Value>> all_technician_rows(store::Connection& db) {
    store::Statement rows = VKR_TRY(as_database_error(db.prepare("SELECT data FROM manual_events ORDER BY seq")));
    return collect_atlas_rows_as_written(rows);
}

struct LinkedMarker {
    json::Value newest;
    json::Value board;
};

}  // namespace

Result<json::Value> manual_inventory_action(ManualCall& call) {
    std::vector<json::Value> events = VKR_TRY(all_technician_rows(call.db));
    std::vector<json::Value> assets = VKR_TRY(select_all_rows_as_written(call.db, "assets"));
    std::vector<json::Value> boards = VKR_TRY(select_all_rows_as_written(call.db, "boards"));
    json::Object reply;
    reply.insert("events", array_of(std::move(events)));
    reply.insert("assets", array_of(std::move(assets)));
    reply.insert("boards", array_of(std::move(boards)));
    reply.insert("source_level", "TECHNICIAN_OBSERVATION");
    reply.insert("guided", "BLOCKED");
    return json::Value(std::move(reply));
}

// Inside the savepoint already open: the atlas action's answer is this action's answer.
Result<json::Value> manual_asset_action(ManualCall& call) {
    return atlas_action(call.db, atlas_request("get_asset", call.data));
}

Result<json::Value> manual_view_action(ManualCall& call) {
    const std::string asset_id = VKR_TRY(read_short_text(call.data, "asset_id"));
    VKR_TRY(select_row_where(call.db, "assets", asset_id));
    const double zoom = VKR_TRY(read_finite_number(call.data, "zoom"));
    if (zoom < kMinZoom || zoom > kMaxZoom) return fail("INVALID_ZOOM");
    const double rotation = VKR_TRY(read_finite_number(call.data, "rotation"));
    if (std::ranges::find(kRightAngles, rotation) == kRightAngles.end()) return fail("INVALID_ROTATION");
    for (std::string_view edge : kCropEdges) {
        const double crop = VKR_TRY(read_finite_number(call.data, edge));
        if (crop < 0.0 || crop > kMaxCropPercent) return fail("INVALID_CROP");
    }
    json::Object& row = call.row.as_object();
    row.insert("transform_only", true);
    row.insert("original_unchanged", true);
    return manual_common_tail(call);
}

Result<json::Value> manual_link_action(ManualCall& call) {
    const std::string key_a = VKR_TRY(read_short_text(call.data, "marker_a"));
    json::Value newest_a = VKR_TRY(latest_manual_event(call.db, key_a));
    LinkedMarker a{std::move(newest_a), {}};
    const std::string key_b = VKR_TRY(read_short_text(call.data, "marker_b"));
    json::Value newest_b = VKR_TRY(latest_manual_event(call.db, key_b));
    LinkedMarker b{std::move(newest_b), {}};
    a.board = VKR_TRY(live_marker_board(call.db, a.newest));
    b.board = VKR_TRY(live_marker_board(call.db, b.newest));
    if (!belongs_to_case(a.newest, call.case_ref) || !belongs_to_case(b.newest, call.case_ref)) {
        return fail("MANUAL_SCOPE_MISMATCH");
    }
    for (std::string_view key : kBoardIdentity) {
        if (!members_equal(a.board, key, b.board, key)) return fail("MANUAL_SCOPE_MISMATCH");
    }
    if (members_equal(a.newest, "entity_id", b.newest, "entity_id")) return fail("INVALID_LINK");
    json::Object& row = call.row.as_object();
    row.insert("status", "DRAFT_UNVERIFIED");
    row.insert("approval", nullptr);
    return manual_common_tail(call);
}

}  // namespace vkr::atlas
