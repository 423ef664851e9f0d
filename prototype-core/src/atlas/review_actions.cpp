// Human judgement on the atlas: rights reviews of sources, field reviews of points, and
// readings taken at points that are ready.
#include "atlas/actions.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/guide_card.h"
#include "atlas/review_snapshot.h"
#include "text/unicode.h"

namespace vkr::atlas {
namespace {

// A reviewer may not review their own work; letter case does not make another person.
bool same_person(std::string_view reviewer, const json::Value& record) {
    const json::Value* author = record.get("author");
    // A missing author, or one that is not text, compares as empty text.
    const std::string_view author_text = author ? author->get_string().value_or("") : std::string_view();
    // "MINH" and "Minh" are one person, while "Mi nh" is another, because blanks inside the name
    // are not removed.
    return text::to_lower_full(reviewer) == text::to_lower_full(author_text);
}

// False when the member is missing or is not text, so callers need no check of their own.
bool text_member_is(const json::Value& record, std::string_view key, std::string_view text) {
    const json::Value* member = record.get(key);
    return member != nullptr && member->get_string() == text;
}

// The request's model, board code and revision against the board (or snapshot) values.
bool same_board_scope(const json::Value& request, const json::Value& board) {
    for (std::string_view key : {"model", "board_code", "revision"}) {
        // The comparison is exact: board code "820" does not match "820-02652".
        if (!members_equal(request, key, board, key)) return false;
    }
    return true;
}

// A missing or non-numeric member reads as 0.0. Points written by create_point_action have both
// bounds checked as finite numbers, so the fallback matters only for rows that came about another
// way.
double number_member(const json::Value& record, std::string_view key) {
    const json::Value* member = record.get(key);
    return member ? member->get_f64().value_or(0.0) : 0.0;
}

}  // namespace

// A refusal needs an independent reviewer and evidence just as an approval does; only the rights
// conditions are limited to approvals. Each review is added as a new row and earlier ones stay.
Result<json::Value> review_source_action(store::Connection& db, const json::Value& data) {
    const std::string source_id = VKR_TRY(read_short_text(data, "source_id"));
    const json::Value source = VKR_TRY(select_row_where(db, "sources", source_id));
    const std::string reviewer = VKR_TRY(read_short_text(data, "reviewer"));
    if (same_person(reviewer, source)) return fail("INDEPENDENT_REVIEW_REQUIRED");
    const bool approved = read_flag(data, "approved");
    const std::string evidence_ref = VKR_TRY(read_required_text(data, "evidence_ref"));
    // A REFERENCE_ONLY source cannot be approved here even with rights_checked set. Evidence is
    // read before this test, so an approval lacking both evidence and the rights check is answered
    // with the evidence error.
    if (approved && (text_member_is(source, "rights_basis", "REFERENCE_ONLY") || !read_flag(data, "rights_checked"))) {
        return fail("SOURCE_RIGHTS_NOT_REVIEWED");
    }
    json::Object record;
    // This is the flag as read, not as sent: a request with the text "true" is stored as false.
    record.insert("approved", approved);
    record.insert("created_at", json::Value(now_rfc3339()));
    record.insert("evidence_ref", json::Value(evidence_ref));
    record.insert("reviewer", json::Value(reviewer));
    record.insert("source_id", json::Value(source_id));
    json::Value review(std::move(record));
    VKR_TRY(insert_record_row(db, "INSERT INTO source_reviews(source_id,data) VALUES(?1,?2)", {source_id}, review));
    return review;
}

// Everything inside the approved branch is proof for an approval. A refusal skips it and needs
// only a known point, another reviewer and evidence, so a point can be refused even while its
// source is still unreviewed.
Result<json::Value> review_point_action(store::Connection& db, const json::Value& data) {
    const std::string point_id = VKR_TRY(read_short_text(data, "point_id"));
    const PointChain chain = VKR_TRY(load_point_chain(db, point_id));
    const std::string reviewer = VKR_TRY(read_short_text(data, "reviewer"));
    if (same_person(reviewer, chain.point)) return fail("INDEPENDENT_REVIEW_REQUIRED");
    const bool approved = read_flag(data, "approved");
    // Only presence is checked. The review stores the request's own text, blanks included.
    VKR_TRY(read_required_text(data, "evidence_ref"));
    if (approved) {
        const json::Value* guide = chain.point.get("guide");
        if (guide && !guide->is_null()) {
            // The card checked is the one stored with the point, not anything in the request, and
            // guide_checked is asked for only when there is such a card.
            VKR_TRY(validate_guide_card(*guide));
            if (!read_flag(data, "guide_checked")) return fail("GUIDE_REVIEW_REQUIRED");
        }
        const json::Value snapshot = VKR_TRY(atlas_review_snapshot(db, point_id));
        const json::Value* blockers = snapshot.get("blockers");
        // Only rights blockers stop the approval. Asking for a ready snapshot would never succeed
        // for a first approval, since the point counts as not field reviewed until this very
        // review is stored.
        if (blockers && has_source_rights_blocker(*blockers)) return fail("SOURCE_RIGHTS_NOT_REVIEWED");
        if (!same_board_scope(data, chain.board)) return fail("BOARD_SCOPE_MISMATCH");
        // The reviewer has to repeat the unit and method instead of just confirming them. The
        // match is exact, so "V " does not stand for "V".
        const bool field_evidence = read_flag(data, "point_identity_checked") &&
                                    read_flag(data, "condition_confirmed") &&
                                    members_equal(data, "unit", chain.point, "unit") &&
                                    members_equal(data, "method", chain.point, "method");
        if (!field_evidence) return fail("FIELD_EVIDENCE_REQUIRED");
        const double reference = VKR_TRY(read_finite_number(data, "reference_measurement"));
        // Both bounds are inside the range: with an upper bound of 0.7, a reference of 0.7 passes
        // and 0.7000001 is refused.
        if (reference < number_member(chain.point, "expected_low") ||
            reference > number_member(chain.point, "expected_high")) {
            return fail("REFERENCE_MEASUREMENT_OUT_OF_RANGE");
        }
    }
    json::Value review = data;
    review.as_object().insert("created_at", json::Value(now_rfc3339()));
    VKR_TRY(insert_record_row(db, "INSERT INTO point_reviews(point_id,data) VALUES(?1,?2)", {point_id}, review));
    return review;
}

Result<json::Value> measure_action(store::Connection& db, const json::Value& data) {
    const std::string point_id = VKR_TRY(read_short_text(data, "point_id"));
    json::Value snapshot = VKR_TRY(atlas_review_snapshot(db, point_id));
    // Readiness is settled before the report is looked up, so a point that is not ready gives this
    // code even when the report is unknown too. The dereference relies on the snapshot carrying
    // "ready" in each case.
    if (snapshot.get("ready")->get_bool() != true) return fail("POINT_NOT_FIELD_REVIEWED");
    const std::string artifact_sha256 = VKR_TRY(read_short_text(data, "artifact_sha256"));
    const json::Value artifact = VKR_TRY(select_row_where(db, "artifacts", artifact_sha256));
    if (!text_member_is(artifact, "kind", "dorer_full")) return fail("DORER_EVIDENCE_REQUIRED");
    // Two separate matches are needed: the report must come from the board's model, and the
    // request must name the same model, board code and revision.
    if (!members_equal(artifact, "device_identifier", snapshot, "model")) return fail("BOARD_SCOPE_MISMATCH");
    if (!same_board_scope(data, snapshot)) return fail("BOARD_SCOPE_MISMATCH");
    const json::Value& point = *snapshot.get("point");
    if (!members_equal(data, "unit", point, "unit") || !read_flag(data, "condition_confirmed")) {
        return fail("UNIT_OR_CONDITION_MISMATCH");
    }
    const double value = VKR_TRY(read_finite_number(data, "actual_value"));
    // Both ends count as inside. For a lower bound of 0.3, a reading of 0.3 takes pass_branch and
    // 0.29 takes fail_branch; a reading above the upper bound takes fail_branch as well.
    const bool inside = number_member(point, "expected_low") <= value && value <= number_member(point, "expected_high");
    const std::string_view branch_kind = inside ? "pass_branch" : "fail_branch";
    const std::string observer = VKR_TRY(read_short_text(data, "observer"));
    VKR_TRY(read_required_text(data, "evidence_ref"));

    json::Value measurement = data;
    json::Object& record = measurement.as_object();
    // Replaces the observer as sent with the trimmed text, so " Tuan " is stored as "Tuan". The
    // other members of the request keep their blanks.
    record.insert("observer", json::Value(observer));
    record.insert("branch_kind", json::Value(branch_kind));
    // The branch name doubles as the key of the point's text for that branch, so the values chosen
    // above must stay equal to the point's member names.
    const json::Value* next_step = point.get(branch_kind);
    record.insert("next_step", next_step ? *next_step : json::Value());
    record.insert("created_at", json::Value(now_rfc3339()));
    record.insert("repair_verification", "NOT_VERIFIED");
    // Copies the review that made the point ready into the reading, so a later refusal or approval
    // does not change what this reading was based on.
    record.insert("point_review_snapshot", *snapshot.get("latest_point_review"));
    VKR_TRY(insert_record_row(db, "INSERT INTO measurements(point_id,artifact_sha256,data) VALUES(?1,?2,?3)",
                              {point_id, artifact_sha256}, measurement));
    return measurement;
}

}  // namespace vkr::atlas
