#pragma once
// The small look-ups and comparisons that the technician bodies share: a member that may be
// missing, a stored case compared with the request's, the photo and board behind a photo id,
// and the optional `bound_model` the page sends when a case is bound to a model.
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::atlas {

// The member, or null when it is missing or `record` is no object.
const json::Value& member_or_null(const json::Value& record, std::string_view key);

// True when the member is a string equal byte for byte to `text`.
bool member_is_text(const json::Value& record, std::string_view key, std::string_view text);

// Stored rows keep the case reference as the technician typed it, blanks included, while
// requests are compared trimmed; so the stored text is trimmed too, or a case sent once with
// a blank would lose every marker and reading recorded under it.
bool belongs_to_case(const json::Value& row, std::string_view trimmed_case);

struct PhotoOnBoard {
    json::Value photo;
    json::Value board;
};
// The photo record with `asset_id` and the board its `board_id` names: "NOT_FOUND" for a
// missing photo, a `board_id` that is no text or a missing board; "DATABASE_ERROR".
Result<PhotoOnBoard> load_photo_on_board(store::Connection& db, std::string_view asset_id);
// The board of a photo record already read.
Result<json::Value> load_board_of_photo(store::Connection& db, const json::Value& photo);

// When `bound_model` is a JSON string it must equal `model` byte for byte, else
// "DORER_MODEL_MISMATCH"; any other value is ignored.
Status check_bound_model(const json::Value& data, std::string_view model);
// The same against a board record's `model`, which must be a text.
Status check_bound_model_of_board(const json::Value& data, const json::Value& board);

}  // namespace vkr::atlas
