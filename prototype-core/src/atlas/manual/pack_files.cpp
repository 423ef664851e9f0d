// Pack files: a stored pack version with its photos' bytes, for a personal copy outside the
// atlas, and the way back in. An import reuses a stored photo with the same digest when it
// lies on the pack's board, imports every other one, and ends in a new version; it runs in
// the caller's savepoint, so it is stored or discarded whole.
#include <array>

#include "atlas/actions.h"
#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/row_checks.h"
#include "json/reader.h"
#include "recognition_db/core_record_json.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr::atlas {
namespace {

constexpr std::size_t kMaxPackImages = 32;
constexpr std::string_view kUnknown = "UNKNOWN";
// The descriptive members an exported photo takes from its newest technician record.
constexpr std::array<std::string_view, 6> kPhotoDescriptions = {"title", "image_type", "view_level",
                                                                 "layer", "side",       "variant"};
// Taken from the image entry when a text, else from the pack when a text, else the default.
struct DescriptiveDefault {
    std::string_view key;
    std::string_view fallback;
};
constexpr std::array kImportedPhotoDescriptions = {
    DescriptiveDefault{"image_type", "PCB"},
    DescriptiveDefault{"view_level", "UNKNOWN"},
    DescriptiveDefault{"layer", "UNKNOWN"},
    DescriptiveDefault{"side", "UNKNOWN"},
};
// Passed on from the pack to the new version as they are (null when missing).
constexpr std::array<std::string_view, 6> kPackDescriptions = {"source", "image_type", "view_level",
                                                               "layer",  "side",       "rights_note"};
constexpr std::string_view kDefaultSource = "PERSONAL_PACK_IMPORT";
constexpr std::string_view kDefaultRightsNote = "Personal storage declared; not distribution permission";

json::Value text_or(const json::Value& value, std::string_view fallback) {
    return value.is_string() ? value : json::Value(fallback);
}

Result<json::Value> exported_image(store::Connection& db, const json::Value& asset_id) {
    json::Value entry = VKR_TRY(atlas_action(db, atlas_request("get_asset", json::Object{{"asset_id", asset_id}})));
    const std::optional<std::string> newest = VKR_TRY(query_latest_manual_import(db, asset_id.get_string().value_or("")));
    if (!newest) return entry;
    const Result<json::Value> record = json::json_value_from_str(*newest);
    if (!record) return fail("DATABASE_ERROR", "stored photo record is not JSON");
    json::Value* asset = entry.as_object().find("asset");
    for (std::string_view key : kPhotoDescriptions) {
        asset->as_object().insert(std::string(key), member_or_null(*record, key));
    }
    return entry;
}

struct PackImport {
    const json::Value& data;
    const json::Value& pack;
    json::Value board_code;  // the pack's `variant` text, or "UNKNOWN"
};

// Every stored photo record, in row order, as each entry of an import sees the table. The
// table is read once, at the first entry that looks; a photo that an entry imports is added
// at the end, where its row lies: the data gate keeps every other writer out meanwhile, so
// this is the table a fresh read would give, without reading every record again per entry.
class StoredPhotos {
public:
    Result<const std::vector<json::Value>*> all(store::Connection& db) {
        if (!records_) records_ = VKR_TRY(select_all_rows(db, "assets"));
        return &*records_;
    }
    Status add(store::Connection& db, std::string_view asset_id) {
        if (records_) records_->push_back(VKR_TRY(select_row_where(db, "assets", asset_id)));
        return ok();
    }

private:
    std::optional<std::vector<json::Value>> records_;
};

// A stored photo with the digest is reused only when it lies on the pack's board.
Result<std::optional<json::Value>> reusable_photo(store::Connection& db, const PackImport& import,
                                                  const std::vector<json::Value>& assets, std::string_view sha256) {
    const std::optional<json::Value> asset = recognition_db::find_json_by_sha256(assets, sha256);
    if (!asset) return std::optional<json::Value>();
    const auto* board_id = member_or_null(*asset, "board_id").if_string();
    if (board_id == nullptr) return fail("INVALID_PACK");
    const json::Value board = VKR_TRY(select_row_where(db, "boards", *board_id));
    if (!members_equal(board, "model", import.pack, "model") ||
        !members_equal(board, "revision", import.pack, "revision") ||
        !member_is_text(board, "board_code", import.board_code.as_string())) {
        return fail("BOARD_SCOPE_MISMATCH");
    }
    return std::optional<json::Value>(member_or_null(*asset, "id"));
}

json::Value nested_import_request(const PackImport& import, const json::Value& entry, std::string_view sha256) {
    const json::Value& asset = member_or_null(entry, "asset");
    const json::Value& pack = import.pack;
    json::Object request{
        {"case_ref", member_or_null(import.data, "case_ref")},
        {"actor", member_or_null(import.data, "actor")},
        {"model", member_or_null(pack, "model")},
        {"revision", member_or_null(pack, "revision")},
        {"variant", import.board_code},
        {"title", text_or(member_or_null(asset, "title"), sha256)},
        {"source", text_or(member_or_null(pack, "source"), kDefaultSource)},
        {"rights_note", text_or(member_or_null(pack, "rights_note"), kDefaultRightsNote)},
        {"rights_declared", true},
        {"base64", member_or_null(entry, "base64")},
    };
    for (const DescriptiveDefault& description : kImportedPhotoDescriptions) {
        request.insert(std::string(description.key),
                       text_or(member_or_null(asset, description.key),
                               member_or_null(pack, description.key).is_string()
                                   ? member_or_null(pack, description.key).as_string()
                                   : description.fallback));
    }
    return json::Value(std::move(request));
}

json::Value nested_save_request(const PackImport& import, json::Array asset_ids) {
    const json::Value& pack = import.pack;
    json::Object request{
        {"case_ref", member_or_null(import.data, "case_ref")},
        {"actor", member_or_null(import.data, "actor")},
        {"pack_id", member_or_null(pack, "pack_id")},
        {"version", member_or_null(import.data, "version")},
        {"model", member_or_null(pack, "model")},
        {"revision", member_or_null(pack, "revision")},
        {"variant", import.board_code},
        {"asset_ids", json::Value(std::move(asset_ids))},
    };
    for (std::string_view key : kPackDescriptions) request.insert(std::string(key), member_or_null(pack, key));
    return json::Value(std::move(request));
}

Result<json::Value> imported_photo_id(store::Connection& db, const PackImport& import, StoredPhotos& stored,
                                      const json::Value& entry) {
    const auto* base64 = member_or_null(entry, "base64").if_string();
    if (base64 == nullptr) return fail("INVALID_IMAGE");
    const Result<std::string> bytes = text::base64_decode(*base64);
    if (!bytes) return fail("INVALID_IMAGE");
    const std::string sha256 = text::sha256_hex(*bytes);
    if (!member_is_text(member_or_null(entry, "asset"), "sha256", sha256)) return fail("CHECKSUM_MISMATCH");
    const std::vector<json::Value>* assets = VKR_TRY(stored.all(db));
    std::optional<json::Value> reused = VKR_TRY(reusable_photo(db, import, *assets, sha256));
    if (reused) return std::move(*reused);
    // Through the frame itself: the caller's savepoint holds this import's rows too.
    const json::Value record = VKR_TRY(manual_action_apply(db, "manual_import", nested_import_request(import, entry, sha256)));
    const json::Value& asset_id = member_or_null(record, "asset_id");
    VKR_TRY(stored.add(db, asset_id.as_string()));
    return asset_id;
}

}  // namespace

Result<json::Value> manual_pack_export_action(ManualCall& call) {
    const std::string pack_id = VKR_TRY(read_short_text(call.data, "pack_id"));
    json::Value version = VKR_TRY(latest_manual_event(call.db, pack_id));
    if (!member_is_text(version, "action", "manual_pack_save")) return fail("INVALID_PACK");
    const json::Array* asset_ids = member_or_null(version, "asset_ids").if_array();
    if (asset_ids == nullptr) return fail("INVALID_PACK");
    json::Array images;
    images.reserve(asset_ids->size());
    for (const json::Value& asset_id : *asset_ids) images.push_back(VKR_TRY(exported_image(call.db, asset_id)));
    json::Object file;
    file.insert("schema_version", json::Value(1));
    file.insert("pack", std::move(version));
    file.insert("images", json::Value(std::move(images)));
    file.insert("usage_scope", "PERSONAL_USE");
    file.insert("distribution_authorized", false);
    return json::Value(std::move(file));
}

Result<json::Value> manual_pack_import_action(ManualCall& call) {
    const json::Value& data = call.data;
    // The integer 1: neither 1.0 nor "1".
    if (member_or_null(data, "schema_version").get_u64() != std::optional<std::uint64_t>(1) ||
        member_or_null(data, "rights_declared").get_bool() != std::optional<bool>(true)) {
        return fail("PACK_SCHEMA_OR_RIGHTS");
    }
    const json::Value& pack = member_or_null(data, "pack");
    const auto* bound_model = member_or_null(data, "bound_model").if_string();
    if (bound_model != nullptr && !member_is_text(pack, "model", *bound_model)) return fail("DORER_MODEL_MISMATCH");
    const json::Array* images = member_or_null(data, "images").if_array();
    if (images == nullptr || images->empty() || images->size() > kMaxPackImages) return fail("INVALID_PACK");

    const PackImport import{data, pack, text_or(member_or_null(pack, "variant"), kUnknown)};
    StoredPhotos stored;
    json::Array asset_ids;
    for (const json::Value& entry : *images) asset_ids.push_back(VKR_TRY(imported_photo_id(call.db, import, stored, entry)));
    return manual_action_apply(call.db, "manual_pack_save", nested_save_request(import, std::move(asset_ids)));
}

}  // namespace vkr::atlas
