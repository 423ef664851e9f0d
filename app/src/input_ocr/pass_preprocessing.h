#pragma once
// The pixel clean-ups a pass may apply before recognition, on a BGRA8 byte array in place:
// gray (g = (29 B + 150 G + 77 R) >> 8), then either black and white at the Otsu threshold
// or a stretch of the gray range to 0..255. The work reads the pixels once into gray (kept
// in each pixel's own bytes, so no second array) and a 256-entry histogram, and writes the
// result back over the same bytes, alpha 255.
#include <array>
#include <cstdint>
#include <span>

namespace vkr::input_ocr {

enum class PixelCleanup { OtsuBlackWhite, ContrastStretch };

using GrayHistogram = std::array<std::uint64_t, 256>;

// The Otsu threshold of a histogram: the j from 0 to 254 with the largest between-class
// variance, the smallest such j on ties; 127 when no j splits the pixels (one gray level,
// or none).
std::uint8_t otsu_threshold(const GrayHistogram& histogram);

// Cleans `bgra` (4 bytes a pixel) up as asked and returns the Otsu threshold, which is
// computed for both kinds.
std::uint8_t clean_up_pixels(std::span<std::uint8_t> bgra, PixelCleanup cleanup);

}  // namespace vkr::input_ocr
