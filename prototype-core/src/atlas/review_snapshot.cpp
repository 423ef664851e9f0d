/*
 * Loads a point together with the asset, board and source it hangs from, reads the newest review
 * of the source and of the point, and folds all of it into one JSON object. Control runs from
 * load_point_chain, which follows one link per row, to atlas_review_snapshot, which turns what is
 * lacking into blocker codes and derives readiness and status from that list alone.
 * has_source_rights_blocker later picks the two source codes out of such a list. A failed lookup
 * returns at once, so a caller gets a whole snapshot or an error.
 */
#include "atlas/review_snapshot.h"

#include "atlas/atlas_db.h"

namespace vkr::atlas {
namespace {

constexpr std::string_view kSourceRightsNotReviewed = "SOURCE_RIGHTS_NOT_REVIEWED";
constexpr std::string_view kReferenceOnlySource = "REFERENCE_ONLY_SOURCE";
constexpr std::string_view kPointNotFieldReviewed = "POINT_NOT_FIELD_REVIEWED";

// The record's link member, or "NOT_FOUND" when it is not a text.
Result<std::string> link(const json::Value& record, std::string_view key) {
    const json::Value* member = record.get(key);
    const auto* text = member ? member->if_string() : nullptr;
    if (text == nullptr) return fail("NOT_FOUND");
    return *text;
}

// No review, or a review without an approved member, counts as not approved.
bool is_approved(const std::optional<json::Value>& review) {
    if (!review) return false;
    const json::Value* approved = review->get("approved");
    return approved != nullptr && approved->get_bool() == true;
}

// A missing member becomes a default value instead of an error, so the snapshot still carries its
// key.
json::Value member_or_null(const json::Value& record, std::string_view key) {
    const json::Value* member = record.get(key);
    return member ? *member : json::Value();
}

}  // namespace

// The order is fixed because each row names the next: the point gives asset_id, the asset
// board_id, the board source_id.
Result<PointChain> load_point_chain(store::Connection& db, std::string_view point_id) {
    PointChain chain;
    chain.point = VKR_TRY(select_row_where(db, "points", point_id));
    chain.asset = VKR_TRY(select_row_where(db, "assets", VKR_TRY(link(chain.point, "asset_id"))));
    chain.board = VKR_TRY(select_row_where(db, "boards", VKR_TRY(link(chain.asset, "board_id"))));
    chain.source = VKR_TRY(select_row_where(db, "sources", VKR_TRY(link(chain.board, "source_id"))));
    return chain;
}

Result<json::Value> atlas_review_snapshot(store::Connection& db, std::string_view point_id) {
    PointChain chain = VKR_TRY(load_point_chain(db, point_id));
    json::Array blockers;
    // Reviews are kept under the id the source record carries for itself.
    const json::Value* source_id = chain.source.get("id");
    // An id that is missing or not a text becomes an empty key here, whereas a bad link in the
    // chain fails. The key is a view, so it has to be used before chain.source is moved into the
    // snapshot.
    const std::string_view source_key = source_id ? source_id->get_string().value_or("") : std::string_view();
    std::optional<json::Value> source_review =
        VKR_TRY(select_latest_review_data(db, "source_reviews", "source_id", source_key));
    if (!is_approved(source_review)) blockers.emplace_back(kSourceRightsNotReviewed);
    const json::Value* rights_basis = chain.source.get("rights_basis");
    // Checked apart from the review: an approved review does not lift this blocker.
    if (rights_basis && rights_basis->get_string() == std::string_view("REFERENCE_ONLY")) {
        blockers.emplace_back(kReferenceOnlySource);
    }
    std::optional<json::Value> point_review =
        VKR_TRY(select_latest_review_data(db, "point_reviews", "point_id", point_id));
    if (!is_approved(point_review)) blockers.emplace_back(kPointNotFieldReviewed);

    // Must be taken before the list is moved into the snapshot below.
    const bool ready = blockers.empty();
    json::Object snapshot;
    snapshot.insert("asset_sha256", member_or_null(chain.asset, "sha256"));
    snapshot.insert("blockers", json::Value(std::move(blockers)));
    snapshot.insert("board_code", member_or_null(chain.board, "board_code"));
    snapshot.insert("latest_point_review", point_review ? std::move(*point_review) : json::Value());
    snapshot.insert("latest_source_review", source_review ? std::move(*source_review) : json::Value());
    snapshot.insert("model", member_or_null(chain.board, "model"));
    snapshot.insert("point", std::move(chain.point));
    snapshot.insert("point_id", json::Value(point_id));
    snapshot.insert("ready", ready);
    snapshot.insert("revision", member_or_null(chain.board, "revision"));
    snapshot.insert("source", std::move(chain.source));
    snapshot.insert("status", ready ? "MANUAL_FIELD_REVIEW_RECORDED" : "DRAFT_UNVERIFIED");
    snapshot.insert("verification_scope", "MANUAL_LOCAL_RECORD_NOT_AUTHENTICATED_IDENTITY");
    return json::Value(std::move(snapshot));
}

// A value that is not an array gives false, and so does a list holding just
// POINT_NOT_FIELD_REVIEWED.
bool has_source_rights_blocker(const json::Value& blockers) {
    const json::Array* list = blockers.if_array();
    if (list == nullptr) return false;
    for (const json::Value& blocker : *list) {
        const std::optional<std::string_view> code = blocker.get_string();
        if (code == kSourceRightsNotReviewed || code == kReferenceOnlySource) return true;
    }
    return false;
}

}  // namespace vkr::atlas
