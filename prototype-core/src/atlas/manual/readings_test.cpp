// Meter readings: the mode, unit and meter-state tables, the second marker, `supersedes`,
// and deletion rows.
#include <gtest/gtest.h>

#include "atlas/manual/fixtures_for_tests.h"

namespace vkr::atlas {
namespace {

using test_support::ManualTest;
using test_support::parse;
using test_support::with;
using test_support::without;

// Prepares one row for each way a marker can be unfit, so that a test case can swap a single id
// and reach exactly one check.
class ManualReadingTest : public ManualTest {
protected:
    void SetUp() override {
        ManualTest::SetUp();
        const std::string one = board();
        // Both photos lie on the same board, so a marker on the second one passes the model and
        // revision check and differs from `marker_` by photo alone.
        photo_ = photo_on(one, 1);
        other_photo_ = photo_on(one, 2);
        marker_ = place_marker(photo_);
        second_ = place_marker(photo_);
        elsewhere_ = place_marker(other_photo_);
        // Same photo as `marker_`, so only the case can cause a refusal.
        other_case_ = place_marker(photo_, "C-2");
        // Stored with the blanks the technician typed.
        blank_case_ = place_marker(photo_, " C-1 ");
        // Created and then deleted through the actions themselves, so the latest row under this id
        // is the one the deletion wrote.
        gone_ = place_marker(photo_);
        must("manual_marker_delete", with(with(technician("{}"), "entity_id", json::Value(gone_)), "asset_id", json::Value(photo_)));
        // A live row of the same case and photo that is no marker. Only the check of the action
        // name can refuse it as a second marker.
        view_ = entity_of(must("manual_view", with(technician(R"({"zoom":1,"rotation":0,"crop_left":0,"crop_top":0,
            "crop_right":0,"crop_bottom":0})"), "asset_id", json::Value(photo_))));
    }
    // Each marker gets the same label and position, so what tells two of them apart is the id, the
    // photo and the case.
    std::string place_marker(const std::string& asset, std::string_view case_ref = "C-1") {
        return entity_of(must("manual_marker_create",
            with(technician(R"({"label":"TP","x":0.5,"y":0.5})", case_ref), "asset_id", json::Value(asset))));
    }
    // A complete, acceptable voltage reading that the cases then damage. `extra` is placed before
    // the closing brace, so it has to begin with a comma.
    json::Value reading(const std::string& marker, std::string_view extra = "") {
        return with(technician(R"({"model":"iPhone14,2","revision":"A","mode":"VOLTAGE","unit":"V",
            "meter_state":"NUMERIC","value":0.45,"note":"n","power_condition":"UNKNOWN")" + std::string(extra) + "}"),
                    "marker_id", json::Value(marker));
    }
    std::string photo_, other_photo_, marker_, second_, elsewhere_, other_case_, blank_case_, gone_, view_;
};

// Several cases carry two errors at once; the expected code shows which check comes first. The
// deleted marker sent with case C-9 must answer "INVALID_MARKER", so liveness is tested before the
// case.
TEST_F(ManualReadingTest, ChecksInOrder) {
    const json::Value good = reading(marker_);
    const std::string earlier = entity_of(must("manual_measure", good));
    // A valid reading in the same case whose only difference is its marker, so superseding it from
    // `marker_` fails on the `marker_id` comparison.
    const std::string earlier_elsewhere = entity_of(must("manual_measure", reading(elsewhere_)));
    using Case = test_support::CodeCase;
    const Case cases[] = {
        // The superseded reading is checked before the marker is read.
        {"supersedes a marker", without(with(good, "supersedes", json::Value(marker_)), "marker_id"), "MANUAL_SCOPE_MISMATCH"},
        {"supersedes a reading of another marker", with(good, "supersedes", json::Value(earlier_elsewhere)), "MANUAL_SCOPE_MISMATCH"},
        {"supersedes nothing stored", with(good, "supersedes", "none"), "NOT_FOUND"},
        {"supersedes a number: ignored", with(without(good, "marker_id"), "supersedes", 5), "REQUIRED_FIELD"},
        {"marker id of 257 bytes", with(good, "marker_id", json::Value(std::string(257, 'm'))), "INPUT_LIMIT"},
        {"unknown marker", with(good, "marker_id", "none"), "NOT_FOUND"},
        {"deleted marker of another case", with(with(good, "marker_id", json::Value(gone_)), "case_ref", "C-9"), "INVALID_MARKER"},
        {"a reading, not a marker", with(good, "marker_id", json::Value(earlier)), "INVALID_MARKER"},
        {"marker of another case", with(good, "marker_id", json::Value(other_case_)), "MANUAL_SCOPE_MISMATCH"},
        {"no model, before the mode", without(without(good, "model"), "mode"), "BOARD_SCOPE_MISMATCH"},
        {"other revision", with(good, "revision", "B"), "BOARD_SCOPE_MISMATCH"},
        {"revision as number", with(good, "revision", 1), "BOARD_SCOPE_MISMATCH"},
        {"no mode", without(good, "mode"), "REQUIRED_FIELD"},
        {"no unit, before the mode's table", with(without(good, "unit"), "mode", "voltage"), "REQUIRED_FIELD"},
        {"mode in lower case", with(good, "mode", "voltage"), "INVALID_METHOD"},
        {"volt in lower case", with(good, "unit", "v"), "INVALID_UNIT"},
        {"diode in ohm", with(with(good, "mode", "DIODE"), "unit", "ohm"), "INVALID_UNIT"},
        {"second marker unknown", with(good, "marker_b", "none"), "NOT_FOUND"},
        {"second marker on another photo", with(good, "marker_b", json::Value(elsewhere_)), "MANUAL_SCOPE_MISMATCH"},
        {"second marker of another case", with(good, "marker_b", json::Value(other_case_)), "MANUAL_SCOPE_MISMATCH"},
        {"second marker deleted", with(good, "marker_b", json::Value(gone_)), "MANUAL_SCOPE_MISMATCH"},
        // Of this case, on this photo, live: but a view, not a marker.
        {"second marker is a view", with(good, "marker_b", json::Value(view_)), "MANUAL_SCOPE_MISMATCH"},
        {"no meter state", without(good, "meter_state"), "REQUIRED_FIELD"},
        {"unknown meter state", with(good, "meter_state", "HIGH"), "INVALID_METER_STATE"},
        {"numeric without value", without(good, "value"), "INVALID_NUMBER"},
        {"numeric value as text", with(good, "value", "0.45"), "INVALID_NUMBER"},
        {"beep outside continuity", with(with(good, "meter_state", "BEEP"), "value", nullptr), "INVALID_METER_STATE"},
        {"beep with a value", with(with(with(good, "mode", "CONTINUITY"), "unit", "NONE"), "meter_state", "BEEP"), "INVALID_METER_STATE"},
        {"OL with a value", with(good, "meter_state", "OL"), "INVALID_METER_STATE"},
    };
    // Counted after the two readings above are stored, so the comparison at the end covers only
    // the refused calls.
    const std::int64_t before = event_count();
    for (const Case& c : cases) EXPECT_EQ(code_of("manual_measure", c.data), c.expected) << c.name;
    // A refused reading must leave no row behind, whichever check stopped it.
    EXPECT_EQ(event_count(), before);
}

// Covers the edges of what is accepted: blanks around the mode, a negative value, a number in
// continuity, a beeper state without `value`, and an overload whose `value` is null.
TEST_F(ManualReadingTest, AcceptedReadingsAndTheirFixedGradings) {
    const json::Value good = reading(marker_);
    // Base for the beeper cases, since CONTINUITY is the one mode that allows them and NONE is its
    // one unit.
    const json::Value continuity = with(with(good, "mode", "CONTINUITY"), "unit", "NONE");
    struct Case {
        const char* name;
        json::Value data;
    };
    const Case cases[] = {
        {"mode with blanks", with(good, "mode", " VOLTAGE ")},
        {"diode in millivolt", with(with(good, "mode", "DIODE"), "unit", "mV")},
        {"negative number", with(good, "value", -3.5)},
        {"continuity as number", with(continuity, "value", 12)},
        {"beep", without(with(continuity, "meter_state", "NO_BEEP"), "value")},
        {"OL in every mode", with(with(with(with(good, "mode", "CURRENT"), "unit", "mA"), "meter_state", "OL"), "value", nullptr)},
        {"empty second marker", with(good, "marker_b", "")},
        {"second marker is the first", with(good, "marker_b", json::Value(marker_))},
        {"second marker, its case stored with blanks", with(good, "marker_b", json::Value(blank_case_))},
        {"marker's case stored with blanks", with(good, "marker_id", json::Value(blank_case_))},
    };
    for (const Case& c : cases) {
        // Each request also claims better gradings and the wrong photo, so the expectations below
        // prove that the action overrides them and not merely that it fills gaps.
        Result<json::Value> row = call("manual_measure", with(with(with(c.data, "tev", "FULL"), "dcv", "SUFFICIENT"),
                                                         "asset_id", json::Value(other_photo_)));
        // Asserted rather than expected, because the lines below dereference the row.
        ASSERT_TRUE(row) << c.name << ": " << row.error().code;
        expect_stored(*row);
        EXPECT_EQ(row->get("tev")->as_string(), "PARTIAL") << c.name;
        EXPECT_EQ(row->get("dcv")->as_string(), "INSUFFICIENT");
        EXPECT_EQ(row->get("reference_status")->as_string(), "NO_VERIFIED_REFERENCE");
        // The photo comes from the marker, not from the request, which named `other_photo_`.
        EXPECT_EQ(row->get("asset_id")->as_string(), photo_) << c.name;
        EXPECT_EQ(row->get("power_condition")->as_string(), "UNKNOWN");
    }
    // The mode is trimmed only for the table look-up; the stored row keeps the blanks as typed.
    EXPECT_EQ(must("manual_measure", with(good, "mode", " VOLTAGE ")).get("mode")->as_string(), " VOLTAGE ");
}

TEST_F(ManualReadingTest, SupersedingAndDeletingLeaveTheReadingAsItWas) {
    // Kept whole, so that it can be compared with the stored row after it has been superseded once
    // and deleted twice.
    const json::Value first = must("manual_measure", reading(marker_));
    const json::Value replacing = must("manual_measure", with(reading(marker_), "supersedes", json::Value(entity_of(first))));
    EXPECT_EQ(replacing.get("supersedes")->as_string(), entity_of(first));
    // Readings whose case was stored with blanks stay reachable.
    const json::Value blank = must("manual_measure", with(reading(blank_case_), "case_ref", " C-1  "));
    // The earlier reading was stored under " C-1  " and this request comes from C-1. It is found
    // because the stored case is trimmed before the comparison.
    must("manual_measure", with(reading(blank_case_), "supersedes", json::Value(entity_of(blank))));

    // Sends `deleted` as false on purpose; the stored row must say true all the same.
    const json::Value deletion = technician(R"({"measurement_id":")" + entity_of(first) + R"(","deleted":false})");
    const json::Value once = must("manual_measure_delete", deletion);
    // Deleting again is no error: it adds a second row with an id of its own.
    const json::Value twice = must("manual_measure_delete", deletion);
    expect_stored(once);
    EXPECT_NE(entity_of(once), entity_of(twice));
    EXPECT_NE(entity_of(once), entity_of(first));
    EXPECT_EQ(once.get("deleted")->get_bool(), true);
    // Neither the replacement nor the two deletions may become the latest row under the reading's
    // id, or this comparison would fail.
    EXPECT_EQ(latest_manual_event(db(), entity_of(first)).value(), first);
    // The request's case has no blanks while the reading's has them, so deletion depends on the
    // same trimming as `supersedes`.
    EXPECT_EQ(code_of("manual_measure_delete", technician(R"({"measurement_id":")" + entity_of(blank) + R"("})")), "ok");

    struct Case {
        const char* name;
        std::string measurement_id;
        std::string case_ref;
        const char* expected;
    };
    // The deletion row is found and its case agrees, so its action name alone refuses it. The
    // single blank counts as an empty key and fails before any look-up, hence "REQUIRED_FIELD" and
    // not "NOT_FOUND".
    const Case cases[] = {
        {"a marker", marker_, "C-1", "MANUAL_SCOPE_MISMATCH"},
        {"a deletion row", entity_of(once), "C-1", "MANUAL_SCOPE_MISMATCH"},
        {"another case", entity_of(first), "C-2", "MANUAL_SCOPE_MISMATCH"},
        {"nothing stored", "none", "C-1", "NOT_FOUND"},
        {"blank key", " ", "C-1", "REQUIRED_FIELD"},
    };
    for (const Case& c : cases) {
        // The case reference goes in through technician(), so the third case asks for a C-1
        // reading as C-2.
        EXPECT_EQ(code_of("manual_measure_delete", with(technician("{}", c.case_ref), "measurement_id", json::Value(c.measurement_id))),
                  c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vkr::atlas
