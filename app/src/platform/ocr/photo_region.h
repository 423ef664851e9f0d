#pragma once
// One region of a large photo, read without ever holding the whole decoded photo: the board
// atlas shows photos of up to 64,000,000 pixels as tiles. The photo is scaled by 1/2^level
// (each side rounded up) and one rectangle of that scaled photo becomes a PNG of exactly the
// rectangle's size.
//
// Only the rows and columns the rectangle needs are decoded. A JPEG is scaled by its own
// decoder (1/2, 1/4 or 1/8 in the DCT), cropped to the needed columns and skips the rows
// above; deeper levels start from 1/8 and scale only the cut-out piece. A PNG has no scaled
// decode, so its rows stream through once and each 2^level square of pixels is averaged
// into its tile pixel as it passes (interlaced passes included). Exif orientation and colour
// profiles are ignored; transparent pixels are laid on black.
#include <cstdint>
#include <span>
#include <string>

#include "base/error.h"
#include "platform/ocr/view_transform.h"

namespace vkr::platform {

enum class PhotoFormat : std::uint8_t { Png, Jpeg };

struct PhotoHeader {
    PhotoFormat format = PhotoFormat::Png;
    PixelSize size;  // as the header states it, zero sides included
};

// The format and pixel size from the header alone, before any pixel is decoded.
// "PICTURE_UNREADABLE" for anything but a PNG or JPEG header.
Result<PhotoHeader> read_photo_header(std::span<const std::uint8_t> file);

// The side of a photo side scaled by 1/2^level, rounded up.
constexpr std::uint32_t scaled_side(std::uint32_t side, std::uint32_t level) {
    const std::uint64_t shifted = std::uint64_t{side} >> level;
    return static_cast<std::uint32_t>(shifted + ((std::uint64_t{side} & ((std::uint64_t{1} << level) - 1)) != 0 ? 1 : 0));
}

// The PNG of `tile`, a rectangle inside the photo scaled by 1/2^level (level 0..8; the
// caller has checked the header's size and that the tile lies inside). "PICTURE_UNREADABLE"
// when the file does not decode, "PICTURE_TRANSFORM_FAILED" when scaling or encoding fails.
Result<std::string> photo_region_png(std::span<const std::uint8_t> file, const PhotoHeader& header,
                                     std::uint32_t level, PixelRect tile);

}  // namespace vkr::platform
