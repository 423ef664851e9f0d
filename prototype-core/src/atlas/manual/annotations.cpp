// Drawings over a photo within one case: every save replaces the whole list of shapes and
// must name the revision it replaces, so a drawing saved meanwhile is never lost unseen.
#include <algorithm>
#include <array>
#include <unordered_set>

#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/guide_card.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/row_checks.h"
#include "text/unicode.h"

namespace vkr::atlas {
namespace {

// Checks a request to save a drawing over a photo and passes the accepted row to the common tail.
// The photo is looked up first, then the revision is compared, the sizes are counted, the board
// and its bound model are checked, and last the shapes are read one by one. The shape checks of
// one save share a single set of ids. The row is touched after the last check, so a rejected
// request leaves it as it was.
constexpr std::size_t kMaxObjects = 500;
constexpr std::size_t kMaxPointsInAll = 20'000;
constexpr std::size_t kMaxPointsPerObject = 2'048;
constexpr std::size_t kMaxTextBytes = 2'000;
constexpr double kMinStrokeWidth = 0.5;
constexpr double kMaxStrokeWidth = 12.0;

struct AnnotationType {
    std::string_view name;
    std::size_t min_points;
};
constexpr std::array kAnnotationTypes = {
    AnnotationType{"pen", 2},       AnnotationType{"line", 2},      AnnotationType{"polyline", 2},
    AnnotationType{"arrow", 2},     AnnotationType{"ellipse", 2},   AnnotationType{"rectangle", 2},
    AnnotationType{"text", 1},      AnnotationType{"detail", 2},    AnnotationType{"protected", 2},
};

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "#" and exactly six hexadecimal digits.
bool is_hex_colour(std::string_view text) {
    // The length is tested first, so text[0] is not read on an empty text. "#abcde" has 6
    // characters and fails there.
    return text.size() == 7 && text[0] == '#' && std::ranges::all_of(text.substr(1), is_hex_digit);
}

Status check_revision(const ManualCall& call, std::string_view asset_id) {
    const std::optional<std::string> current = VKR_TRY(query_annotation_entity(call.db, call.case_ref, asset_id));
    const auto* expected = member_or_null(call.data, "expected_event_id").if_string();
    // With no saved drawing the request must name none; with one it must name exactly that entity,
    // without any trimming. A missing, null or non-string expected_event_id counts as naming none,
    // so it passes for a first save alone.
    const bool fresh = expected ? current.has_value() && *current == *expected : !current.has_value();
    if (!fresh) return fail("STALE_ANNOTATION_REVISION");
    return ok();
}

Status check_point(const json::Value& point) {
    const double x = VKR_TRY(read_finite_number(point, "x"));
    if (!is_unit_coordinate(x)) return fail("INVALID_COORDINATE");
    const double y = VKR_TRY(read_finite_number(point, "y"));
    if (!is_unit_coordinate(y)) return fail("INVALID_COORDINATE");
    return ok();
}

Status check_object(const json::Value& object, std::unordered_set<std::string>& ids) {
    const std::string id = VKR_TRY(read_short_text(object, "id"));
    // The set lives through all shapes of one save, so a second shape with the id "a" fails here,
    // before its type is read.
    if (!ids.insert(id).second) return fail("DUPLICATE_ANNOTATION_ID");
    const std::string type = VKR_TRY(read_short_text(object, "type"));
    const auto found = std::ranges::find(kAnnotationTypes, type, &AnnotationType::name);
    if (found == kAnnotationTypes.end()) return fail("INVALID_ANNOTATION_TYPE");
    const json::Array* points = member_or_null(object, "points").if_array();
    if (points == nullptr || points->empty() || points->size() > kMaxPointsPerObject) {
        return fail("INVALID_ANNOTATION_POINTS");
    }
    for (const json::Value& point : *points) VKR_TRY(check_point(point));
    // The minimum is tested after the coordinates: a line with one point at x 1.5 gives
    // INVALID_COORDINATE, and with one point at 0.5 INVALID_ANNOTATION_POINTS.
    if (points->size() < found->min_points) return fail("INVALID_ANNOTATION_POINTS");
    const std::string colour = VKR_TRY(read_short_text(object, "color"));
    if (!is_hex_colour(colour)) return fail("INVALID_ANNOTATION_COLOR");
    const double width = VKR_TRY(read_finite_number(object, "width"));
    if (width < kMinStrokeWidth || width > kMaxStrokeWidth) return fail("INVALID_ANNOTATION_WIDTH");
    // Text is optional even for the type "text", and a value that is not a string passes. The
    // limit counts bytes, not characters.
    const auto* text = member_or_null(object, "text").if_string();
    if (text != nullptr && text->size() > kMaxTextBytes) return fail("INPUT_LIMIT");
    return ok();
}

}  // namespace

Result<json::Value> manual_annotation_save_action(ManualCall& call) {
    const std::string asset_id = VKR_TRY(read_short_text(call.data, "asset_id"));
    const json::Value photo = VKR_TRY(select_row_where(call.db, "assets", asset_id));
    VKR_TRY(check_revision(call, asset_id));
    // Bounded by counting alone, before any object is read.
    const json::Array* objects = member_or_null(call.data, "objects").if_array();
    if (objects == nullptr || objects->size() > kMaxObjects) return fail("INVALID_ANNOTATION");
    // The limit per shape is not enough: 500 shapes of 2,048 points would make 1,024,000 points.
    if (count_annotation_points(*objects) > kMaxPointsInAll) return fail("INPUT_LIMIT");
    const json::Value board = VKR_TRY(load_board_of_photo(call.db, photo));
    VKR_TRY(check_bound_model_of_board(call.data, board));
    std::unordered_set<std::string> ids;
    for (const json::Value& object : *objects) VKR_TRY(check_object(object, ids));

    json::Object& row = call.row.as_object();
    // These values replace whatever the request sent under the same keys; the hash comes from the
    // photo's row.
    row.insert("source_sha256", member_or_null(photo, "sha256"));
    row.insert("coordinate_space", "ORIGINAL_IMAGE_NORMALIZED");
    row.insert("official_mapping", false);
    row.insert("approval", nullptr);
    return manual_common_tail(call);
}

}  // namespace vkr::atlas
