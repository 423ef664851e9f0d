#pragma once
// The tile pyramid of a photo: at every level L (0 to 8) the photo scaled by 1/2^L (each
// side rounded up), cut into tiles of at most 512 x 512 pixels on a 512-pixel grid, each
// tile a PNG. Built in one pass over the photo's rows: level 0 is the photo itself, and
// every further level averages each 2 x 2 square of the level above (a single row or column
// at an odd edge counts alone), in premultiplied colour so that transparency keeps its
// edges.
//
// Memory: one band of at most 512 rows per level (about 32 MB at level 0 for a photo 16,000
// pixels wide, a quarter of that at level 1 and so on), besides what the decoder keeps.
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "photo/photo_rows.h"

namespace vkr::photo {

inline constexpr std::uint32_t kTileSide = 512;
inline constexpr std::uint32_t kDeepestLevel = 8;

struct TilePlace {
    std::uint32_t level = 0;
    std::uint32_t column = 0;  // counted in tiles from the left, at this level
    std::uint32_t row = 0;
    friend bool operator==(const TilePlace&, const TilePlace&) = default;
};

struct PyramidPlan {
    // Levels 0 to this one are built.
    std::uint32_t deepest_level = kDeepestLevel;
    // Which tiles are encoded and handed to the sink; the others are only averaged on.
    std::function<bool(const TilePlace&)> wanted = [](const TilePlace&) { return true; };
    // Receives each wanted tile's PNG as soon as its band is complete. Answers whether the
    // build goes on (false ends it early, successfully); its failure ends the build.
    std::function<Result<bool>(const TilePlace&, std::string png)> sink;
    // Asked before every row when set: true ends the build at once with
    // "PICTURE_BUILD_STOPPED" (a program that is closing does not decode the rest of a photo).
    std::function<bool()> stopped;
};

// The decoder's failure code, "PICTURE_ENCODING_FAILED", "PICTURE_BUILD_STOPPED", or the
// sink's failure.
Status build_tile_pyramid(PhotoRows& rows, const PyramidPlan& plan);

}  // namespace vkr::photo
