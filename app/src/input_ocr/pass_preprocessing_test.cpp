/*
 * Checks both clean-ups on tiny pixel arrays whose thresholds and results can be worked out by
 * hand. One helper builds gray pixels and the other reads the cleaned bytes back, checking their
 * layout on the way. The last test uses coloured pixels to pin the gray weights.
 */
#include "input_ocr/pass_preprocessing.h"

#include <gtest/gtest.h>

#include <vector>

namespace vkr::input_ocr {
namespace {

// Alpha starts at 0, so the 255 expected after a clean-up shows that it was written.
std::vector<std::uint8_t> gray_pixels(std::initializer_list<int> grays) {
    std::vector<std::uint8_t> bgra;
    for (int g : grays) bgra.insert(bgra.end(), {static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(g),
                                                 static_cast<std::uint8_t>(g), 0});
    return bgra;
}

// Takes whole pixels only: a length that is not a multiple of 4 would be read past its end.
std::vector<int> values_of(const std::vector<std::uint8_t>& bgra) {
    std::vector<int> values;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        EXPECT_EQ(bgra[i], bgra[i + 1]);
        EXPECT_EQ(bgra[i], bgra[i + 2]);
        EXPECT_EQ(bgra[i + 3], 255);
        values.push_back(bgra[i]);
    }
    return values;
}

// With 10 and 200 twice each, any j from 10 to 199 gives 2 x 2 x 190^2 = 144400, so 10 stays.
TEST(PassPreprocessing, OtsuSplitsAtTheThresholdAndTheThresholdTurnsBlack) {
    struct Case {
        const char* behaviour;
        std::vector<std::uint8_t> pixels;
        int threshold;
        std::vector<int> result;
    } cases[] = {
        {"one gray level at 127 keeps 127 and turns black", gray_pixels({127, 127}), 127, {0, 0}},
        {"one gray level at 128 turns white", gray_pixels({128, 128}), 127, {255, 255}},
        {"two levels: every threshold between them ties, the smallest wins", gray_pixels({10, 10, 200, 200}), 10,
         {0, 0, 255, 255}},
        {"no pixels", {}, 127, {}},
        // Three levels: 0 and 100 once, 200 twice. Splitting after 0 gives 1 x 3 x (0 - 166.7)^2;
        // after 100, 2 x 2 x (50 - 200)^2, which is larger.
        {"the largest between-class variance wins", gray_pixels({0, 100, 200, 200}), 100, {0, 0, 255, 255}},
    };
    // The clean-up writes over the case's own pixels, so the cases are not const and the values
    // are read after the call.
    for (Case& c : cases) {
        EXPECT_EQ(clean_up_pixels(c.pixels, PixelCleanup::OtsuBlackWhite), c.threshold) << c.behaviour;
        EXPECT_EQ(values_of(c.pixels), c.result) << c.behaviour;
    }
}

// For 120 the stretch gives (120 - 40) x 255 / 160 = 127.5, cut to 127.
TEST(PassPreprocessing, StretchMapsTheGrayRangeOntoTheWholeRange) {
    struct Case {
        const char* behaviour;
        std::vector<std::uint8_t> pixels;
        std::vector<int> result;
    } cases[] = {
        {"40 to 200 becomes 0 to 255, 120 lands on 127", gray_pixels({40, 120, 200}), {0, 127, 255}},
        {"one level stays as it is", gray_pixels({90, 90}), {90, 90}},
    };
    for (Case& c : cases) {
        clean_up_pixels(c.pixels, PixelCleanup::ContrastStretch);
        EXPECT_EQ(values_of(c.pixels), c.result) << c.behaviour;
    }
}

TEST(PassPreprocessing, GrayWeighsBlueGreenRedAs29To150To77) {
    // Pure blue, green and red, each 255: (29, 150, 77) x 255 >> 8 = 28, 149, 76.
    std::vector<std::uint8_t> pixels = {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9};
    GrayHistogram histogram{};
    histogram[28] = histogram[149] = histogram[76] = 1;
    const std::uint8_t threshold = clean_up_pixels(pixels, PixelCleanup::ContrastStretch);
    EXPECT_EQ(threshold, otsu_threshold(histogram));
    // The range is 28 to 149, so blue becomes 0, green 255 and red 48 x 255 / 121, cut to 101.
    EXPECT_EQ(values_of(pixels), (std::vector<int>{0, 255, (76 - 28) * 255 / (149 - 28)}));
}

}  // namespace
}  // namespace vkr::input_ocr
