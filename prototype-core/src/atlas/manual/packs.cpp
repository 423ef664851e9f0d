// Technician packs: named, versioned groups of photos of one board, kept for personal
// reference, and the records that put a version in force for a case.
#include <array>
#include <unordered_set>

#include "atlas/actions.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/row_checks.h"

namespace vkr::atlas {
namespace {

constexpr std::size_t kMaxPackPhotos = 32;
constexpr std::int64_t kMaxPackBytes = 67'108'864;  // 64 MiB of photo bytes together
// What an activation copies from the version it puts in force, in this order.
constexpr std::array<std::string_view, 5> kCopiedFromVersion = {"asset_ids", "model", "variant", "revision", "version"};

struct PackBoard {
    std::string model, revision;
    json::Value board_code;  // the `variant` text as sent, or "UNKNOWN"
};

// One photo of the version: on the pack's board; its size goes into the running total.
Result<json::Value> checked_pack_photo(store::Connection& db, const std::string& asset_id, const PackBoard& scope,
                                       std::int64_t& total_bytes) {
    const PhotoOnBoard found = VKR_TRY(load_photo_on_board(db, asset_id));
    if (!member_is_text(found.board, "model", scope.model) || !member_is_text(found.board, "revision", scope.revision) ||
        !member_is_text(found.board, "board_code", scope.board_code.as_string())) {
        return fail("BOARD_SCOPE_MISMATCH");
    }
    // The length alone: a pack's photos are never loaded to be counted.
    total_bytes += VKR_TRY(query_asset_length(db, asset_id));
    if (total_bytes > kMaxPackBytes) return fail("PACK_SIZE_LIMIT");
    return member_or_null(found.photo, "sha256");
}

}  // namespace

Result<json::Value> manual_pack_save_action(ManualCall& call) {
    const json::Value& data = call.data;
    const std::string pack_id = VKR_TRY(read_short_text(data, "pack_id"));
    const std::string version = VKR_TRY(read_short_text(data, "version"));
    const json::Array* asset_ids = member_or_null(data, "asset_ids").if_array();
    if (asset_ids == nullptr || asset_ids->empty() || asset_ids->size() > kMaxPackPhotos) return fail("INVALID_PACK");
    PackBoard scope;
    scope.model = VKR_TRY(read_short_text(data, "model"));
    scope.revision = VKR_TRY(read_short_text(data, "revision"));
    VKR_TRY(check_bound_model(data, scope.model));
    const json::Value& variant = member_or_null(data, "variant");
    scope.board_code = variant.is_string() ? variant : json::Value("UNKNOWN");

    std::unordered_set<std::string> seen;
    json::Array checksums;
    std::int64_t total_bytes = 0;
    for (const json::Value& element : *asset_ids) {
        const auto* asset_id = element.if_string();
        if (asset_id == nullptr) return fail("INVALID_PACK");
        if (!seen.insert(*asset_id).second) return fail("DUPLICATE_IMAGE");
        checksums.push_back(VKR_TRY(checked_pack_photo(call.db, *asset_id, scope, total_bytes)));
    }
    // After every photo test: a repeated version naming a bad photo answers the photo's code.
    if (VKR_TRY(count_pack_versions(call.db, pack_id, version)) > 0) return fail("PACK_VERSION_EXISTS");

    json::Object& row = call.row.as_object();
    row.insert("variant", scope.board_code);
    row.insert("checksums", json::Value(std::move(checksums)));
    row.insert("status", "RESEARCH_ONLY");
    row.insert("schema_version", json::Value(1));
    return manual_common_tail(call);
}

Result<json::Value> manual_pack_activate_action(ManualCall& call) {
    const std::string version_entity = VKR_TRY(read_short_text(call.data, "version_entity"));
    const json::Value version = VKR_TRY(latest_manual_event(call.db, version_entity));
    if (!member_is_text(version, "action", "manual_pack_save") || !members_equal(version, "pack_id", call.data, "pack_id")) {
        return fail("INVALID_PACK");
    }
    json::Object& row = call.row.as_object();
    for (std::string_view key : kCopiedFromVersion) row.insert(std::string(key), member_or_null(version, key));
    row.insert("guided_authorized", false);
    return manual_common_tail(call);
}

}  // namespace vkr::atlas
