#pragma once
// The Exif orientation of a JPEG file, read with libexif (never a parser of ours: Exif
// segments come from cameras and from hostile files alike, with offsets past the end and
// directories that point at each other).
#include <cstdint>
#include <span>

namespace vkr::platform {

// 1..8 as the file's first image directory states it; 1 (upright) when the file has no
// Exif segment, no orientation, or one that cannot be read or lies outside 1..8.
std::uint16_t read_exif_orientation(std::span<const std::uint8_t> jpeg_file);

}  // namespace vkr::platform
