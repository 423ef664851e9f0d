#pragma once
// The board atlas's photo tiles as the atlas_region command calls them: one PNG of at most
// 512 x 512 pixels cut from a stored photo scaled by 1/2^level. The worker reads the atlas
// file read-only (never creating it), checks the photo against its stored digest before
// decoding it, and serialises region work behind its own lock, not the data gate.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "photo/tile_pyramid.h"

namespace vkr {

struct AtlasRegionService {
    std::function<Result<json::Value>(std::string asset_id, std::uint32_t x, std::uint32_t y, std::uint32_t level)>
        atlas_region_worker;
};

inline constexpr std::uint64_t kMaxStoredPhotoBytes = 67'108'864;  // 64 MiB
inline constexpr std::uint64_t kMaxPhotoPixels = 64'000'000;
inline constexpr std::uint32_t kTileSide = photo::kTileSide;
inline constexpr std::size_t kMaxTilePngBytes = 2'097'152;  // 2 MiB

// Where a tile's PNG comes from: the photo's tile cache, or the photo decoded for that one
// tile. A decoding failure answers "REGION_DECODE_FAILED"; any other failure code (the
// cache's file codes) lets the caller cut the tile directly instead.
using TilePngSource = std::function<Result<std::string>(const photo::TilePlace& place)>;

// The tile of a photo (its bytes already checked against `sha256`): the tile object, or one
// of the answers {"error": "IMAGE_DIMENSION_LIMIT" | "INVALID_REGION" | "REGION_OUTPUT_LIMIT"};
// "REGION_DECODE_FAILED" when the photo cannot be decoded or the tile encoded. Without a
// source the photo is decoded down to the tile's last row for this one tile.
Result<json::Value> crop_region_tile_png(std::span<const std::uint8_t> photo, std::uint32_t x, std::uint32_t y,
                                         std::uint32_t level, std::string_view sha256,
                                         std::size_t max_png_bytes = kMaxTilePngBytes,
                                         const TilePngSource& source = {});

// The one tile decoded from the photo, without any cache.
Result<std::string> cut_single_tile_png(std::span<const std::uint8_t> photo, const photo::TilePlace& place);

using TileCutter = std::function<Result<json::Value>(std::span<const std::uint8_t> photo, std::uint32_t x,
                                                     std::uint32_t y, std::uint32_t level, std::string_view sha256)>;

struct RegionSettings {
    // A 512-pixel square of 8-bit colour cannot reach 2 MiB as PNG; tests lower the limit.
    std::size_t max_png_bytes = kMaxTilePngBytes;
    // The cutting step; tests put one in that fails in ways the real one cannot. Without
    // one, tiles come from the tile cache in the data directory.
    TileCutter cut;
};

// One region lock per service: the program makes one service, so region work is serialised
// process-wide.
AtlasRegionService atlas_region_service(RegionSettings settings = {});

}  // namespace vkr
