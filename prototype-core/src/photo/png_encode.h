#pragma once
// Tiles as PNG files: pixels as premultiplied RGBA rows (as the decoders hand them out)
// written as straight-alpha RGBA, or as RGB when the photo has no transparency.
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"

namespace vkr::photo {

struct PixelBlock {
    std::span<const std::uint8_t> pixels;  // premultiplied RGBA, `stride` bytes from row to row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
};

// Fast compression: a tile is written once and read often, but the first view of a photo
// waits for every tile of it. "PICTURE_ENCODING_FAILED" when libpng refuses.
Result<std::string> encode_png_tile(const PixelBlock& block, bool keep_alpha);

}  // namespace vkr::photo
