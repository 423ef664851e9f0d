#pragma once
// The format and pixel size of a stored photo from its first bytes, before any pixel is
// decoded, and the size of a photo side scaled down by a power of two.
#include <cstdint>
#include <span>

#include "base/error.h"

namespace vkr::photo {

enum class PhotoFormat : std::uint8_t { Png, Jpeg };

struct PhotoHeader {
    PhotoFormat format = PhotoFormat::Png;
    std::uint32_t width = 0;  // as the header states them, zero included
    std::uint32_t height = 0;
};

// "PICTURE_UNREADABLE" for anything but a PNG or JPEG header.
Result<PhotoHeader> read_photo_header(std::span<const std::uint8_t> file);

// A side scaled by 1/2^level, rounded up: (side >> level) plus 1 when a shifted-out bit was set.
constexpr std::uint32_t scaled_side(std::uint32_t side, std::uint32_t level) {
    const std::uint64_t shifted = std::uint64_t{side} >> level;
    return static_cast<std::uint32_t>(shifted + ((std::uint64_t{side} & ((std::uint64_t{1} << level) - 1)) != 0 ? 1 : 0));
}

}  // namespace vkr::photo
