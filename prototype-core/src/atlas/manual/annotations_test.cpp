// Annotation revisions: the stale check, the counting pass before any object is read, and
// the per-object checks in their order.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"

namespace vkr::atlas {
namespace {

using test_support::ManualTest;
using test_support::parse;
using test_support::with;
using test_support::without;

// Builds requests for manual_annotation_save and checks the error code or the stored row that
// comes back. Small helpers make the points, shapes and lists, and the fixture wraps them in a
// request for one photo that is created before each test. The tests cover the chain of revisions,
// the fields of a stored record, the order of the checks and a photo whose board cannot be found.
// After a successful save, the next one for the same photo and case has to pass the entity just
// returned, or it is refused as stale.
json::Value points(std::size_t count) {
    json::Array list;
    for (std::size_t i = 0; i < count; ++i) list.push_back(parse(R"({"x":0.5,"y":0.5})"));
    return json::Value(std::move(list));
}
json::Value shape(std::string_view id, std::string_view type = "line") {
    json::Value object = parse(R"({"points":[{"x":0,"y":1},{"x":1,"y":0}],"color":"#aB09fF","width":0.5,"locked":true})");
    object.as_object().insert("id", json::Value(id));
    object.as_object().insert("type", json::Value(type));
    return object;
}
json::Value list_of(std::initializer_list<json::Value> objects) { return json::Value(json::Array(objects)); }

class ManualAnnotationTest : public ManualTest {
protected:
    // GoogleTest runs this on a new fixture object for each test, so photo_ is set again every
    // time and a chain of revisions does not carry over through it.
    void SetUp() override {
        ManualTest::SetUp();
        photo_ = photo_on(board(), 1);
    }
    // A null expected leaves the key out of the request. A test that needs the key present with a
    // null value adds it afterwards.
    json::Value save(json::Value objects, json::Value expected = nullptr, std::string_view case_ref = "C-1") {
        json::Value data = with(technician("{}", case_ref), "asset_id", json::Value(photo_));
        data = with(std::move(data), "objects", std::move(objects));
        if (!expected.is_null()) data = with(std::move(data), "expected_event_id", std::move(expected));
        return data;
    }
    std::string photo_;
};

TEST_F(ManualAnnotationTest, RevisionChain) {
    // Nothing is saved yet, so naming any revision is as stale as naming an old one.
    EXPECT_EQ(code_of("manual_annotation_save", save(list_of({}), "anything")), "STALE_ANNOTATION_REVISION");
    // An explicit null is accepted for the first save, just like a missing key.
    const json::Value first = must("manual_annotation_save", with(save(list_of({shape("a")})), "expected_event_id", nullptr));
    expect_stored(first);
    // The same kind of request that could open a chain now fails, because a revision exists and is
    // not named.
    EXPECT_EQ(code_of("manual_annotation_save", save(list_of({}))), "STALE_ANNOTATION_REVISION");
    const json::Value second = must("manual_annotation_save", save(list_of({}), json::Value(entity_of(first))));
    // The first entity was valid one save earlier; the second save has taken its place.
    EXPECT_EQ(code_of("manual_annotation_save", save(list_of({}), json::Value(entity_of(first)))), "STALE_ANNOTATION_REVISION");
    // One leading blank is enough to fail, since the revision is compared exactly as sent.
    EXPECT_EQ(code_of("manual_annotation_save", save(list_of({}), json::Value(" " + entity_of(second)))),
              "STALE_ANNOTATION_REVISION");
    // A case sent with blanks is stored so, and its chain still continues.
    const json::Value third = must("manual_annotation_save", save(list_of({}), json::Value(entity_of(second)), " C-1 "));
    EXPECT_EQ(third.get("case_ref")->as_string(), " C-1 ");
    must("manual_annotation_save", save(list_of({}), json::Value(entity_of(third))));
    // Another case is a chain of its own.
    must("manual_annotation_save", save(list_of({}), nullptr, "C-2"));
    // Five saves succeeded: four in the chain of C-1 and one for C-2. The four stale requests
    // added no row.
    EXPECT_EQ(count_rows("manual_events"), 5);
}

TEST_F(ManualAnnotationTest, RecordAsStored) {
    // The request sends its own values for the mapping, the approval and the hash, so the checks
    // below prove that they are replaced.
    const json::Value row = must("manual_annotation_save",
        with(with(with(save(list_of({shape(" a "), shape("t", "text")})), "official_mapping", true), "approval", "me"),
             "source_sha256", "x"));
    expect_stored(row);
    EXPECT_EQ(row.get("official_mapping")->get_bool(), false);
    EXPECT_TRUE(row.get("approval")->is_null());
    EXPECT_EQ(*row.get("source_sha256"), *select_row_where(db(), "assets", photo_).value().get("sha256"));
    EXPECT_EQ(row.get("coordinate_space")->as_string(), "ORIGINAL_IMAGE_NORMALIZED");
    // Blanks are ignored when ids are compared, yet the id is stored as it was sent.
    EXPECT_EQ(row.get("objects")->as_array().at(0).get("id")->as_string(), " a ");
    EXPECT_EQ(row.get("objects")->as_array().at(0).get("locked")->get_bool(), true);
}

TEST_F(ManualAnnotationTest, ChecksInOrder) {
    // A text shape with a single point and no text at all, used among the accepted cases below.
    const json::Value one_point = with(shape("p", "text"), "points", points(1));
    // All 501 shapes have the same id, so reading them would give DUPLICATE_ANNOTATION_ID; the
    // expected INVALID_ANNOTATION shows that the count comes first.
    json::Array many(501, shape("same"));
    // Ten shapes of 2,000 points make exactly 20,000. One more point, added below, makes 20,001
    // and must fail, again before the equal ids are noticed.
    json::Array at_point_limit(10, with(shape("same"), "points", points(2'000)));
    json::Array past_point_limit = at_point_limit;
    past_point_limit.push_back(with(shape("z"), "points", points(1)));
    using Case = test_support::CodeCase;
    // The cases roughly follow the order of the checks. Where a request has two faults, the
    // expected code shows which check runs first: the one bound to another model also holds the
    // number 5 as a shape, which alone would give REQUIRED_FIELD.
    const Case cases[] = {
        {"no photo", without(save(list_of({})), "asset_id"), "REQUIRED_FIELD"},
        {"photo id of 257 bytes", with(save(list_of({})), "asset_id", json::Value(std::string(257, 'p'))), "INPUT_LIMIT"},
        {"unknown photo", with(save(list_of({})), "asset_id", "nowhere"), "NOT_FOUND"},
        {"objects as object", save(parse("{}")), "INVALID_ANNOTATION"},
        {"objects missing", without(save(list_of({})), "objects"), "INVALID_ANNOTATION"},
        // Counted before any object is read: 501 duplicates are too many, not duplicates.
        {"501 objects", save(json::Value(many)), "INVALID_ANNOTATION"},
        {"20,001 points", save(json::Value(past_point_limit)), "INPUT_LIMIT"},
        {"bound to another model", with(save(list_of({json::Value(5)})), "bound_model", "iPhone13,2"), "DORER_MODEL_MISMATCH"},
        {"element not an object", save(list_of({json::Value(5)})), "REQUIRED_FIELD"},
        {"id of 257 bytes", save(list_of({shape(std::string(257, 'i'))})), "INPUT_LIMIT"},
        {"ids equal but for blanks", save(list_of({shape("a"), shape(" a ")})), "DUPLICATE_ANNOTATION_ID"},
        {"no type", save(list_of({without(shape("a"), "type")})), "REQUIRED_FIELD"},
        {"capital type", save(list_of({shape("a", "Line")})), "INVALID_ANNOTATION_TYPE"},
        {"no points", save(list_of({with(shape("a"), "points", points(0))})), "INVALID_ANNOTATION_POINTS"},
        {"points not a list", save(list_of({with(shape("a"), "points", "0,0")})), "INVALID_ANNOTATION_POINTS"},
        {"2,049 points", save(list_of({with(shape("a"), "points", points(2'049))})), "INVALID_ANNOTATION_POINTS"},
        {"point not an object", save(list_of({with(shape("a"), "points", list_of({json::Value(1), json::Value(2)}))})), "INVALID_NUMBER"},
        {"x as text", save(list_of({with(shape("a"), "points", parse(R"([{"x":"0.5","y":0},{"x":0,"y":0}])"))})), "INVALID_NUMBER"},
        {"x past 1", save(list_of({with(shape("a"), "points", parse(R"([{"x":1.0001,"y":0},{"x":0,"y":0}])"))})), "INVALID_COORDINATE"},
        {"y below 0, then x missing", save(list_of({with(shape("a"), "points", parse(R"([{"x":0,"y":-0.0001},{"y":0}])"))})), "INVALID_COORDINATE"},
        {"line of one point", save(list_of({with(shape("a"), "points", points(1))})), "INVALID_ANNOTATION_POINTS"},
        {"protected of one point", save(list_of({with(shape("a", "protected"), "points", points(1))})), "INVALID_ANNOTATION_POINTS"},
        {"colour of five digits", save(list_of({with(shape("a"), "color", "#abcde")})), "INVALID_ANNOTATION_COLOR"},
        {"colour without sign", save(list_of({with(shape("a"), "color", "abcdef")})), "INVALID_ANNOTATION_COLOR"},
        {"colour of 257 bytes", save(list_of({with(shape("a"), "color", json::Value(std::string(257, '#')))})), "INPUT_LIMIT"},
        {"width 0.49", save(list_of({with(shape("a"), "width", 0.49)})), "INVALID_ANNOTATION_WIDTH"},
        {"width 12.5", save(list_of({with(shape("a"), "width", 12.5)})), "INVALID_ANNOTATION_WIDTH"},
        {"width as text", save(list_of({with(shape("a"), "width", "1")})), "INVALID_NUMBER"},
        {"text of 2,001 bytes", save(list_of({with(shape("a"), "text", json::Value(std::string(2'001, 't')))})), "INPUT_LIMIT"},
        // The first failing check of the first faulty object decides.
        {"two faulty objects", save(list_of({with(shape("a"), "width", 20), shape("b", "circle")})), "INVALID_ANNOTATION_WIDTH"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_annotation_save", c.data), c.expected) << c.name;
    // No rejected request may leave an event behind.
    EXPECT_EQ(event_count(), 0);

    // Here the ids must differ, from "0" to "499", because these shapes are really read.
    json::Array five_hundred;
    for (int i = 0; i < 500; ++i) five_hundred.push_back(shape(std::to_string(i)));
    json::Array twenty_thousand;
    for (int i = 0; i < 10; ++i) twenty_thousand.push_back(with(shape(std::to_string(i)), "points", points(2'000)));
    const Case accepted[] = {
        {"500 objects", save(json::Value(five_hundred)), "ok"},
        {"20,000 points", with(save(json::Value(twenty_thousand)), "expected_event_id", json::Value(std::string())), "ok"},
        {"text of one point", save(list_of({one_point, with(with(shape("t", "text"), "points", points(1)), "text", json::Value(std::string(2'000, 't')))})), "ok"},
        {"number in text, colour with blanks, width 12", save(list_of({with(with(with(shape("n"), "text", 5), "color", " #ABCDEF "), "width", 12)})), "ok"},
    };
    // All accepted cases go to the same photo and case, so they form one chain. The loop removes
    // the key for the first save and afterwards replaces whatever the case holds under it with the
    // entity of the save before.
    std::string expected;
    for (const Case& c : accepted) {
        json::Value data = c.data;
        if (!expected.empty()) data = with(std::move(data), "expected_event_id", json::Value(expected));
        else data = without(std::move(data), "expected_event_id");
        Result<json::Value> row = call("manual_annotation_save", data);
        // The test has to stop here on failure, because the next line reads the row and the later
        // saves depend on its entity.
        ASSERT_TRUE(row) << c.name << ": " << row.error().code;
        expected = entity_of(*row);
    }
}

TEST_F(ManualAnnotationTest, PhotoWithoutItsBoard) {
    // The row is inserted directly, with a second value taken from an existing board and JSON that
    // names the board "nowhere". NOT_FOUND shows that the board is looked up through the JSON.
    ASSERT_TRUE(db().exec("INSERT INTO assets VALUES('lost','" + board("iPhone14,2", "820-7") + "','h','front',x'00','{\"board_id\":\"nowhere\"}')"));
    EXPECT_EQ(code_of("manual_annotation_save", with(save(list_of({})), "asset_id", "lost")), "NOT_FOUND");
}

}  // namespace
}  // namespace vkr::atlas
