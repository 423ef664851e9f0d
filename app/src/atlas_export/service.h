#pragma once
// The board atlas's manual pack backup as the atlas_pack_backup command calls it. Not in the
// program yet: its stub answers "SERVICE_UNAVAILABLE".
#include <functional>
#include <string>

#include "base/error.h"
#include "json/value.h"

namespace vkr {

struct AtlasExportService {
    std::function<Result<json::Value>(std::string pack_id)> export_manual_pack_backup;
};

AtlasExportService unbuilt_atlas_export_service();

}  // namespace vkr
