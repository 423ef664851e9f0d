/*
 * Pins the arithmetic of a pass with worked numbers, from the frame to the scale factor, the
 * scaled frame, the view and the crop. The first test runs a table through `plan_pass_geometry`;
 * the second feeds planned crops to `region_object` and compares the JSON text exactly. No picture
 * is decoded, since sizes alone decide the results.
 */
#include "input_ocr/pass_geometry.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace vkr::input_ocr {
namespace {

using platform::PixelRect;
using platform::PixelSize;

// The factor is the smaller of limit / long side and the requested scale. Rows with an empty
// request and a limit of 10000 expect 1.0, so they also rely on a default scale of 1. In the
// halves row 3 / 6 gives 0.5, and the height 1.5 becomes 2.
TEST(PassGeometry, ScaleViewAndCropFollowTheEngineLimitAndTheRequest) {
    // `crop` is the expected rectangle in pixels of the scaled view, and `nullopt` where the whole
    // picture is read. For the strip at scale 4 the view is 4000 x 8000: the top is 8000 / 9 =
    // 888, the height 2000 - 888 = 1112, and the width 3000 starts at 1000. For the region at
    // scale 4 the long side is 1170, as a tenth of the height is only 253.2; the crop's top 562.7
    // is rounded down and its height 562.7 up.
    struct Case {
        const char* behaviour;
        PixelSize frame;
        PixelSize oriented;
        std::uint32_t rotation;
        std::uint32_t limit;
        OcrPassRequest request;
        double factor;
        PixelSize scaled;
        PixelSize view;
        std::optional<PixelRect> crop;
    } cases[] = {
        {"a small picture is enlarged by exactly the request", {800, 600}, {800, 600}, 0, 1600, {.scale = 2},
         2.0, {1600, 1200}, {800, 600}, std::nullopt},
        {"a picture over the limit is shrunk to it, whatever the request", {2000, 1000}, {2000, 1000}, 0, 1000,
         {.scale = 4}, 0.5, {1000, 500}, {2000, 1000}, std::nullopt},
        {"halves round away from zero", {6, 3}, {6, 3}, 0, 3, {}, 0.5, {3, 2}, {6, 3}, std::nullopt},
        {"an odd rotation swaps the view, not the frame", {1000, 2000}, {1000, 2000}, 1, 10000, {}, 1.0,
         {1000, 2000}, {2000, 1000}, std::nullopt},
        {"rotation 5 swaps the view as well", {1000, 2000}, {1000, 2000}, 5, 10000, {}, 1.0, {1000, 2000},
         {2000, 1000}, std::nullopt},
        {"the Exif orientation makes the view", {2000, 1000}, {1000, 2000}, 0, 10000, {}, 1.0, {2000, 1000},
         {1000, 2000}, std::nullopt},
        // Long side max(1000, 2000 / 2); the band from 1/8 to 1/2 of the scaled height.
        {"field recovery reads the header band", {1000, 2000}, {1000, 2000}, 0, 10000,
         {.scale = 3, .field_recovery = true}, 3.0, {3000, 6000}, {1000, 2000}, PixelRect{0, 750, 3000, 2250}},
        {"field recovery's long side is capped by the limit", {1000, 2000}, {1000, 2000}, 0, 1500,
         {.scale = 3, .field_recovery = true}, 1.5, {1500, 3000}, {1000, 2000}, PixelRect{0, 375, 1500, 1125}},
        {"the metadata strip at scale 4 reads the right three quarters", {1000, 2000}, {1000, 2000}, 0, 10000,
         {.scale = 4, .field_recovery = true, .metadata_strip = true}, 4.0, {4000, 8000}, {1000, 2000},
         PixelRect{1000, 888, 3000, 1112}},
        {"the metadata strip at scale 3 reads the left three quarters", {1000, 2000}, {1000, 2000}, 0, 10000,
         {.scale = 3, .field_recovery = true, .metadata_strip = true}, 3.0, {3000, 6000}, {1000, 2000},
         PixelRect{0, 666, 2250, 834}},
        {"a region's long side sets the scale", {1000, 2000}, {1000, 2000}, 0, 10000,
         {.scale = 1, .region = OcrRegion{0, 0.25, 1, 0.5}}, 1.0, {1000, 2000}, {1000, 2000},
         PixelRect{0, 500, 1000, 1000}},
        {"a region at scale 4 under the limit", {1170, 2532}, {1170, 2532}, 0, 2600,
         {.scale = 4, .region = OcrRegion{0, 0.1, 1, 0.1}}, 2600.0 / 1170, {2600, 5627}, {1170, 2532},
         PixelRect{0, 562, 2600, 563}},
        {"a crop never passes the view's edge and is at least one pixel", {100, 100}, {100, 100}, 0, 10000,
         {.scale = 1, .region = OcrRegion{0.99, 1.0, 0.5, 0}}, 1.0, {100, 100}, {100, 100}, PixelRect{99, 100, 1, 1}},
    };
    for (const Case& c : cases) {
        const PassGeometry g = plan_pass_geometry(c.frame, c.oriented, c.rotation, c.limit, c.request);
        EXPECT_DOUBLE_EQ(g.factor, c.factor) << c.behaviour;
        EXPECT_EQ(g.scaled_frame, c.scaled) << c.behaviour;
        // The extra parentheses keep the preprocessor from splitting the braced list at its comma.
        EXPECT_EQ((PixelSize{g.view_width, g.view_height}), c.view) << c.behaviour;
        // An assertion rather than an expectation, since the comparison below dereferences the
        // planned crop.
        ASSERT_EQ(g.crop.has_value(), c.crop.has_value()) << c.behaviour;
        if (c.crop) {
            EXPECT_EQ(g.crop->pixels, *c.crop) << c.behaviour;
        }
    }
}

TEST(PassGeometry, TheRegionMemberStatesTheCropAsFractionsAndPixels) {
    // The scaled view is 3000 x 6000, so the band from 750 with height 2250 gives the fractions
    // 0.125 and 0.375.
    const PassGeometry band = plan_pass_geometry({1000, 2000}, {1000, 2000}, 0, 10000,
                                                 OcrPassRequest{.scale = 3, .field_recovery = true});
    EXPECT_EQ(json::compact_json_text(region_object(*band.crop)),
              R"({"coordinate_space":"ORIENTED_ROTATED_SOURCE","crop_pixels":{"height":2250,"width":3000,"x":0,"y":750},)"
              R"("height":0.375,"width":1.0,"x":0.0,"y":0.125})");

    // A picture so thin that its scaled width is 0: the fractions over it are null.
    const PassGeometry thin =
        plan_pass_geometry({1, 8000}, {1, 8000}, 0, 1000, OcrPassRequest{.scale = 1, .field_recovery = true});
    // The long side is 8000 / 2 = 4000, so the factor is 0.25. The frame's width 0.25 rounds to 0
    // and is raised to 1, but the view's width has no such floor and stays 0, which makes the
    // width fractions 0 / 0.
    EXPECT_EQ(thin.scaled_frame, (PixelSize{1, 2000}));
    EXPECT_EQ(json::compact_json_text(region_object(*thin.crop)),
              R"({"coordinate_space":"ORIENTED_ROTATED_SOURCE","crop_pixels":{"height":750,"width":0,"x":0,"y":250},)"
              R"("height":0.375,"width":null,"x":null,"y":0.125})");
}

}  // namespace
}  // namespace vkr::input_ocr
