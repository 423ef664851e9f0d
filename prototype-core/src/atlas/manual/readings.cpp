// Meter readings at a marker, optionally against a second marker, and deletion rows that
// name a reading. Neither ever changes the reading's own row: which readings count is
// decided by whoever lists them.
#include <algorithm>
#include <array>
#include <span>

#include "atlas/actions.h"
#include "atlas/atlas_db.h"
#include "atlas/field_readers.h"
#include "atlas/manual/actions.h"
#include "atlas/manual/frame.h"
#include "atlas/manual/row_checks.h"

namespace vkr::atlas {
namespace {

struct MeterMode {
    std::string_view mode;
    std::span<const std::string_view> units;
    bool beeps;  // whether the beeper states belong to the mode
};
constexpr std::array<std::string_view, 3> kResistanceUnits = {"ohm", "kohm", "Mohm"};
// Continuity has no unit, but the request must still send the text NONE, because `unit` is read as
// a required text before this table is consulted.
constexpr std::array<std::string_view, 1> kContinuityUnits = {"NONE"};
constexpr std::array<std::string_view, 2> kVoltUnits = {"V", "mV"};
constexpr std::array<std::string_view, 2> kAmpereUnits = {"A", "mA"};
// Names and units are matched exactly, including case: "voltage" is no mode and "v" is no unit.
// DIODE shares the volt units, so a diode reading in ohm is refused.
constexpr std::array kMeterModes = {
    MeterMode{"RESISTANCE", kResistanceUnits, false},
    MeterMode{"CONTINUITY", kContinuityUnits, true},
    MeterMode{"VOLTAGE", kVoltUnits, false},
    MeterMode{"DIODE", kVoltUnits, false},
    MeterMode{"CURRENT", kAmpereUnits, false},
};

// Decides what `value` must hold: Number needs a finite number, the other two need it null or
// missing.
enum class Display { Number, Beeper, Overload };
struct MeterState {
    std::string_view state;
    Display display;
};
constexpr std::array kMeterStates = {
    MeterState{"NUMERIC", Display::Number},
    MeterState{"BEEP", Display::Beeper},
    MeterState{"NO_BEEP", Display::Beeper},
    MeterState{"OL", Display::Overload},
};

// Every reading says the same about itself, whatever the request sent.
struct FixedGrading {
    std::string_view key;
    std::string_view value;
};
constexpr std::array kReadingGradings = {
    FixedGrading{"tev", "PARTIAL"},
    FixedGrading{"dcv", "INSUFFICIENT"},
    FixedGrading{"reference_status", "NO_VERIFIED_REFERENCE"},
};
constexpr std::array<std::string_view, 2> kScopeOfBoard = {"model", "revision"};

// Runs before `marker_id` is validated, so the request's raw member is compared with the one
// stored in the earlier reading. A `supersedes` that is missing or no string is ignored, so 5
// passes here.
Status check_superseded_reading(const ManualCall& call) {
    const auto* supersedes = member_or_null(call.data, "supersedes").if_string();
    if (supersedes == nullptr) return ok();
    const json::Value earlier = VKR_TRY(latest_manual_event(call.db, *supersedes));
    if (!member_is_text(earlier, "action", "manual_measure") || !belongs_to_case(earlier, call.case_ref) ||
        !members_equal(earlier, "marker_id", call.data, "marker_id")) {
        return fail("MANUAL_SCOPE_MISMATCH");
    }
    return ok();
}

// The second probe point must be a live marker of this case on the same photo. A row of
// any other kind (a photo record, a view) is no marker, however well its case and photo agree.
Status check_second_marker(const ManualCall& call, const json::Value& first_marker) {
    const auto* key = member_or_null(call.data, "marker_b").if_string();
    // Missing, non-text and empty keys all mean a single-point reading. The first marker itself is
    // also accepted as the second, since nothing compares the two ids.
    if (key == nullptr || key->empty()) return ok();
    const json::Value second = VKR_TRY(latest_manual_event(call.db, *key));
    // Only a stored true counts as deleted; a row without the member is live.
    if (!belongs_to_case(second, call.case_ref) || member_or_null(second, "deleted").get_bool() == true ||
        !members_equal(second, "asset_id", first_marker, "asset_id")) {
        return fail("MANUAL_SCOPE_MISMATCH");
    }
    const auto* action = member_or_null(second, "action").if_string();
    // A prefix is compared so that the check does not depend on which marker action wrote the
    // latest row.
    if (action == nullptr || !action->starts_with(kMarkerActionPrefix)) return fail("MANUAL_SCOPE_MISMATCH");
    return ok();
}

Status check_meter_state(const json::Value& data, const MeterMode& mode) {
    const std::string state = VKR_TRY(read_short_text(data, "meter_state"));
    const auto found = std::ranges::find(kMeterStates, state, &MeterState::state);
    if (found == kMeterStates.end()) return fail("INVALID_METER_STATE");
    if (found->display == Display::Number) {
        // The number is read only to prove that it is there and finite; the result is dropped.
        VKR_TRY(read_finite_number(data, "value"));
        return ok();
    }
    // Even 0 is refused here, because a beep or an overload carries no number.
    if (!member_or_null(data, "value").is_null()) return fail("INVALID_METER_STATE");
    // Overload passes in each mode. Continuity is not limited to the beeper: NUMERIC with 12 was
    // already accepted above.
    if (found->display == Display::Beeper && !mode.beeps) return fail("INVALID_METER_STATE");
    return ok();
}

}  // namespace

// The order of the checks decides which code a request with several errors gets, and the tests pin
// it. The row is changed only after the last check has passed.
Result<json::Value> manual_measure_action(ManualCall& call) {
    VKR_TRY(check_superseded_reading(call));
    const std::string marker_id = VKR_TRY(read_short_text(call.data, "marker_id"));
    const json::Value marker = VKR_TRY(latest_manual_event(call.db, marker_id));
    // Must come before the case comparison: a deleted marker, or a reading's id, answers
    // "INVALID_MARKER" even when the case differs too.
    const json::Value board = VKR_TRY(live_marker_board(call.db, marker));
    if (!belongs_to_case(marker, call.case_ref)) return fail("MANUAL_SCOPE_MISMATCH");
    // The technician must name the board that the marker sits on. A missing model or a revision
    // sent as the number 1 fails like a wrong one.
    for (std::string_view key : kScopeOfBoard) {
        if (!members_equal(call.data, key, board, key)) return fail("BOARD_SCOPE_MISMATCH");
    }
    // Both texts are read before either is looked up, so a missing unit answers "REQUIRED_FIELD"
    // even beside an unknown mode.
    const std::string mode_name = VKR_TRY(read_short_text(call.data, "mode"));
    const std::string unit = VKR_TRY(read_short_text(call.data, "unit"));
    const auto mode = std::ranges::find(kMeterModes, mode_name, &MeterMode::mode);
    if (mode == kMeterModes.end()) return fail("INVALID_METHOD");
    if (std::ranges::find(mode->units, unit) == mode->units.end()) return fail("INVALID_UNIT");
    VKR_TRY(check_second_marker(call, marker));
    VKR_TRY(check_meter_state(call.data, *mode));

    json::Object& row = call.row.as_object();
    // Photo and gradings are written last and replace whatever the request sent under these keys,
    // so a `tev` of "FULL" is stored as "PARTIAL".
    row.insert("asset_id", member_or_null(marker, "asset_id"));
    for (const FixedGrading& grading : kReadingGradings) row.insert(std::string(grading.key), json::Value(grading.value));
    return manual_common_tail(call);
}

Result<json::Value> manual_measure_delete_action(ManualCall& call) {
    const std::string measurement_id = VKR_TRY(read_short_text(call.data, "measurement_id"));
    const json::Value reading = VKR_TRY(latest_manual_event(call.db, measurement_id));
    // A deletion row has its own action name, so it cannot be deleted in turn. The reading's
    // latest row stays a "manual_measure" row, so the same reading can be deleted twice, each time
    // with a new row.
    if (!belongs_to_case(reading, call.case_ref) || !member_is_text(reading, "action", "manual_measure")) {
        return fail("MANUAL_SCOPE_MISMATCH");
    }
    // Set here whatever the request says: a sent `deleted` of false still gives a row with true.
    call.row.as_object().insert("deleted", true);
    return manual_common_tail(call);
}

}  // namespace vkr::atlas
