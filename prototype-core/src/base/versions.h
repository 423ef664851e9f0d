#pragma once
// Version identifiers stored with results and reported by the program.
#include <string_view>

namespace vkr {

inline constexpr std::string_view kAppVersion = "0.3.1-md32.0";
inline constexpr std::string_view kEngineVersion = "diagnostic-prototype-0.1.0";
inline constexpr std::string_view kRuleSetVersion = "phase5e-vkr13-corrections-0.1";
inline constexpr std::string_view kStateMachineVersion = "phase5e-v5-prototype-0.1";
inline constexpr std::string_view kFastPolicyVersion = "vkr14-fast-l1-l2-v1";

}  // namespace vkr
