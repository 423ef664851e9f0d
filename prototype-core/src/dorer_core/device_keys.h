#pragma once
// The keys of a report's JSON values that name its device facts, read at the top level of
// each value (and "train" and "build" inside "osVersion"). The device facts read them; the
// parser keeps them when it sieves a report's values (see report_value_sieve).
#include <array>
#include <string_view>

namespace vkr::dorer {

inline constexpr std::array<std::string_view, 5> kDeviceModelKeys{"product", "modelCode", "model",
                                                                  "device_identifier", "hardwareModel"};
inline constexpr std::array<std::string_view, 3> kDeviceVersionKeys{"os_version", "osVersion", "ios_version"};
inline constexpr std::array<std::string_view, 2> kDeviceBuildKeys{"build", "buildVersion"};
// The object under "osVersion" and the members of it that are read.
inline constexpr std::string_view kOsVersionObjectKey = "osVersion";
inline constexpr std::string_view kOsVersionTrainKey = "train";
inline constexpr std::string_view kOsVersionBuildKey = "build";

}  // namespace vkr::dorer
