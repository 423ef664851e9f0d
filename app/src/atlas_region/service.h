#pragma once
// The board atlas's region worker as the atlas_region command calls it. Not in the program
// yet: its stub answers "SERVICE_UNAVAILABLE".
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "json/value.h"

namespace vkr {

struct AtlasRegionService {
    std::function<Result<json::Value>(std::string asset_id, std::uint32_t x, std::uint32_t y, std::uint32_t level)>
        atlas_region_worker;
};

AtlasRegionService unbuilt_atlas_region_service();

}  // namespace vkr
