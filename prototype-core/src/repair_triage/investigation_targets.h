#pragma once
// Hand-written investigation leads for three device models, each tied to one literal
// signature and one model identifier. They are built-in knowledge of this system, not
// registry candidates; none is verified, confirms a cause or authorises a replacement.
#include <string_view>

#include "json/value.h"

namespace vkr::repair_triage {

// We have no address of our own for the outside references these leads name, and we do
// not make one up: the link says plainly that the source is not available.
inline constexpr std::string_view kUnavailableSourceUrl = "https://source-unavailable.invalid/";

// `matches`: the recognition's matches; `first_safe_check`: the record's current check.
json::Value audio_subsystem_target(const json::Value* matches, const json::Value& first_safe_check,
                                   std::string_view source);
// The board reference target made from the audio subsystem target.
json::Value board_reference_target(const json::Value& audio_target);
json::Value board_component_reference(json::Value evidence);
json::Value iphone14_5_beta_targets();
json::Value iphone15_3_beta_targets();

}  // namespace vkr::repair_triage
