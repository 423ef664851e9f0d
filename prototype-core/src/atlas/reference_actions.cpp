// Sources, boards and points: the reference side of the atlas.
#include <algorithm>
#include <array>

#include "atlas/actions.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/guide_card.h"
#include "atlas/row_collections.h"

namespace vkr::atlas {
namespace {

// The basis is compared after read_short_text has trimmed it. REFERENCE_ONLY is accepted for
// recording a source, but review_source_action refuses to approve a source that carries it.
constexpr std::array<std::string_view, 4> kRightsBases = {
    "OWN_PHOTO", "REFERENCE_ONLY", "PERSONAL_DECLARATION", "COMMERCIAL_PERMISSION"};
// A point review must later name the same method as the point, so a value added here also becomes
// one that reviewers have to repeat.
constexpr std::array<std::string_view, 5> kMeasurementMethods = {
    "DIODE", "CONTINUITY", "DMM_VOLTAGE", "OSCILLOSCOPE", "DMM_RESISTANCE"};
// Read in this order after the point's own checks; no 256-byte bound applies to them.
constexpr std::array<std::string_view, 7> kPointTexts = {
    "net", "condition", "unit", "pass_branch", "fail_branch", "author", "evidence_ref"};

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Accepts the identifier form only: "iPhone14,2" leaves "14,2" after the prefix, which splits into
// "14" and "2". "iPhone14" has no comma and fails. "iPhone14,2,1" fails too, because the split is
// at the first comma and "2,1" is not all digits.
bool is_exact_iphone_model(std::string_view model) {
    constexpr std::string_view kPrefix = "iPhone";
    if (!model.starts_with(kPrefix)) return false;
    const std::string_view rest = model.substr(kPrefix.size());
    const size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    const std::string_view major = rest.substr(0, comma);
    const std::string_view minor = rest.substr(comma + 1);
    // The emptiness tests are needed because all_of is true for an empty range; without them
    // "iPhone,2" and "iPhone14," would pass.
    return !major.empty() && !minor.empty() && std::ranges::all_of(major, is_ascii_digit) &&
           std::ranges::all_of(minor, is_ascii_digit);
}

// The record is built member by member from the values read, so anything else in the request is
// dropped. create_point_action works the other way and keeps the whole request.
Result<json::Value> create_source_action(store::Connection& db, const json::Value& data) {
    const std::string title = VKR_TRY(read_short_text(data, "title"));
    const std::string locator = VKR_TRY(read_required_text(data, "locator"));
    const std::string author = VKR_TRY(read_short_text(data, "author"));
    const std::string rights_basis = VKR_TRY(read_short_text(data, "rights_basis"));
    // An unlisted basis and a missing declaration share one code, so the caller cannot tell from
    // the code which of the two was refused.
    if (!str_slice_contains(rights_basis, kRightsBases)) return fail("RIGHTS_DECLARATION_REQUIRED");
    if (!read_flag(data, "rights_declared")) return fail("RIGHTS_DECLARATION_REQUIRED");
    const std::string rights_evidence = VKR_TRY(read_required_text(data, "rights_evidence"));
    const std::string id = new_atlas_id();
    json::Object record;
    record.insert("author", json::Value(author));
    record.insert("created_at", json::Value(now_rfc3339()));
    record.insert("id", json::Value(id));
    record.insert("locator", json::Value(locator));
    record.insert("rights_basis", json::Value(rights_basis));
    record.insert("rights_evidence", json::Value(rights_evidence));
    // The status is fixed here and never read from the request; approval lives in separate
    // source_reviews rows.
    record.insert("status", "DECLARED_NOT_AUDITED");
    record.insert("title", json::Value(title));
    json::Value source(std::move(record));
    VKR_TRY(insert_record_row(db, "INSERT INTO sources VALUES(?1,?2)", {id}, source));
    return source;
}

Result<json::Value> create_board_action(store::Connection& db, const json::Value& data) {
    const std::string source_id = VKR_TRY(read_short_text(data, "source_id"));
    // Called only for its failure: an unknown source ends the action here, before the board's own
    // fields are checked. The row itself is not used.
    VKR_TRY(select_row_where(db, "sources", source_id));
    const std::string model = VKR_TRY(read_short_text(data, "model"));
    // measure_action compares this text with a report's device identifier, so a looser name stored
    // here could never match a report.
    if (!is_exact_iphone_model(model)) return fail("EXACT_IPHONE_MODEL_REQUIRED");
    const std::string board_code = VKR_TRY(read_short_text(data, "board_code"));
    const std::string revision = VKR_TRY(read_short_text(data, "revision"));
    const std::string id = new_atlas_id();
    json::Object record;
    record.insert("board_code", json::Value(board_code));
    record.insert("created_at", json::Value(now_rfc3339()));
    record.insert("id", json::Value(id));
    record.insert("model", json::Value(model));
    record.insert("revision", json::Value(revision));
    record.insert("source_id", json::Value(source_id));
    json::Value board(std::move(record));
    // Every failure of this insert is answered as a board that exists already, the one
    // failure a technician can cause here.
    const Status inserted = insert_record_row(db, "INSERT INTO boards VALUES(?1,?2,?3,?4,?5,?6)",
                                              {id, source_id, model, board_code, revision}, board);
    if (!inserted) return fail("BOARD_ALREADY_EXISTS", inserted.error().detail);
    return board;
}

// Checks the fields one at a time but stores a copy of the request. The texts therefore stay as
// sent, and members that no check looks at are kept as well.
Result<json::Value> create_point_action(store::Connection& db, const json::Value& data) {
    const std::string asset_id = VKR_TRY(read_short_text(data, "asset_id"));
    VKR_TRY(select_row_where(db, "assets", asset_id));
    const double x = VKR_TRY(read_finite_number(data, "x"));
    const double y = VKR_TRY(read_finite_number(data, "y"));
    if (!is_unit_coordinate(x) || !is_unit_coordinate(y)) return fail("INVALID_COORDINATE");
    const double expected_low = VKR_TRY(read_finite_number(data, "expected_low"));
    const double expected_high = VKR_TRY(read_finite_number(data, "expected_high"));
    // Equal bounds are allowed and describe a single accepted value. Both numbers are finite by
    // now, so this comparison cannot be slipped past by a NaN.
    if (expected_low > expected_high) return fail("INVALID_RANGE");
    const std::string method = VKR_TRY(read_short_text(data, "method"));
    if (!str_slice_contains(method, kMeasurementMethods)) return fail("INVALID_METHOD");
    const json::Value* guide = data.get("guide");
    // A null guide counts as no guide. A point without a card can still be created and reviewed,
    // but guided_start refuses it.
    if (guide && !guide->is_null()) VKR_TRY(validate_guide_card(*guide));
    json::Value point = data;
    for (std::string_view key : kPointTexts) VKR_TRY(read_required_text(data, key));
    // As sent, untrimmed: texts that differ by a blank are different branches.
    if (members_equal(data, "pass_branch", data, "fail_branch")) return fail("BRANCHES_MUST_DIFFER");
    const std::string id = new_atlas_id();
    json::Object& record = point.as_object();
    // Insert replaces a member that is already there, so these three lines have to follow the
    // copy: an id, status or created_at sent by the caller is overwritten.
    record.insert("id", json::Value(id));
    record.insert("status", "DRAFT_UNVERIFIED");
    record.insert("created_at", json::Value(now_rfc3339()));
    VKR_TRY(insert_record_row(db, "INSERT INTO points VALUES(?1,?2,?3)", {id, asset_id}, point));
    return point;
}

}  // namespace vkr::atlas
