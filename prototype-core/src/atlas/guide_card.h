#pragma once
// The guided measurement card of a point: fourteen instructions in Vietnamese and English,
// the tool, and where the two probes go on the photo.
#include <array>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::atlas {

// In the order they are checked.
inline constexpr std::array<std::string_view, 14> kGuideCardTexts = {
    "title",  "objective", "black_position", "red_position",   "meter_setting",   "safety",      "mistakes",
    "before", "after",     "meaning",        "symptom_source", "phone_condition", "pass_branch", "fail_branch",
};
inline constexpr std::array<std::string_view, 5> kGuideCardTools = {
    "ANALOG_METER", "BENCH_SUPPLY", "DIGITAL_MULTIMETER", "OSCILLOSCOPE", "USB_METER",
};
inline constexpr std::array<std::string_view, 4> kGuideCardProbeCoordinates = {"black_x", "black_y", "red_x", "red_y"};

// Succeeds or answers the first failure: "GUIDE_INCOMPLETE" (a text or the tool),
// "REQUIRED_FIELD" (`tool_model`, `provenance`), "INVALID_NUMBER" or "INVALID_COORDINATE"
// (a probe position outside 0..1). A missing card is null, which fails at the first text.
Status validate_guide_card(const json::Value& card);

// A fraction of a photo's side: 0 to 1, both ends included.
inline bool is_unit_coordinate(double value) { return value >= 0.0 && value <= 1.0; }

}  // namespace vkr::atlas
