// Review snapshots, reviews, measurements, the guided flow and the batch analysis.
#include <gtest/gtest.h>

#include "atlas/actions.h"
#include "atlas/fixtures_for_tests.h"
#include "atlas/review_snapshot.h"
#include "knowledge/log_analysis.h"
#include "recognition_db/core_record_json.h"

namespace vkr::atlas {
namespace {

using test_support::AtlasTest;
using test_support::panic_report;
using test_support::parse;
using test_support::with;
using test_support::without;

// Builds an analyze_batch request, keeping the inputs in the order given; repeated names or texts
// go in as they are.
json::Value batch(std::initializer_list<std::pair<std::string, std::string>> inputs) {
    json::Array array;
    for (const auto& [filename, raw_text] : inputs) {
        array.push_back(json::Value(json::Object{{"filename", json::Value(filename)}, {"raw_text", json::Value(raw_text)}}));
    }
    return json::Value(json::Object{{"inputs", json::Value(std::move(array))}});
}

// Returns a copy on purpose: callers pass the temporary that must() answers, and a reference into
// it would not outlive the call. The snapshot has to carry "blockers", because the pointer is not
// checked.
json::Value blockers_of(const json::Value& snapshot) { return *snapshot.get("blockers"); }

// Walks one point from three blockers to one. Approvals of the wrong type leave all three, real
// approvals clear the two that reviews can clear, and the reference-only blocker stays because it
// comes from the source's own rights basis.
TEST_F(AtlasTest, SnapshotBlockersInOrder) {
    const std::string source = make_source("REFERENCE_ONLY");
    const std::string board = make_board(source);
    // The reference-only source refuses photos; put one in place the way an older file could hold it.
    ASSERT_TRUE(db().exec("INSERT INTO assets VALUES('photo','" + board + "','h','front',x'00','{\"board_id\":\"" + board +
                          "\",\"sha256\":\"h\"}')"));
    // The second argument leaves out the guide card, so no card can affect the blockers seen here.
    const std::string point = make_point("photo", false);
    const std::string query = R"({"point_id":")" + point + R"("})";
    json::Value snapshot = must("readiness", query);
    // The array is compared whole, so the order of the blockers is part of what is tested, not
    // just their presence.
    EXPECT_EQ(blockers_of(snapshot), parse(R"(["SOURCE_RIGHTS_NOT_REVIEWED","REFERENCE_ONLY_SOURCE","POINT_NOT_FIELD_REVIEWED"])"));
    EXPECT_EQ(snapshot.get("ready")->get_bool(), false);
    EXPECT_EQ(snapshot.get("status")->as_string(), "DRAFT_UNVERIFIED");
    // With no review on record the members are present and null, so a reader can dereference them
    // before asking for their type.
    EXPECT_TRUE(snapshot.get("latest_point_review")->is_null());
    EXPECT_TRUE(snapshot.get("latest_source_review")->is_null());
    EXPECT_EQ(snapshot.get("asset_sha256")->as_string(), "h");
    EXPECT_EQ(snapshot.get("verification_scope")->as_string(), "MANUAL_LOCAL_RECORD_NOT_AUTHENTICATED_IDENTITY");
    EXPECT_TRUE(has_source_rights_blocker(blockers_of(snapshot)));
    // Another blocker, a number and a null are passed over without a failure; only a rights
    // blocker makes the answer true.
    EXPECT_FALSE(has_source_rights_blocker(parse(R"(["POINT_NOT_FIELD_REVIEWED",1,null])")));
    EXPECT_FALSE(has_source_rights_blocker(parse("[]")));

    // Approvals that are not the literal true do not count.
    ASSERT_TRUE(db().exec("INSERT INTO source_reviews(source_id,data) VALUES('" + source + "','{\"approved\":\"true\"}');"
                          "INSERT INTO point_reviews(point_id,data) VALUES('" + point + "','{\"approved\":1}')"));
    // The rows just inserted hold the text "true" and the number 1. They are now the newest
    // reviews, yet the count stays at three.
    EXPECT_EQ(blockers_of(must("readiness", query)).as_array().size(), 3u);
    ASSERT_TRUE(db().exec("INSERT INTO source_reviews(source_id,data) VALUES('" + source + "','{\"approved\":true}');"
                          "INSERT INTO point_reviews(point_id,data) VALUES('" + point + "','{\"approved\":true}')"));
    EXPECT_EQ(blockers_of(must("readiness", query)), parse(R"(["REFERENCE_ONLY_SOURCE"])"));
}

// Shows that the newest point review decides: the approval from make_ready_point is still stored
// when the refusal follows it, but it no longer counts.
TEST_F(AtlasTest, ReadyPointAndANewerRefusal) {
    const ReadyPoint ready = make_ready_point();
    const std::string query = R"({"point_id":")" + ready.point + R"("})";
    const json::Value snapshot = must("readiness", query);
    EXPECT_EQ(blockers_of(snapshot), parse("[]"));
    EXPECT_EQ(snapshot.get("status")->as_string(), "MANUAL_FIELD_REVIEW_RECORDED");
    EXPECT_EQ(snapshot.get("model")->as_string(), "iPhone14,2");
    EXPECT_EQ(snapshot.get("point_id")->as_string(), ready.point);
    // A newer refusal takes the approval back.
    must("review_point", with(point_review_data(ready.point), "approved", json::Value(false)));
    // Only the point's blocker comes back, since the source's approval is untouched by a refusal
    // of the point.
    EXPECT_EQ(blockers_of(must("readiness", query)), parse(R"(["POINT_NOT_FIELD_REVIEWED"])"));
}

// Covers who may review a source, what an approval needs and how the flag is stored. Every case
// changes a review that would otherwise be accepted, so the code it expects has a single cause.
TEST_F(AtlasTest, SourceReviews) {
    const std::string own = make_source("OWN_PHOTO", "Minh");
    const std::string reference = make_source("REFERENCE_ONLY", "Minh");
    // The evidence carries outer blanks so that the stored record below can show they are trimmed.
    const json::Value review = with(parse(R"({"reviewer":"Lan","approved":true,"rights_checked":true,"evidence_ref":" e "})"),
                                    "source_id", json::Value(own));
    struct Case {
        const char* name;
        json::Value data;
        const char* expected;
    };
    const Case cases[] = {
        {"unknown source", with(review, "source_id", json::Value("none")), "NOT_FOUND"},
        {"author in other case", with(review, "reviewer", json::Value("MINH")), "INDEPENDENT_REVIEW_REQUIRED"},
        {"inner space is someone else", with(review, "reviewer", json::Value("Mi nh")), "ok"},
        {"no rights check", without(review, "rights_checked"), "SOURCE_RIGHTS_NOT_REVIEWED"},
        {"reference only", with(review, "source_id", json::Value(reference)), "SOURCE_RIGHTS_NOT_REVIEWED"},
        {"refusal is stored anyway", without(without(with(review, "source_id", json::Value(reference)), "approved"), "rights_checked"), "ok"},
        {"no evidence", without(review, "evidence_ref"), "REQUIRED_FIELD"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("review_source", c.data), c.expected) << c.name;
    // The text "true" is not an approval. The request still succeeds, because what remains is a
    // valid refusal with a reviewer and evidence.
    const json::Value stored = must("review_source", with(review, "approved", json::Value("true")));
    // created_at depends on the clock, so it is taken from the answer itself; every other member
    // is fixed. Comparing the whole object also shows that rights_checked is not stored.
    EXPECT_EQ(stored, parse(R"({"approved":false,"created_at":)" + json::compact_json_text(*stored.get("created_at")) +
                            R"(,"evidence_ref":"e","reviewer":"Lan","source_id":")" + own + R"("})"));
}

// The cases run in two groups because approve_source changes the state for all that follow. Before
// it, an otherwise complete approval must fail on rights; after it, the same review can reach the
// later checks.
TEST_F(AtlasTest, PointReviews) {
    const std::string source = make_source();
    const std::string asset = make_asset(make_board(source));
    const std::string point = make_point(asset);
    // A second point on the same photo without a card, used to show that guide_checked is needed
    // only where there is a card to check.
    const std::string plain_point = make_point(asset, false);
    const json::Value review = point_review_data(point);
    struct Case {
        const char* name;
        json::Value data;
        const char* expected;
    };
    // Before the source's rights are approved.
    const Case before_source[] = {
        {"rights block approval", review, "SOURCE_RIGHTS_NOT_REVIEWED"},
        {"refusal is stored", with(review, "approved", json::Value(false)), "ok"},
    };
    for (const Case& c : before_source) EXPECT_EQ(code_of("review_point", c.data), c.expected) << c.name;
    // Must come after the first group and before the second. Left out, the cases about scope,
    // evidence and range would all stop at the rights code.
    approve_source(source);
    const Case cases[] = {
        {"unknown point", with(review, "point_id", json::Value("none")), "NOT_FOUND"},
        {"own point", with(review, "reviewer", json::Value("minh")), "INDEPENDENT_REVIEW_REQUIRED"},
        {"card not checked", without(review, "guide_checked"), "GUIDE_REVIEW_REQUIRED"},
        {"no card, no check needed", without(with(review, "point_id", json::Value(plain_point)), "guide_checked"), "ok"},
        {"other revision", with(review, "revision", json::Value("B")), "BOARD_SCOPE_MISMATCH"},
        {"identity not checked", without(review, "point_identity_checked"), "FIELD_EVIDENCE_REQUIRED"},
        {"unit with a blank", with(review, "unit", json::Value("V ")), "FIELD_EVIDENCE_REQUIRED"},
        {"other method", with(review, "method", json::Value("CONTINUITY")), "FIELD_EVIDENCE_REQUIRED"},
        {"no reference", without(review, "reference_measurement"), "INVALID_NUMBER"},
        {"at the upper bound", with(review, "reference_measurement", json::Value(0.7)), "ok"},
        {"just above", with(review, "reference_measurement", json::Value(0.7000001)), "REFERENCE_MEASUREMENT_OUT_OF_RANGE"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("review_point", c.data), c.expected) << c.name;
    // "note" is a member no check knows. It comes back with its blanks, which shows that a point
    // review keeps the whole request, unlike a source review.
    const json::Value stored = must("review_point", with(review, "note", json::Value(" kept ")));
    EXPECT_EQ(stored.get("note")->as_string(), " kept ");
    EXPECT_TRUE(stored.get("created_at")->is_string());
}

// First the refusals in the order measure_action makes its checks, then one reading exactly on the
// lower bound and one just below it.
TEST_F(AtlasTest, Measurements) {
    const ReadyPoint ready = make_ready_point();
    // Plain words are analysed and stored as an artifact too, but not with the kind a measurement
    // needs. The digest therefore exists, and the case below fails on the kind and not with
    // NOT_FOUND.
    const std::string unsupported = [&] {
        return must("analyze_batch", batch({{"b.txt", "just some words"}}))
            .get("observations")->as_array().at(0).get("sha256")->as_string();
    }();
    // A report of the right kind from another phone model, so that only the device comparison can
    // refuse it.
    const std::string other_model = store_report("iPhone15,3", "77aa");
    // A complete reading whose value, 0.3, is the point's lower bound. The blanks around observer
    // and evidence_ref differ in fate: the first are trimmed, the second kept.
    const json::Value reading = parse(R"({"point_id":")" + ready.point + R"(","artifact_sha256":")" + ready.artifact +
                                      R"(","model":"iPhone14,2","board_code":"820-02652","revision":"A","unit":"V",
                                      "condition_confirmed":true,"actual_value":0.3,"observer":" Tuan ","evidence_ref":" r1 "})");
    // On the same photo as the ready point, so the source and board are in order and only its own
    // review is missing.
    const std::string unready = make_point(ready.asset);
    struct Case {
        const char* name;
        json::Value data;
        const char* expected;
    };
    const Case cases[] = {
        // Not ready: refused before the report is even looked at.
        {"point not ready", with(with(reading, "point_id", json::Value(unready)), "artifact_sha256", json::Value("none")), "POINT_NOT_FIELD_REVIEWED"},
        {"unknown report", with(reading, "artifact_sha256", json::Value("none")), "NOT_FOUND"},
        {"unsupported report", with(reading, "artifact_sha256", json::Value(unsupported)), "DORER_EVIDENCE_REQUIRED"},
        {"report of another model", with(reading, "artifact_sha256", json::Value(other_model)), "BOARD_SCOPE_MISMATCH"},
        {"other board code", with(reading, "board_code", json::Value("820")), "BOARD_SCOPE_MISMATCH"},
        {"other unit", with(reading, "unit", json::Value("mV")), "UNIT_OR_CONDITION_MISMATCH"},
        {"condition not confirmed", without(reading, "condition_confirmed"), "UNIT_OR_CONDITION_MISMATCH"},
        {"value as text", with(reading, "actual_value", json::Value("0.5")), "INVALID_NUMBER"},
        {"no observer", without(reading, "observer"), "REQUIRED_FIELD"},
    };
    // None of these cases is expected to succeed, which is what allows the count of zero below.
    for (const Case& c : cases) EXPECT_EQ(code_of("measure", c.data), c.expected) << c.name;
    EXPECT_EQ(count_rows("measurements"), 0);

    // 0.3 equals the lower bound and must still count as a pass; a strict comparison would send it
    // to fail_branch.
    const json::Value at_low = must("measure", reading);
    EXPECT_EQ(at_low.get("branch_kind")->as_string(), "pass_branch");
    EXPECT_EQ(at_low.get("next_step")->as_string(), "check the PMIC");
    EXPECT_EQ(at_low.get("observer")->as_string(), "Tuan");
    EXPECT_EQ(at_low.get("evidence_ref")->as_string(), " r1 ");
    EXPECT_EQ(at_low.get("repair_verification")->as_string(), "NOT_VERIFIED");
    // The copy inside the reading must equal the review that readiness reports at that moment.
    EXPECT_EQ(*at_low.get("point_review_snapshot"),
              *must("readiness", R"({"point_id":")" + ready.point + R"("})").get("latest_point_review"));
    // 0.29 is just under the bound of 0.3, so the branch and its next step both change while the
    // rest of the reading is the same.
    const json::Value below = must("measure", with(reading, "actual_value", json::Value(0.29)));
    EXPECT_EQ(below.get("branch_kind")->as_string(), "fail_branch");
    EXPECT_EQ(below.get("next_step")->as_string(), "replace the filter");
    EXPECT_EQ(count_rows("measurements"), 2);
    // Index 1 is the second reading stored. The row must equal the answer, so the caller was shown
    // just what was written.
    EXPECT_EQ(select_all_rows(db(), "measurements").value().at(1), below);
}

// Each test starts with a ready point and a valid start request. No session is open yet: a test
// has to run guided_start and put the id in session_ before it uses session_data or newest_event.
class GuidedTest : public AtlasTest {
protected:
    void SetUp() override {
        // Runs first because make_ready_point works on the base fixture's database; start_ in turn
        // needs the ids that ready_ holds.
        AtlasTest::SetUp();
        ready_ = make_ready_point();
        start_ = parse(R"({"point_id":")" + ready_.point + R"(","artifact_sha256":")" + ready_.artifact +
                       R"(","model":"iPhone14,2","board_code":"820-02652","revision":"A","tool":"DIGITAL_MULTIMETER"})");
    }
    // Reads session_ at the time of the call, so data built before the session starts would carry
    // an empty id. extra_json must be an object, since the id is inserted into it.
    json::Value session_data(std::string_view extra_json = "{}") {
        json::Value data = parse(extra_json);
        data.as_object().insert("session_id", json::Value(session_));
        return data;
    }
    json::Value newest_event() {
        // A failed query throws at value(), whereas a session without events gives a null value,
        // so a missing event shows up as a failed comparison.
        return select_latest_review_data(db(), "guided_events", "session_id", session_).value().value_or(json::Value());
    }

    ReadyPoint ready_;
    json::Value start_;
    std::string session_;
};

// All four flags are set, so a test can take one away and know that it alone caused the refusal.
constexpr const char* kChecklist = R"({"safety_checked":true,"probes_checked":true,"tool_checked":true,"before_checked":true})";

// Each start differs from the valid one in a single way, and none may leave an event behind. The
// last case first changes the point's newest review, so it has to come after the others.
TEST_F(GuidedTest, StartChecks) {
    struct Case {
        const char* name;
        json::Value data;
        const char* expected;
    };
    const std::string unsupported = [&] {
        return must("analyze_batch", batch({{"b.txt", "just some words"}}))
            .get("observations")->as_array().at(0).get("sha256")->as_string();
    }();
    const std::string plain = make_point(ready_.asset, false);
    // The card-less point is approved first, so it is ready and can fail only for want of a card.
    // guide_checked may be false here because there is no card to check.
    must("review_point", with(point_review_data(plain), "guide_checked", json::Value(false)));
    const Case cases[] = {
        {"card-less point", with(start_, "point_id", json::Value(plain)), "GUIDE_INCOMPLETE"},
        {"unsupported report", with(start_, "artifact_sha256", json::Value(unsupported)), "BOARD_SCOPE_MISMATCH"},
        {"other revision", with(start_, "revision", json::Value("B")), "BOARD_SCOPE_MISMATCH"},
        {"other tool", with(start_, "tool", json::Value("USB_METER")), "GUIDE_TOOL_MISMATCH"},
        {"unknown point", with(start_, "point_id", json::Value("none")), "NOT_FOUND"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("guided_start", c.data), c.expected) << c.name;
    // A newer approving review without the card check (the review action itself refuses to
    // write one for a point with a card, so the row is put in place the way an older
    // program could have left it).
    ASSERT_TRUE(db().exec("INSERT INTO point_reviews(point_id,data) VALUES('" + ready_.point + "','{\"approved\":true}')"));
    // The inserted row approves the point, so it is still ready, but it says nothing about the
    // card. The start must therefore look at guide_checked in the newest review and not only at
    // readiness.
    EXPECT_EQ(code_of("guided_start", start_), "GUIDE_REVIEW_REQUIRED");
    // Counted after all six refused starts, so a single event written too early by any of them
    // would show.
    EXPECT_EQ(count_rows("guided_events"), 0);
}

// Follows one session through PREPARE, MEASURE, AFTER and RECORDED. Between the accepted steps it
// sends steps that are out of order or incomplete and checks that the session does not move.
TEST_F(GuidedTest, WholeSessionInOrder) {
    const json::Value first = must("guided_start", with(start_, "note", json::Value(" as sent ")));
    // Has to be set before the first session_data call, which puts this id in the request.
    session_ = first.get("session_id")->as_string();
    EXPECT_EQ(first.get("stage")->as_string(), "PREPARE");
    EXPECT_EQ(first.get("context")->get("note")->as_string(), " as sent ");
    EXPECT_EQ(first.get("repair_verification")->as_string(), "NOT_VERIFIED");
    // The answer and the stored event are the same value; later steps are checked the same way.
    EXPECT_EQ(newest_event(), first);

    EXPECT_EQ(code_of("guided_prepare", R"({"session_id":"unknown"})"), "NOT_FOUND");
    // The session is at PREPARE. The request holds no reading either, so getting the sequence code
    // shows that the stage is checked before the content.
    EXPECT_EQ(code_of("guided_measure", session_data()), "GUIDE_SEQUENCE_REQUIRED");
    EXPECT_EQ(code_of("guided_pause", session_data()), "UNKNOWN_ACTION");
    // Three of the four flags are true and an unrelated null member is present; the one missing
    // flag is enough to refuse.
    EXPECT_EQ(code_of("guided_prepare", without(with(session_data(kChecklist), "x", json::Value()), "tool_checked")),
              "GUIDE_CHECKLIST_REQUIRED");
    const json::Value prepared = must("guided_prepare", session_data(kChecklist));
    EXPECT_EQ(prepared.get("stage")->as_string(), "MEASURE");
    // The preparation keeps the request whole, session_id included.
    EXPECT_EQ(*prepared.get("preparation"), session_data(kChecklist));
    EXPECT_EQ(newest_event(), prepared);
    // The same request that just succeeded is refused, because the session has moved on to
    // MEASURE.
    EXPECT_EQ(code_of("guided_prepare", session_data(kChecklist)), "GUIDE_SEQUENCE_REQUIRED");

    // A refused reading writes nothing and leaves the session where it was.
    EXPECT_EQ(code_of("guided_measure", session_data(R"({"actual_value":5,"observer":"Tuan","evidence_ref":"r","unit":"V"})")),
              "UNIT_OR_CONDITION_MISMATCH");
    // The newest event is still the one written by guided_prepare, so the technician can send the
    // reading again.
    EXPECT_EQ(newest_event().get("stage")->as_string(), "MEASURE");
    EXPECT_EQ(count_rows("measurements"), 0);
    // The request names no report, model, board code or revision; those come from the context kept
    // since guided_start. The value 5 lies above the point's range and so leads to fail_branch.
    const json::Value measured = must("guided_measure", session_data(
        R"({"actual_value":5,"observer":"Tuan","evidence_ref":"r","unit":"V","condition_confirmed":true})"));
    EXPECT_EQ(measured.get("stage")->as_string(), "AFTER");
    EXPECT_EQ(measured.get("measurement")->get("branch_kind")->as_string(), "fail_branch");
    // The localized text must belong to the branch the reading took, so both languages name
    // fail_branch.
    EXPECT_EQ(*measured.get("next_step_localized"), parse(R"({"vi":"vi fail_branch","en":"en fail_branch"})"));
    // The context is carried from event to event unchanged, which lets the newest event alone
    // describe the session.
    EXPECT_EQ(*measured.get("context"), *first.get("context"));
    EXPECT_EQ(newest_event(), measured);
    EXPECT_EQ(count_rows("measurements"), 1);

    // The three refusals each spoil one thing: after_checked is missing here, then the note, then
    // the status is one that is not accepted. All of them leave the session at AFTER, so the
    // finish below still works.
    EXPECT_EQ(code_of("guided_finish", session_data(R"({"outcome_note":"n","outcome_status":"NOT_FIXED"})")),
              "GUIDE_CHECKLIST_REQUIRED");
    EXPECT_EQ(code_of("guided_finish", session_data(R"({"after_checked":true,"outcome_status":"NOT_FIXED"})")),
              "REQUIRED_FIELD");
    EXPECT_EQ(code_of("guided_finish", session_data(R"({"after_checked":true,"outcome_note":"n","outcome_status":"FIXED"})")),
              "OUTCOME_REVIEW_REQUIRED");
    // The status is matched and stored without its blanks, while the note keeps them.
    const json::Value finished = must("guided_finish", session_data(
        R"({"after_checked":true,"outcome_note":" kept ","outcome_status":" REPORTED_FIXED "})"));
    EXPECT_EQ(finished.get("stage")->as_string(), "RECORDED");
    EXPECT_EQ(finished.get("outcome_status")->as_string(), "REPORTED_FIXED");
    EXPECT_EQ(finished.get("outcome_note")->as_string(), " kept ");
    // Even a reported fix leaves this at NOT_VERIFIED: the session records what the technician
    // says and does not confirm the repair.
    EXPECT_EQ(finished.get("repair_verification")->as_string(), "NOT_VERIFIED");
    EXPECT_EQ(newest_event(), finished);
    // RECORDED is the end: none of the three steps is accepted again. The data suits only
    // guided_prepare, yet all three give the sequence code, because the stage is checked first.
    for (const char* step : {"guided_prepare", "guided_measure", "guided_finish"}) {
        EXPECT_EQ(code_of(step, session_data(kChecklist)), "GUIDE_SEQUENCE_REQUIRED") << step;
    }
    // One event for each of the four accepted steps; the refused requests in between added none.
    EXPECT_EQ(count_rows("guided_events"), 4);
}

// Readiness is looked at again during the session and not only at its start. The refusal arrives
// after guided_start, and a complete checklist no longer gets through.
TEST_F(GuidedTest, APointThatStopsBeingReadyStopsTheSession) {
    session_ = must("guided_start", start_).get("session_id")->as_string();
    must("review_point", with(point_review_data(ready_.point), "approved", json::Value(false)));
    EXPECT_EQ(code_of("guided_prepare", session_data(kChecklist)), "POINT_NOT_FIELD_REVIEWED");
}

// The reading and its event are stored together or not at all: an event that cannot be
// written takes its reading back, and a retry leaves exactly one.
TEST_F(GuidedTest, ReadingAndEventAreOneUnit) {
    session_ = must("guided_start", start_).get("session_id")->as_string();
    // Must run before the trigger exists, because this step writes an event too and would be
    // refused by it.
    must("guided_prepare", session_data(kChecklist));
    // RAISE(ABORT) undoes only the failing insert and leaves an open transaction open, so a
    // reading already inserted would stay unless the action rolls back itself. A TEMP trigger
    // belongs to this connection and is not kept in the database file.
    ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER refuse_after BEFORE INSERT ON guided_events "
                          "BEGIN SELECT RAISE(ABORT,'disk full'); END"));
    const json::Value reading = session_data(R"({"actual_value":0.5,"observer":"T","evidence_ref":"r","unit":"V","condition_confirmed":true})");
    EXPECT_EQ(code_of("guided_measure", reading), "DATABASE_ERROR");
    EXPECT_EQ(count_rows("measurements"), 0);
    ASSERT_TRUE(db().exec("DROP TRIGGER refuse_after"));
    // The identical request now succeeds, which also shows that the failed attempt left the
    // session at MEASURE.
    must("guided_measure", reading);
    EXPECT_EQ(count_rows("measurements"), 1);
    // A transaction left open by the failed attempt would make later actions that begin their own
    // fail.
    EXPECT_FALSE(db().in_transaction());
}

// One bad input must keep the whole batch out of the database. The second half shows how repeated
// texts are stored: one artifact per text, and one alias per name it came under.
TEST_F(AtlasTest, BatchAnalysisIsAllOrNothing) {
    struct Case {
        const char* name;
        json::Value data;
        const char* expected;
    };
    json::Array many;
    // All 33 inputs are valid on their own, so only their number can be the reason for the
    // refusal.
    for (int i = 0; i < 33; ++i) many.push_back(parse(R"({"filename":"f","raw_text":"x"})"));
    const Case cases[] = {
        {"no inputs", parse("{}"), "INVALID_INPUT"},
        {"object", parse(R"({"inputs":{}})"), "INVALID_INPUT"},
        {"a number", parse(R"({"inputs":[1]})"), "INVALID_INPUT"},
        {"empty", parse(R"({"inputs":[]})"), "BATCH_LIMIT"},
        {"33", json::Value(json::Object{{"inputs", json::Value(std::move(many))}}), "BATCH_LIMIT"},
        {"third empty", batch({{"a", panic_report()}, {"b", panic_report("iPhone15,3")}, {"c", ""}}), "EMPTY_LOG"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("analyze_batch", c.data), c.expected) << c.name;
    // In the last case two good reports come before the empty one, so storing inputs one by one as
    // they are analysed would leave rows here.
    EXPECT_EQ(count_rows("artifacts"), 0);

    // Three inputs carry one text. It gives one observation and two duplicates, and the names
    // a.ips and b.ips make two aliases; the second a.ips adds none.
    const json::Value summary = must("analyze_batch", batch({{"a.ips", panic_report()}, {"b.ips", panic_report()}, {"a.ips", panic_report()}}));
    // The summary is the knowledge analysis's own, which counts a repeated text once.
    EXPECT_EQ(summary.get("observations")->as_array().size(), 1u);
    EXPECT_EQ(summary.get("duplicate_artifacts")->get_u64(), 2u);
    EXPECT_EQ(count_rows("artifacts"), 1);
    EXPECT_EQ(count_rows("artifact_aliases"), 2);
    const json::Value stored = select_all_rows(db(), "artifacts").value().at(0);
    EXPECT_EQ(stored.get("kind")->as_string(), "dorer_full");
    EXPECT_EQ(stored.get("device_identifier")->as_string(), "iPhone14,2");
    // The columns are read as raw text because the order of members is being tested, and a parsed
    // value might not show it.
    store::Statement first_time = db().prepare("SELECT created_at, analysis FROM artifacts").value();
    ASSERT_TRUE(first_time.step().value());
    const std::string created_at = first_time.column_text(0).value();
    const std::string analysis = first_time.column_text(1).value();
    // The analysis is kept as the record's own text, members in declared order.
    std::string declared_order;
    // The expected text is built from the analysis under "a.ips", the first name the report was
    // sent with.
    recognition_db::artifact_record_to_json_text(knowledge::legacy_analyze_log({"a.ips", panic_report()}).value(),
                                                 declared_order);
    EXPECT_EQ(analysis, declared_order);
    EXPECT_TRUE(analysis.starts_with(R"({"device_info":{)")) << analysis.substr(0, 40);

    // Sent again under a new name: one more alias, the first store untouched.
    must("analyze_batch", batch({{"c.ips", panic_report()}}));
    store::Statement again = db().prepare("SELECT created_at, analysis FROM artifacts").value();
    // Storing the report again must neither replace the row nor refresh its time, so both columns
    // are compared with the first reading of them.
    ASSERT_TRUE(again.step().value());
    EXPECT_EQ(again.column_text(0).value(), created_at);
    EXPECT_EQ(again.column_text(1).value(), analysis);
    // Two aliases from the first batch and one for c.ips.
    EXPECT_EQ(count_rows("artifact_aliases"), 3);
}

// Two ways for storing to fail: the transaction cannot be started, and an insert fails when the
// transaction is already under way.
TEST_F(AtlasTest, BatchThatCannotCommitLeavesNothing) {
    // Inside a transaction of the caller the batch cannot begin its own.
    ASSERT_TRUE(db().exec("BEGIN"));
    EXPECT_EQ(code_of("analyze_batch", batch({{"a", panic_report()}})), "DATABASE_ERROR");
    // SQLite refuses ROLLBACK when no transaction is open, so this also shows that the failed
    // batch did not end the caller's transaction.
    ASSERT_TRUE(db().exec("ROLLBACK"));
    // A failing alias insert after the artifact insert rolls the artifact back too.
    ASSERT_TRUE(db().exec("CREATE TEMP TRIGGER refuse_alias BEFORE INSERT ON artifact_aliases "
                          "BEGIN SELECT RAISE(ABORT,'refused'); END"));
    EXPECT_EQ(code_of("analyze_batch", batch({{"a", panic_report()}})), "DATABASE_ERROR");
    EXPECT_EQ(count_rows("artifacts"), 0);
    // The count alone would also be zero if nothing had been inserted yet; this adds that the
    // failed batch closed its own transaction.
    EXPECT_FALSE(db().in_transaction());
}

}  // namespace
}  // namespace vkr::atlas
