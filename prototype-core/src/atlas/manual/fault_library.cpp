// Reference knowledge about boards, kept as research material only: fault entries, their
// association with a panic signature, and links from a region of one photo to another photo
// of the same board. Every record carries fixed flags that no request can raise.
#include <algorithm>
#include <array>

#include "atlas/actions.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/guide_card.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/row_checks.h"

namespace vkr::atlas {
namespace {

// Checks three kinds of request and passes each accepted one to the common tail. A fault entry
// states its own model, variant and revision, and the photos it lists must lie on boards that
// match all three. A link to a panic signature needs the entity of a fault entry, which therefore
// has to be saved first. An image link compares the boards of its two photos with each other. Each
// action writes its flags after its own checks, so a rejected request leaves the row unchanged.
constexpr std::size_t kMaxLongTextBytes = 8'000;
constexpr std::size_t kMaxNetLabels = 128;
constexpr std::size_t kMaxNetLabelBytes = 256;
constexpr std::size_t kMaxFaultPhotos = 64;

constexpr std::array<std::string_view, 3> kEntryTexts = {"entry_key", "category", "title"};
constexpr std::array<std::string_view, 4> kLongTexts = {"symptom", "fault_hypothesis", "circuit_reference",
                                                        "claimed_repair_solution"};
constexpr std::array<std::string_view, 4> kUsageScopes = {"PERSONAL_USE", "INTERNAL_USE", "PARTNER_SHARING",
                                                          "COMMERCIAL_DISTRIBUTION"};
constexpr std::array<std::string_view, 3> kBoardIdentity = {"model", "board_code", "revision"};
constexpr std::array<std::string_view, 2> kPointAxes = {"x", "y"};

// The flags each record carries, set in this order over whatever the request sent.
struct FixedFlag {
    // The text counts for the String kind alone. A Bool flag is written as false and a Null flag
    // as null, so a table built from these entries cannot grant anything by a true value.
    std::string_view key;
    json::Kind kind;
    std::string_view text;
};
constexpr FixedFlag text_flag(std::string_view key, std::string_view text) { return {key, json::Kind::String, text}; }
constexpr FixedFlag false_flag(std::string_view key) { return {key, json::Kind::Bool, {}}; }
constexpr FixedFlag null_flag(std::string_view key) { return {key, json::Kind::Null, {}}; }
constexpr std::array kFaultEntryFlags = {
    text_flag("status", "RESEARCH_ONLY"),   null_flag("approval"),           false_flag("guided_authorized"),
    false_flag("distribution_authorized"), false_flag("automatic_diagnosis"),
};
constexpr std::array kFaultLinkFlags = {
    text_flag("relation", "SOURCE_CLAIM_ASSOCIATION"),
    text_flag("status", "DRAFT_UNVERIFIED"),
    false_flag("official_rule"),
    false_flag("guided_authorized"),
};
constexpr std::array kImageLinkFlags = {
    text_flag("status", "MANUAL_UNVERIFIED"),
    false_flag("guided_authorized"),
};

void set_flags(json::Object& row, std::span<const FixedFlag> flags) {
    for (const FixedFlag& flag : flags) {
        json::Value value = flag.kind == json::Kind::String ? json::Value(flag.text)
                            : flag.kind == json::Kind::Bool ? json::Value(false)
                                                            : json::Value();
        // An insert replaces the value the request sent: a fault entry that arrives with the
        // status "APPROVED" is stored with "RESEARCH_ONLY".
        row.insert(std::string(flag.key), std::move(value));
    }
}

bool is_net_label(const json::Value& label) {
    const auto* text = label.if_string();
    // The length is taken in bytes and without trimming: 1 to 256 bytes pass, 257 fail.
    return text != nullptr && !text->empty() && text->size() <= kMaxNetLabelBytes;
}

struct BoardScope {
    std::string model, revision, variant;
};

// The list must be present but may be empty, and the same photo may appear twice. Its size is
// tested before the loop, so one request causes at most 64 photo look-ups.
Status check_fault_photos(store::Connection& db, const json::Value& data, const BoardScope& scope) {
    const json::Array* ids = member_or_null(data, "asset_ids").if_array();
    if (ids == nullptr) return fail("INVALID_ASSET_LIST");
    if (ids->size() > kMaxFaultPhotos) return fail("INPUT_LIMIT");
    for (const json::Value& id : *ids) {
        const auto* asset_id = id.if_string();
        if (asset_id == nullptr) return fail("INVALID_ASSET_LIST");
        const PhotoOnBoard found = VKR_TRY(load_photo_on_board(db, *asset_id));
        // The entry's variant is compared with the board's board_code. The match is exact, so
        // "x820-01521" does not fit a board with "X820-01521".
        if (!member_is_text(found.board, "model", scope.model) || !member_is_text(found.board, "revision", scope.revision) ||
            !member_is_text(found.board, "board_code", scope.variant)) {
            return fail("BOARD_SCOPE_MISMATCH");
        }
    }
    return ok();
}

// The two corners may come in either order: (0.6, 0.7) followed by (0.1, 0.2) is accepted, because
// the corners are only required to differ on both axes.
Status check_region(const json::Value& data) {
    const json::Array* region = member_or_null(data, "region").if_array();
    if (region == nullptr || region->size() != 2) return fail("INVALID_REGION");
    for (const json::Value& corner : *region) {
        for (std::string_view axis : kPointAxes) {
            const double value = VKR_TRY(read_finite_number(corner, axis));
            if (!is_unit_coordinate(value)) return fail("INVALID_COORDINATE");
        }
    }
    // A region needs width and height; 0 and 0.0 are two different corners here.
    for (std::string_view axis : kPointAxes) {
        // Corners (0.5, 0) and (0.5, 1) share their x, which leaves no width. Both indexes exist
        // because the size was checked above.
        if (members_equal((*region)[0], axis, (*region)[1], axis)) return fail("INVALID_REGION");
    }
    return ok();
}

bool is_unknown_scope(const json::Value& board) {
    return member_is_text(board, "board_code", "UNKNOWN") || member_is_text(board, "revision", "UNKNOWN");
}

}  // namespace

Result<json::Value> manual_fault_save_action(ManualCall& call) {
    const json::Value& data = call.data;
    BoardScope scope;
    scope.model = VKR_TRY(read_short_text(data, "model"));
    if (!is_exact_iphone_model(scope.model)) return fail("EXACT_IPHONE_MODEL_REQUIRED");
    scope.variant = VKR_TRY(read_short_text(data, "variant"));
    scope.revision = VKR_TRY(read_short_text(data, "revision"));
    // This comes before the entry's texts, so a request bound to another model reports that even
    // when its entry_key is missing too.
    VKR_TRY(check_bound_model(data, scope.model));
    // The results are dropped, as the calls serve for their errors alone. The order of kEntryTexts
    // decides what is reported: with entry_key and title both missing, it is entry_key.
    for (std::string_view key : kEntryTexts) VKR_TRY(read_short_text(data, key));
    VKR_TRY(read_required_text(data, "provenance"));
    for (std::string_view key : kLongTexts) {
        const auto* text = member_or_null(data, key).if_string();
        // These texts are optional, and a value that is not a string passes. 8,000 bytes are
        // accepted, 8,001 are not.
        if (text != nullptr && text->size() > kMaxLongTextBytes) return fail("INPUT_LIMIT");
    }
    const json::Array* nets = member_or_null(data, "nets").if_array();
    // The null test must stay first, since the others read through the pointer. An empty list
    // passes, because all_of is true when there is nothing to test.
    if (nets == nullptr || nets->size() > kMaxNetLabels || !std::ranges::all_of(*nets, is_net_label)) {
        return fail("INVALID_NET_LABELS");
    }
    VKR_TRY(check_fault_photos(call.db, data, scope));
    // The scope is checked after the photos, so a request wrong in both reports the photo.
    const std::string usage_scope = VKR_TRY(read_short_text(data, "usage_scope"));
    if (std::ranges::find(kUsageScopes, usage_scope) == kUsageScopes.end()) return fail("INVALID_RIGHTS_SCOPE");

    json::Object& row = call.row.as_object();
    set_flags(row, kFaultEntryFlags);
    // The number 1 replaces any version that the request sent.
    row.insert("schema_version", json::Value(1));
    return manual_common_tail(call);
}

Result<json::Value> manual_fault_dorer_link_action(ManualCall& call) {
    const std::string fault_entity = VKR_TRY(read_short_text(call.data, "fault_entity"));
    const json::Value entry = VKR_TRY(latest_manual_event(call.db, fault_entity));
    // The entity may belong to an event of another action, such as a marker or another link, so
    // finding it is not enough.
    if (!member_is_text(entry, "action", "manual_fault_save")) return fail("INVALID_FAULT_ENTRY");
    VKR_TRY(read_short_text(call.data, "dorer_signature"));
    VKR_TRY(read_required_text(call.data, "provenance"));
    set_flags(call.row.as_object(), kFaultLinkFlags);
    return manual_common_tail(call);
}

Result<json::Value> manual_image_link_action(ManualCall& call) {
    const std::string asset_id = VKR_TRY(read_short_text(call.data, "asset_id"));
    const std::string target_id = VKR_TRY(read_short_text(call.data, "target_asset_id"));
    // The ids are compared as read and before any look-up, so two equal ids that do not exist give
    // INVALID_LINK, not NOT_FOUND.
    if (asset_id == target_id) return fail("INVALID_LINK");
    const json::Value photo = VKR_TRY(select_row_where(call.db, "assets", asset_id));
    const json::Value target = VKR_TRY(select_row_where(call.db, "assets", target_id));
    const json::Value board = VKR_TRY(load_board_of_photo(call.db, photo));
    const json::Value target_board = VKR_TRY(load_board_of_photo(call.db, target));
    for (std::string_view key : kBoardIdentity) {
        // The boards are compared by these values and not by their ids, so two photos may lie on
        // separate board records that agree in all three.
        if (!members_equal(board, key, target_board, key)) return fail("BOARD_SCOPE_MISMATCH");
    }
    VKR_TRY(check_region(call.data));
    VKR_TRY(read_short_text(call.data, "title"));

    json::Object& row = call.row.as_object();
    set_flags(row, kImageLinkFlags);
    // Both hashes come from the photo rows, never from the request.
    row.insert("source_sha256", member_or_null(photo, "sha256"));
    row.insert("target_sha256", member_or_null(target, "sha256"));
    // Testing one board covers both, as the loop above has already required an equal board_code
    // and revision.
    row.insert("scope_warning", is_unknown_scope(board) ? "UNKNOWN_SCOPE_MANUAL_LOOKUP_ONLY" : "USER_DECLARED_NOT_VERIFIED");
    return manual_common_tail(call);
}

}  // namespace vkr::atlas
