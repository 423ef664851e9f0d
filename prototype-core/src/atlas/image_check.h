#pragma once
// Recognises a PNG or JPEG picture from its header bytes alone and reads its pixel size,
// without decoding a pixel; refuses JPEG pictures that carry EXIF data (their orientation
// would silently turn every position stored against the picture).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace vkr::atlas {

inline constexpr std::uint32_t kMaxImageSide = 16'000;
inline constexpr std::uint64_t kMaxImagePixels = 64'000'000;

struct ImageInfo {
    std::string_view mime;  // "image/png" or "image/jpeg"
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// "IMAGE_LIMIT" for no bytes, more than `max_bytes`, or a side outside 1..16,000 or more
// than 64,000,000 pixels; "JPEG_EXIF_UNSUPPORTED"; "INVALID_IMAGE" for anything else.
Result<ImageInfo> sniff_image_mime(std::string_view bytes, std::size_t max_bytes);

}  // namespace vkr::atlas
