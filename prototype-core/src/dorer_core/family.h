#pragma once
// The panic family: a short fixed name for what kind of panic a report holds, decided from
// the headline only, so that names in a backtrace or a kext list never change it.
#include <optional>
#include <string>
#include <string_view>

namespace vkr::dorer {

// One of "thermal_missing_sensor", "storage_iomedia_busy_timeout", "sep", "watchdog", or
// none. `panic_text` must be valid UTF-8.
std::optional<std::string> classify_dorer_family(std::string_view panic_text);

}  // namespace vkr::dorer
