/*
 * Routes a named request to the function that carries it out and holds the actions that list the
 * atlas, read a photo back, report a point's readiness and import a photo. Names with the
 * technician or guided prefix are sent on first; the others must match a table entry exactly. Both
 * photo imports run through one function that differs only in its size limit and inserts the row
 * after its checks. The hash recorded at import is computed again when the photo is read, so
 * stored bytes and record must stay in step. Storage errors go through as_database_error, and a
 * failed step ends the action with its error.
 */
#include "atlas/atlas_action.h"

#include <array>

#include "atlas/actions.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/image_check.h"
#include "atlas/photo_decode_check.h"
#include "atlas/manual/frame.h"
#include "atlas/review_snapshot.h"
#include "atlas/row_collections.h"
#include "json/writer.h"
#include "store/transaction.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr::atlas {
namespace {

// Ties one exact request name to its function. A name starting with either prefix below would
// never be reached in the table, because prefixes are tested first.
struct ActionRow {
    std::string_view name;
    ActionBody run;
};

// By length, then in the order compared.
constexpr std::array kAtlasActions = {
    ActionRow{"measure", measure_action},
    ActionRow{"inventory", inventory_action},
    ActionRow{"get_asset", get_asset_action},
    ActionRow{"readiness", readiness_action},
    ActionRow{"create_board", create_board_action},
    ActionRow{"import_asset", import_asset_action},
    ActionRow{"create_point", create_point_action},
    ActionRow{"review_point", review_point_action},
    ActionRow{"analyze_batch", analyze_batch_action},
    ActionRow{"create_source", create_source_action},
    ActionRow{"review_source", review_source_action},
    ActionRow{"import_asset_original", import_asset_original_action},
};

// The prefix only selects the handler; the full name, prefix included, is passed on.
constexpr std::string_view kManualPrefix = "manual_";
constexpr std::string_view kGuidedPrefix = "guided_";
constexpr store::FixedName kManualSavepoint = "manual_action";

// The technician layer's call, in a savepoint that its failure rolls back whole.
Result<json::Value> run_technician_action(store::Connection& db, std::string_view name, const json::Value& data) {
    store::Savepoint savepoint = VKR_TRY(as_database_error(store::Savepoint::open(db, kManualSavepoint)));
    // Kept as a value instead of being returned at once on failure, so that the savepoint can be
    // discarded first. If the discard fails too, its error is returned in place of the action's.
    Result<json::Value> result = manual_action_apply(db, name, data);
    if (!result) {
        VKR_TRY(as_database_error(savepoint.discard()));
        return result;
    }
    // Released before the result is handed back, so a caller never sees success for a change that
    // could not be kept.
    VKR_TRY(as_database_error(savepoint.release()));
    return result;
}

// Checks from the cheapest to the dearest: the board and its source, the side, the Base64, the
// image type and size, then a decode of the photo. The insert comes last, so a refused request
// leaves no row behind.
Result<json::Value> import_asset_with_limit(store::Connection& db, const json::Value& data, std::size_t max_bytes) {
    const std::string board_id = VKR_TRY(read_short_text(data, "board_id"));
    const json::Value board = VKR_TRY(select_row_where(db, "boards", board_id));
    const json::Value* source_id = board.get("source_id");
    const json::Value source =
        VKR_TRY(select_row_where(db, "sources", source_id ? source_id->get_string().value_or("") : ""));
    const json::Value* rights_basis = source.get("rights_basis");
    // Decided before the photo is touched, so a reference-only source is refused whatever image
    // came with the request.
    if (rights_basis && rights_basis->get_string() == std::string_view("REFERENCE_ONLY")) {
        return fail("REFERENCE_ONLY_SOURCE");
    }
    const std::string side = VKR_TRY(read_short_text(data, "side"));
    if (side != "back" && side != "front") return fail("INVALID_SIDE");
    const std::string base64 = VKR_TRY(decode_base64_field(data));
    const Result<std::string> bytes = text::base64_decode(base64);
    if (!bytes) return fail("INVALID_IMAGE");
    // The limit goes with the decoded bytes, not the Base64 text, which is about a third longer:
    // 4,194,304 bytes take 5,592,408 characters.
    const ImageInfo image = VKR_TRY(sniff_image_mime(*bytes, max_bytes));
    // Hashes the decoded bytes exactly as they are stored below. Storing a converted or re-encoded
    // photo instead would make get_asset_action refuse it.
    const std::string sha256 = text::sha256_hex(*bytes);
    VKR_TRY(check_photo_decodes(*bytes, image, sha256));

    const std::string id = new_atlas_id();
    json::Object record;
    record.insert("board_id", json::Value(board_id));
    record.insert("created_at", json::Value(now_rfc3339()));
    record.insert("height", json::Value(image.height));
    record.insert("id", json::Value(id));
    record.insert("mime", json::Value(image.mime));
    record.insert("sha256", json::Value(sha256));
    record.insert("side", json::Value(side));
    // Fixed here and not read from the request, so a caller cannot import a photo with any other
    // status.
    record.insert("status", "DRAFT_UNVERIFIED");
    record.insert("width", json::Value(image.width));
    json::Value asset(std::move(record));

    store::Statement insert = VKR_TRY(as_database_error(db.prepare("INSERT INTO assets VALUES(?1,?2,?3,?4,?5,?6)")));
    // These four values are also in the JSON record bound as parameter 6. A change to one copy has
    // to be made in the other, or the columns and the record disagree.
    VKR_TRY(as_database_error(insert.bind_all(id, board_id, sha256, side)));
    VKR_TRY(as_database_error(insert.bind_blob(5, std::string_view(*bytes))));
    VKR_TRY(as_database_error(insert.bind_text(6, json::compact_json_text(asset))));
    VKR_TRY(as_database_error(insert.run()));
    return asset;
}

}  // namespace

// Builds the same two-member object that atlas_action takes apart.
json::Value atlas_request(std::string_view action, json::Value data) {
    json::Object request;
    request.insert("action", json::Value(action));
    request.insert("data", std::move(data));
    return json::Value(std::move(request));
}

Result<json::Value> atlas_action(store::Connection& db, const json::Value& request) {
    const std::string name = VKR_TRY(read_required_text(request, "action"));
    const json::Value* data_member = request.get("data");
    const json::Value none;
    // A request without data is not refused here; the action gets a null value and its own field
    // readers decide. The null lives in this function because data is only a reference to it.
    const json::Value& data = data_member ? *data_member : none;
    if (name.starts_with(kManualPrefix)) return run_technician_action(db, name, data);
    if (name.starts_with(kGuidedPrefix)) return guided_action(db, name, data);
    for (const ActionRow& row : kAtlasActions) {
        if (row.name.size() == name.size() && row.name == name) return row.run(db, data);
    }
    // Reached by any name that differs at all, so "Measure" is unknown although "measure" is not.
    return fail("UNKNOWN_ACTION");
}

// Ignores the request data. Points are read first because the readiness list is worked out from
// those same rows, and they are moved into the reply only after that.
Result<json::Value> inventory_action(store::Connection& db, const json::Value&) {
    std::vector<json::Value> points = VKR_TRY(select_all_rows(db, "points"));
    std::vector<json::Value> readiness =
        VKR_TRY(collect_atlas_point_reviews(points, [&db](const json::Value& point) {
            const json::Value* id = point.get("id");
            return atlas_review_snapshot(db, id ? id->get_string().value_or("") : "");
        }));
    // Reads a whole table into a JSON array. One table that fails to read fails the whole
    // inventory, so a reply never has a list silently left out.
    const auto list = [&db](store::FixedName table) -> Result<json::Value> {
        std::vector<json::Value> rows = VKR_TRY(select_all_rows(db, table));
        return json::Value(json::Array(std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end())));
    };
    json::Object reply;
    reply.insert("artifacts", VKR_TRY(list("artifacts")));
    reply.insert("sources", VKR_TRY(list("sources")));
    reply.insert("boards", VKR_TRY(list("boards")));
    reply.insert("assets", VKR_TRY(list("assets")));
    reply.insert("measurements", VKR_TRY(list("measurements")));
    // A constant, as are repair_confirmed and schema_version below; none of them is counted from
    // the database.
    reply.insert("official_rules", json::Value(0));
    reply.insert("points", json::Value(json::Array(std::make_move_iterator(points.begin()),
                                                   std::make_move_iterator(points.end()))));
    reply.insert("readiness", json::Value(json::Array(std::make_move_iterator(readiness.begin()),
                                                      std::make_move_iterator(readiness.end()))));
    reply.insert("repair_confirmed", json::Value(0));
    reply.insert("schema_version", json::Value(2));
    return json::Value(std::move(reply));
}

Result<json::Value> get_asset_action(store::Connection& db, const json::Value& data) {
    const std::string asset_id = VKR_TRY(read_short_text(data, "asset_id"));
    json::Value asset = VKR_TRY(select_row_where(db, "assets", asset_id));
    const std::optional<std::string> bytes = VKR_TRY(query_asset_bytes(db, asset_id));
    // The record was found just above, so absent bytes are reported as a database error and not as
    // an unknown asset.
    if (!bytes) return fail("DATABASE_ERROR", "photo bytes vanished");
    const json::Value* sha256 = asset.get("sha256");
    // A hash that is missing, not text or different ends the same way, and no bytes are returned
    // unless it matches.
    if (sha256 == nullptr || sha256->get_string() != std::string_view(text::sha256_hex(*bytes))) {
        return fail("IMAGE_INTEGRITY_MISMATCH");
    }
    json::Object reply;
    reply.insert("asset", std::move(asset));
    reply.insert("base64", json::Value(text::base64_encode(*bytes)));
    return json::Value(std::move(reply));
}

// Gives for one point the same snapshot that inventory_action collects for the whole list.
Result<json::Value> readiness_action(store::Connection& db, const json::Value& data) {
    const std::string point_id = VKR_TRY(read_short_text(data, "point_id"));
    return atlas_review_snapshot(db, point_id);
}

Result<json::Value> import_asset_action(store::Connection& db, const json::Value& data) {
    return import_asset_with_limit(db, data, kImportAssetMaxBytes);
}

// Same path as import_asset_action with a higher ceiling: a 5 MiB photo is over the 4 MiB limit
// there and under the 64 MiB one here.
Result<json::Value> import_asset_original_action(store::Connection& db, const json::Value& data) {
    return import_asset_with_limit(db, data, kImportAssetOriginalMaxBytes);
}

Status insert_record_row(store::Connection& db, std::string_view sql, std::initializer_list<std::string_view> keys,
                         const json::Value& record) {
    store::Statement insert = VKR_TRY(as_database_error(db.prepare(sql)));
    int index = 0;
    // Parameters count from 1, so with two keys they take 1 and 2 and the record takes 3. The SQL
    // needs one parameter more than there are keys, in that order.
    for (std::string_view key : keys) VKR_TRY(as_database_error(insert.bind_text(++index, key)));
    VKR_TRY(as_database_error(insert.bind_text(++index, json::compact_json_text(record))));
    return as_database_error(insert.run());
}

// Two missing members compare equal, and a missing one equals an explicit null. A caller that
// needs the member to be present must test for that separately.
bool members_equal(const json::Value& a, std::string_view a_key, const json::Value& b, std::string_view b_key) {
    const json::Value none;
    const json::Value* left = a.get(a_key);
    const json::Value* right = b.get(b_key);
    return json::json_value_eq(left ? *left : none, right ? *right : none);
}

}  // namespace vkr::atlas
