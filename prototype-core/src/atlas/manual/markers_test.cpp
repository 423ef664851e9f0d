// Markers: create, edit, label edit (which keeps the stored point) and delete.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"

namespace vkr::atlas {
namespace {

using test_support::ManualTest;
using test_support::parse;
using test_support::with;
using test_support::without;

// Both photos lie on the same board, so a marker request that names the second one passes the
// board's model check and can fail only on the marker's own scope.
class ManualMarkerTest : public ManualTest {
protected:
    void SetUp() override {
        ManualTest::SetUp();
        const std::string one = board();
        photo_ = photo_on(one, 1);
        other_photo_ = photo_on(one, 2);
    }
    // The photo's id exists only after set-up, so it is added here. The blanks around the label
    // and the label_only member are there for the storage tests: the first must survive, the
    // second must not.
    json::Value create_data() {
        return with(technician(R"({"label":" TP1 ","x":0.25,"y":0.5,"note":"near the PMIC","label_only":false})"),
                    "asset_id", json::Value(photo_));
    }
    json::Value on_marker(json::Value data, const std::string& entity) {
        return with(std::move(data), "entity_id", json::Value(entity));
    }
    std::string photo_, other_photo_;
};

// Each refused request is an accepted one with a single member spoiled, so the code names the
// check that caught it. The model case spoils two members, because only then does the code show
// which check runs first.
TEST_F(ManualMarkerTest, CreateChecksInOrder) {
    const json::Value good = create_data();
    using Case = test_support::CodeCase;
    // The rows follow write_marker_row: photo id, stored photo, bound model, label, point,
    // offsets. A missing coordinate and one sent as text share a code, since both fail as numbers
    // before the range is looked at.
    const Case cases[] = {
        {"no photo", without(good, "asset_id"), "REQUIRED_FIELD"},
        {"photo id of 257 bytes", with(good, "asset_id", json::Value(std::string(257, 'a'))), "INPUT_LIMIT"},
        {"unknown photo", with(good, "asset_id", "nowhere"), "NOT_FOUND"},
        // The bound model is compared before the label is looked at.
        {"bound to another model", without(with(good, "bound_model", "iPhone13,2"), "label"), "DORER_MODEL_MISMATCH"},
        {"label of blanks", with(good, "label", "   "), "REQUIRED_FIELD"},
        {"label of 257 bytes", with(good, "label", json::Value(" " + std::string(257, 'l'))), "INPUT_LIMIT"},
        {"x as text", with(good, "x", "0.5"), "INVALID_NUMBER"},
        {"x missing", without(good, "x"), "INVALID_NUMBER"},
        {"y missing", without(good, "y"), "INVALID_NUMBER"},
        {"x just past 1", with(good, "x", 1.0000001), "INVALID_COORDINATE"},
        {"y just below 0", with(good, "y", -0.0001), "INVALID_COORDINATE"},
        {"offset past the bound", with(good, "label_dx", 32000.5), "INVALID_LABEL_OFFSET"},
        {"offset as text", with(good, "label_dy", "3"), "INVALID_NUMBER"},
        {"offset below the bound", with(good, "label_dy", -32001), "INVALID_LABEL_OFFSET"},
    };
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_marker_create", c.data), c.expected) << c.name;
    // Counted before the accepted requests run, because those do store rows.
    EXPECT_EQ(event_count(), 0);

    // Both ranges include their ends: 0 and 1 are valid coordinates, and an offset of -32000
    // passes where 32000.5 fails. A bound_model that is not a text counts as no binding at all.
    const Case accepted[] = {
        {"corners", with(with(good, "x", 0), "y", 1), "ok"},
        {"offsets at the bound and null", with(with(good, "label_dx", -32000), "label_dy", nullptr), "ok"},
        {"bound to the board's model", with(good, "bound_model", "iPhone14,2"), "ok"},
        {"bound model not a text", with(good, "bound_model", 5), "ok"},
    };
    for (const Case& c : accepted) EXPECT_EQ(code_of("manual_marker_create", c.data), c.expected) << c.name;
}

// The request carries an entity_id and an action of its own, and the record must show neither: the
// key is newly made and the action is the one called. Sending the same data twice therefore gives
// two markers.
TEST_F(ManualMarkerTest, CreateStoresTheRecord) {
    const json::Value sent = with(with(create_data(), "entity_id", "mine"), "action", "manual_marker_delete");
    const json::Value first = must("manual_marker_create", sent);
    const json::Value second = must("manual_marker_create", sent);
    expect_stored(first);
    EXPECT_NE(entity_of(first), entity_of(second));
    EXPECT_NE(entity_of(first), "mine");
    EXPECT_EQ(first.get("action")->as_string(), "manual_marker_create");
    // The label check only tests the text and drops its result, so the row keeps the blanks as
    // sent.
    EXPECT_EQ(first.get("label")->as_string(), " TP1 ");
    EXPECT_EQ(first.get("note")->as_string(), "near the PMIC");
    EXPECT_EQ(first.get("label_only"), nullptr);
    EXPECT_EQ(first.get("deleted")->get_bool(), false);
    EXPECT_EQ(first.get("coordinate_space")->as_string(), "ORIGINAL_IMAGE_NORMALIZED");
    // The digest is copied from the stored photo and does not come from the request.
    EXPECT_EQ(*first.get("source_sha256"), *select_row_where(db(), "assets", photo_).value().get("sha256"));
    // A null pointer means the member is missing, which differs from a stored null.
    EXPECT_EQ(first.get("label_dx"), nullptr);
}

// One marker passes through create, edit, label edit and delete. The count of four rows at the end
// holds only if every refused call in between stored nothing.
TEST_F(ManualMarkerTest, EditRelabelAndDelete) {
    const std::string marker = entity_of(must("manual_marker_create", with(create_data(), "x", 0.2)));
    const json::Value edited = must("manual_marker_edit", on_marker(with(create_data(), "x", 0.7), marker));
    expect_stored(edited);
    EXPECT_EQ(entity_of(edited), marker);
    EXPECT_EQ(*edited.get("x"), json::Value(0.7));

    // A label edit validates the sent point, then keeps the stored one.
    EXPECT_EQ(code_of("manual_marker_label_edit", on_marker(with(create_data(), "x", 2), marker)), "INVALID_COORDINATE");
    // The request says 0.9, the edit stored 0.7 and the create 0.2. Getting 0.7 back shows that
    // the point comes from the newest row.
    const json::Value relabelled = must("manual_marker_label_edit",
        on_marker(with(with(with(create_data(), "x", 0.9), "label", "TP1 moved"), "label_only", true), marker));
    expect_stored(relabelled);
    EXPECT_EQ(*relabelled.get("x"), json::Value(0.7));
    // Every accepted request sends the same y, so only x tells the stored point from the sent one.
    EXPECT_EQ(*relabelled.get("y"), json::Value(0.5));
    EXPECT_EQ(relabelled.get("label")->as_string(), "TP1 moved");
    EXPECT_EQ(relabelled.get("action")->as_string(), "manual_marker_label_edit");
    EXPECT_EQ(relabelled.get("label_only"), nullptr);

    // Scope: another photo, another case.
    EXPECT_EQ(code_of("manual_marker_edit", on_marker(with(create_data(), "asset_id", json::Value(other_photo_)), marker)),
              "MANUAL_SCOPE_MISMATCH");
    EXPECT_EQ(code_of("manual_marker_edit", on_marker(with(create_data(), "case_ref", "C-2"), marker)), "MANUAL_SCOPE_MISMATCH");
    EXPECT_EQ(code_of("manual_marker_edit", on_marker(create_data(), "no-such-marker")), "NOT_FOUND");

    // A delete needs no label or point, but its offsets are still bounded.
    const json::Value delete_data = on_marker(with(technician(R"({"why":"wrong pad"})"), "asset_id", json::Value(photo_)), marker);
    EXPECT_EQ(code_of("manual_marker_delete", with(delete_data, "label_dx", 40000)), "INVALID_LABEL_OFFSET");
    EXPECT_EQ(code_of("manual_marker_delete", with(delete_data, "bound_model", "iPhone9,9")), "DORER_MODEL_MISMATCH");
    const json::Value deleted = must("manual_marker_delete", delete_data);
    expect_stored(deleted);
    EXPECT_EQ(deleted.get("deleted")->get_bool(), true);
    EXPECT_EQ(deleted.get("why")->as_string(), "wrong pad");
    // A deletion row holds what its own request sent, so the label has to be looked up in an
    // earlier row.
    EXPECT_EQ(deleted.get("label"), nullptr);
    // The requests are complete and in scope, so only the deletion can be the cause. A second
    // delete is refused as well.
    for (const char* action : {"manual_marker_edit", "manual_marker_label_edit", "manual_marker_delete"}) {
        EXPECT_EQ(code_of(action, on_marker(create_data(), marker)), "MANUAL_SCOPE_MISMATCH") << action;
    }
    EXPECT_EQ(count_rows("manual_events"), 4);
    const json::Value events = *must("manual_inventory", "{}").get("events");
    // An assertion that stops the test, because the next line reads index 3.
    ASSERT_EQ(events.as_array().size(), 4u);
    EXPECT_EQ(events.as_array().at(3), deleted);
}

}  // namespace
}  // namespace vkr::atlas
