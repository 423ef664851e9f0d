// A technician's photo import: every check of the image and of the technician's declarations
// runs before anything is written; then a source for the image, its board (found, or made
// when no stored board has the same identity), the photo itself, and the technician's own
// record of it, all in the caller's savepoint.
#include <algorithm>
#include <array>

#include "atlas/actions.h"
#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/image_check.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/row_checks.h"
#include "atlas/row_collections.h"
#include "recognition_db/core_record_json.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr::atlas {
namespace {

constexpr std::array<std::string_view, 16> kImageTypes = {
    "PCB",
    "BOARDVIEW",
    "SCHEMATIC",
    "CONNECTOR",
    "PCB_LAYOUT",
    "INTERPOSER",
    "INTERLAYER",
    "PHYSICAL_BOARD",
    "DIODE_REFERENCE",
    "OTHER_REFERENCE",
    "CONNECTOR_DETAIL",
    "COMPONENT_DETAIL",
    "ANNOTATED_CIRCUIT",
    "HARDWARE_SOLUTION",
    "VOLTAGE_REFERENCE",
    "THERMISTOR_REFERENCE",
};
constexpr std::string_view kUnknown = "UNKNOWN";
constexpr std::string_view kPersonalDeclaration = "PERSONAL_DECLARATION";
// The descriptive members kept as sent when they are texts, else "UNKNOWN".
constexpr std::array<std::string_view, 3> kDescriptiveTexts = {"variant", "layer", "side"};

// The member's text exactly as sent, or "UNKNOWN".
json::Value text_or_unknown(const json::Value& data, std::string_view key) {
    const json::Value& value = member_or_null(data, key);
    return value.is_string() ? value : json::Value(kUnknown);
}

}  // namespace

Result<json::Value> manual_import_action(ManualCall& call) {
    const json::Value& data = call.data;
    const std::string model = VKR_TRY(read_short_text(data, "model"));
    VKR_TRY(check_bound_model(data, model));
    const std::string revision = VKR_TRY(read_short_text(data, "revision"));
    const std::string image_type = VKR_TRY(read_short_text(data, "image_type"));
    if (std::ranges::find(kImageTypes, image_type) == kImageTypes.end()) return fail("INVALID_IMAGE_TYPE");
    const std::string base64 = VKR_TRY(decode_base64_field(data));
    const Result<std::string> bytes = text::base64_decode(base64);
    if (!bytes) return fail("INVALID_IMAGE");
    VKR_TRY(sniff_image_mime(*bytes, kImportAssetOriginalMaxBytes));
    const std::string sha256 = text::sha256_hex(*bytes);
    // Every photo of the atlas counts, the atlas's own imports too.
    if (VKR_TRY(count_assets_with_sha256(call.db, sha256)) > 0) return fail("DUPLICATE_IMAGE");
    const std::string title = VKR_TRY(read_short_text(data, "title"));
    const std::string locator = VKR_TRY(read_required_text(data, "source"));
    const std::string rights_note = VKR_TRY(read_required_text(data, "rights_note"));

    const json::Value source = VKR_TRY(atlas_action(
        call.db, atlas_request("create_source", json::Object{{"title", json::Value(title)},
                                                             {"locator", json::Value(locator)},
                                                             {"author", json::Value(call.actor)},
                                                             {"rights_basis", json::Value(kPersonalDeclaration)},
                                                             {"rights_evidence", json::Value(rights_note)},
                                                             {"rights_declared", json::Value(read_flag(data, "rights_declared"))}})));
    const json::Value variant = text_or_unknown(data, "variant");
    // The first stored board of this identity; the board code is the variant as sent, so a
    // code with blanks never matches the trimmed one a board was stored with.
    std::optional<json::Value> board =
        recognition_db::find_board_json(VKR_TRY(select_all_rows(call.db, "boards")), model, revision, data);
    if (!board) {
        board = VKR_TRY(atlas_action(
            call.db, atlas_request("create_board", json::Object{{"source_id", member_or_null(source, "id")},
                                                                {"model", json::Value(model)},
                                                                {"board_code", variant},
                                                                {"revision", json::Value(revision)}})));
    }
    const json::Value asset = VKR_TRY(atlas_action(
        call.db, atlas_request("import_asset_original", json::Object{{"board_id", member_or_null(*board, "id")},
                                                                     {"side", "front"},
                                                                     {"base64", member_or_null(data, "base64")}})));

    json::Object& record = call.row.as_object();
    record.erase("base64");
    record.insert("asset_id", member_or_null(asset, "id"));
    for (std::string_view key : kDescriptiveTexts) record.insert(std::string(key), text_or_unknown(data, key));
    record.insert("sha256", json::Value(sha256));
    record.insert("usage_scope", "PERSONAL_USE");
    record.insert("rights_status", "DECLARED_NOT_REVIEWED");
    return manual_common_tail(call);
}

}  // namespace vkr::atlas
