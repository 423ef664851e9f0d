/*
 * Reads members of JSON rows without failing on absent ones, and loads the records behind a photo.
 * The comparisons go through member_or_null, so a missing member and one of the wrong type both
 * end as a null string pointer. The loaders follow ids from photo to board and pass on the first
 * error.
 */
#include "atlas/manual/row_checks.h"

#include "atlas/atlas_db.h"
#include "text/unicode.h"

namespace vkr::atlas {
namespace {

// Lives as long as the program, so member_or_null can return a reference to it.
const json::Value kNull;

}  // namespace

// A found member is returned by reference into `record`, which must outlive the result.
const json::Value& member_or_null(const json::Value& record, std::string_view key) {
    const json::Value* value = record.get(key);
    return value ? *value : kNull;
}

bool member_is_text(const json::Value& record, std::string_view key, std::string_view text) {
    const auto* stored = member_or_null(record, key).if_string();
    return stored != nullptr && *stored == text;
}

bool belongs_to_case(const json::Value& row, std::string_view trimmed_case) {
    const auto* stored = member_or_null(row, "case_ref").if_string();
    // Only the stored side is trimmed; the caller must pass `trimmed_case` already trimmed.
    return stored != nullptr && text::trim_white_space(*stored) == trimmed_case;
}

Result<json::Value> load_board_of_photo(store::Connection& db, const json::Value& photo) {
    const auto* board_id = member_or_null(photo, "board_id").if_string();
    if (board_id == nullptr) return fail("NOT_FOUND", "photo record names no board");
    return select_row_where(db, "boards", *board_id);
}

Result<PhotoOnBoard> load_photo_on_board(store::Connection& db, std::string_view asset_id) {
    PhotoOnBoard found;
    found.photo = VKR_TRY(select_row_where(db, "assets", asset_id));
    found.board = VKR_TRY(load_board_of_photo(db, found.photo));
    return found;
}

Status check_bound_model(const json::Value& data, std::string_view model) {
    const auto* bound = member_or_null(data, "bound_model").if_string();
    if (bound != nullptr && *bound != model) return fail("DORER_MODEL_MISMATCH");
    return ok();
}

Status check_bound_model_of_board(const json::Value& data, const json::Value& board) {
    const auto* bound = member_or_null(data, "bound_model").if_string();
    if (bound != nullptr && board_model_differs(board, *bound)) return fail("DORER_MODEL_MISMATCH");
    return ok();
}

}  // namespace vkr::atlas
