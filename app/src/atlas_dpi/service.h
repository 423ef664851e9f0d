#pragma once
// The board atlas's display-scaling actions as the atlas_dpi_action command calls them. The
// service applies the update guard, then holds the data gate for the whole action. Not in
// the program yet: its stub takes those two steps and answers "SERVICE_UNAVAILABLE".
#include <functional>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "shell/managed_states.h"

namespace vkr {

struct AtlasDpiService {
    std::function<Result<json::Value>(std::string_view action, const json::Value& data, const shell::Updater& updater)>
        atlas_dpi_action;
};

AtlasDpiService unbuilt_atlas_dpi_service();

}  // namespace vkr
