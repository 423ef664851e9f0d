#pragma once
// atlas_region: one region of a board picture, cut on a blocking-task thread.
#include <cstddef>
#include <cstdint>

#include "atlas_region/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command atlas_region_command(AtlasRegionService service);

// Longest `assetId`, in bytes of UTF-8, and the deepest zoom level of a region.
inline constexpr std::size_t kMaxAtlasAssetIdBytes = 256;
inline constexpr std::uint32_t kMaxRegionLevel = 8;

}  // namespace vkr
