/*
 * Cleans a picture in two sweeps over the same bytes: the first writes each pixel's gray into its
 * blue byte and counts it in a histogram, the second replaces it through a 256-entry table. The
 * threshold is worked out between them from the histogram alone. The order matters, because the
 * second sweep reads the gray that the first one left behind.
 */
#include "input_ocr/pass_preprocessing.h"

namespace vkr::input_ocr {

std::uint8_t otsu_threshold(const GrayHistogram& histogram) {
    double pixels = 0, total = 0;
    for (int i = 0; i < 256; ++i) {
        pixels += static_cast<double>(histogram[i]);
        total += static_cast<double>(i) * static_cast<double>(histogram[i]);
    }
    double best = -1, background = 0, background_sum = 0;
    int threshold = 127;
    for (int j = 0; j <= 254; ++j) {
        background += static_cast<double>(histogram[j]);
        // Below the darkest level present the background is empty, and its mean would divide by
        // zero.
        if (background == 0) continue;
        const double foreground = pixels - background;
        // An empty foreground stays empty for each higher j, so nothing more can be split.
        if (foreground == 0) break;
        background_sum += static_cast<double>(j) * static_cast<double>(histogram[j]);
        const double background_mean = background_sum / background;
        const double foreground_mean = (total - background_sum) / foreground;
        const double spread = background_mean - foreground_mean;
        const double variance = background * foreground * spread * spread;
        if (variance > best) {  // strictly: of equal variances the smallest threshold stays
            threshold = j;
            best = variance;
        }
    }
    return static_cast<std::uint8_t>(threshold);
}

std::uint8_t clean_up_pixels(std::span<std::uint8_t> bgra, PixelCleanup cleanup) {
    GrayHistogram histogram{};
    const std::size_t count = bgra.size() / 4;
    std::uint8_t* pixel = bgra.data();
    for (std::size_t i = 0; i < count; ++i, pixel += 4) {
        // The weights add up to 256, so white gives 255 x 256 >> 8 = 255 and the gray stays within
        // the histogram.
        const unsigned gray = (29u * pixel[0] + 150u * pixel[1] + 77u * pixel[2]) >> 8;
        ++histogram[gray];
        pixel[0] = static_cast<std::uint8_t>(gray);  // the pixel's own byte keeps its gray
    }
    const std::uint8_t threshold = otsu_threshold(histogram);
    int lo = 0, hi = 255;
    // Without a pixel neither scan would meet a filled entry, and both would run off the array.
    if (count != 0) {
        while (histogram[lo] == 0) ++lo;
        while (histogram[hi] == 0) --hi;
    }

    std::array<std::uint8_t, 256> mapped{};
    for (int g = 0; g < 256; ++g) {
        if (cleanup == PixelCleanup::OtsuBlackWhite) {
            mapped[g] = g > threshold ? 255 : 0;  // a pixel on the threshold turns black
        } else {
            // Only gray values from lo to hi occur; the others keep their value unused.
            const bool stretched = hi > lo && g >= lo && g <= hi;
            // Multiplying before dividing keeps the precision in whole numbers; a single level (hi
            // equal to lo) must not get here, as it would divide by zero.
            mapped[g] = static_cast<std::uint8_t>(stretched ? (g - lo) * 255 / (hi - lo) : g);
        }
    }
    pixel = bgra.data();
    for (std::size_t i = 0; i < count; ++i, pixel += 4) {
        const std::uint8_t value = mapped[pixel[0]];
        pixel[0] = pixel[1] = pixel[2] = value;
        pixel[3] = 255;
    }
    return threshold;
}

}  // namespace vkr::input_ocr
