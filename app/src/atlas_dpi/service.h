#pragma once
// The board atlas's display-scaling actions as the atlas_dpi_action command calls them:
// "context" (the system's scaling for the window), "report", "sample" and "export" of a run
// kept in "dpi-diagnostics/<run id>.json". The service applies the update guard, then holds
// the data gate for the whole action, which runs inline (each bridge request has a thread of
// its own, so nothing else waits on it).
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "shell/managed_states.h"

namespace vkr {

struct AtlasDpiService {
    std::function<Result<json::Value>(std::string_view action, const json::Value& data, const shell::Updater& updater)>
        atlas_dpi_action;
};

// The system's display scaling for the window that sent the command; nothing where it
// cannot be had.
struct MonitorScale {
    std::optional<std::uint32_t> monitor_scale_percent;  // 50..500
    std::optional<std::uint32_t> window_dpi;
};
using MonitorScaleQuery = std::function<MonitorScale()>;

// Our desktop reports no monitor scale to a program: the page's devicePixelRatio is all
// there is, and that is no proof of the system's scaling. Both values are unknown.
MonitorScale query_monitor_scale();

struct DpiLimits {
    std::size_t max_samples = 200;
    std::uint64_t max_run_file_bytes = 8'388'608;  // 8 MiB
    std::size_t max_sample_request_bytes = 65'536;
};

AtlasDpiService atlas_dpi_service(MonitorScaleQuery query = query_monitor_scale, DpiLimits limits = {});

}  // namespace vkr
