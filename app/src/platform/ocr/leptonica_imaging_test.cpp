/*
 * Drives the Leptonica picture layer with small files built in memory, some sound and some
 * malformed. Rendering goes through one helper that reads the header, decodes with it and then
 * renders; decode() needs that header because it compares the decoded size with it and takes the
 * Exif orientation from it. PNG pixels are compared exactly, JPEG pixels within a tolerance.
 * Refusals are expected as results without a value, and the tables name their cases so that a
 * failure tells which input caused it.
 */
#include "platform/ocr/leptonica_imaging.h"

#include <gtest/gtest.h>

#include "platform/ocr/exif_orientation.h"
#include "platform/ocr/test_pictures_for_tests.h"

namespace vkr::platform {
namespace {

using namespace testing;

// Channels are int so that a difference between two of them can go below zero before its absolute
// value is taken. Alpha is left out.
struct Rgb {
    int r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

Rgb pixel_at(const Bgra8Bitmap& bitmap, std::uint32_t x, std::uint32_t y) {
    // Rows carry no padding, so in a bitmap 4 wide pixel (3, 0) starts at byte 12. The coordinates
    // must lie inside the bitmap; nothing here checks them.
    const std::uint8_t* p = &bitmap.bytes[(std::size_t{y} * bitmap.width + x) * 4];
    return {p[2], p[1], p[0]};
}

Result<Bgra8Bitmap> render(const std::string& file, RenderRequest request) {
    const LeptonicaImaging imaging;
    const FrameHeader header = VKR_TRY(imaging.read_header(bytes_of(file)));
    const auto picture = VKR_TRY(imaging.decode(bytes_of(file), header));
    return picture->render(request);
}

TEST(LeptonicaImaging, HeadersGiveTheStoredSizeWithoutDecoding) {
    PixPtr pix = labelled_picture(7, 5);
    struct Case {
        const char* behaviour;
        std::string file;
        // No value means that read_header() must refuse the file.
        std::optional<PixelSize> frame;
        std::uint16_t orientation = 1;
    } cases[] = {
        {"a PNG", png_file(pix.get()), PixelSize{7, 5}},
        {"a JPEG turned by its Exif", jpeg_with_orientation(pix.get(), 6), PixelSize{7, 5}, 6},
        {"a PNG declaring billions of pixels", png_header_only(100'000, 100'000), PixelSize{100'000, 100'000}},
        {"a PNG of height 0", png_header_only(640, 0), PixelSize{640, 0}},
        {"a GIF", "GIF89a\x01\x00\x01\x00", std::nullopt},
        {"a PNG cut inside its signature", "\x89PNG", std::nullopt},
        {"a JPEG start with nothing behind it", "\xFF\xD8\xFF", std::nullopt},
    };
    const LeptonicaImaging imaging;
    for (const Case& c : cases) {
        const auto header = imaging.read_header(bytes_of(c.file));
        // Stops the test on a mismatch, since the lines below read both the header and the
        // expected frame.
        ASSERT_EQ(header.has_value(), c.frame.has_value()) << c.behaviour;
        if (!header) continue;
        EXPECT_EQ(header->frame, *c.frame) << c.behaviour;
        EXPECT_EQ(header->exif_orientation, c.orientation) << c.behaviour;
    }
}

TEST(LeptonicaImaging, HostileExifReadsAsUpright) {
    PixPtr pix = labelled_picture(4, 4);
    const std::string jpeg = jpeg_file(pix.get());
    // One SHORT orientation entry claiming 1000 values: 2000 bytes do not fit the entry's
    // four-byte value field, so that field is an offset, here far outside the segment.
    const std::string entry_past_end = "II" + le16(42) + le32(8) + le16(1) + le16(0x0112) + le16(3) + le32(1000) +
                                       le32(0x7FFFFFF0) + le32(0);
    const std::string first_directory_past_end = "II" + le16(42) + le32(0xFFFFFF00);
    // 65535 entries of 12 bytes each would need 786420 bytes, and none follow.
    const std::string huge_entry_count = "II" + le16(42) + le32(8) + le16(0xFFFF);
    struct Case {
        const char* behaviour;
        std::string file;
        std::uint16_t orientation;
    } cases[] = {
        {"no Exif", jpeg, 1},
        {"orientation 8", jpeg_with_orientation(pix.get(), 8), 8},
        {"orientation 0", jpeg_with_orientation(pix.get(), 0), 1},
        {"orientation 9", jpeg_with_orientation(pix.get(), 9), 1},
        {"a value far past the end", with_exif_segment(jpeg, entry_past_end), 1},
        {"a first directory past the end", with_exif_segment(jpeg, first_directory_past_end), 1},
        {"a directory that names itself as the next", with_exif_segment(jpeg, orientation_tiff(3, 8)), 3},
        {"more entries than bytes", with_exif_segment(jpeg, huge_entry_count), 1},
        {"a segment cut short", with_exif_segment(jpeg, "II*"), 1},
        {"orientation as a LONG", with_exif_segment(jpeg, "II" + le16(42) + le32(8) + le16(1) + le16(0x0112) + le16(4) +
                                                              le32(1) + le32(6) + le32(0)),
         1},
    };
    // Valid orientations 8 and 3 must still come through, so answering 1 to everything would fail.
    // The LONG entry holds 6, a valid orientation, yet gives 1 because only the SHORT format is
    // accepted.
    for (const Case& c : cases) EXPECT_EQ(read_exif_orientation(bytes_of(c.file)), c.orientation) << c.behaviour;
}

TEST(LeptonicaImaging, RendersUprightAndCropsBeforeScaling) {
    PixPtr pix = labelled_picture(6, 4);
    const std::string png = png_file(pix.get());
    // Exif 6 turns the stored 6 x 4 frame into a 4 x 6 view; rotation 2 turns that half way.
    const std::string turned = jpeg_with_orientation(pix.get(), 6);

    const Bgra8Bitmap upright = render(png, {.scaled_frame = {6, 4}, .rotation = 1}).value();
    EXPECT_EQ(upright.width, 4u);
    EXPECT_EQ(upright.height, 6u);
    EXPECT_EQ(pixel_at(upright, 3, 0), (Rgb{0, 0, 200}));  // the frame's top-left, turned to the top-right

    // A crop of the view at scale 1 is exactly the view's pixels there.
    const Bgra8Bitmap crop = render(png, {.scaled_frame = {6, 4}, .rotation = 1, .crop = PixelRect{1, 2, 2, 3}}).value();
    ASSERT_EQ(crop.width, 2u);
    ASSERT_EQ(crop.height, 3u);
    // The crop starts at (1, 2) of the view, hence the offsets. Its size equals that of the piece
    // cut from the frame, so the pixels are copied without interpolation and must match exactly.
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 2; ++x) EXPECT_EQ(pixel_at(crop, x, y), pixel_at(upright, x + 1, y + 2));
    }

    // Exif 6 and two more turns make three quarter turns clockwise: the frame's top-left
    // lands bottom-left, its top-right top-left (JPEG shifts colours a little).
    const Bgra8Bitmap exif_upright = render(turned, {.scaled_frame = {6, 4}, .rotation = 2}).value();
    ASSERT_EQ(exif_upright.width, 4u);
    auto near = [](Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) <= 12; };
    EXPECT_TRUE(near(pixel_at(exif_upright, 0, 5), Rgb{0, 0, 200}));
    EXPECT_TRUE(near(pixel_at(exif_upright, 0, 0), Rgb{5, 0, 200}));

    // The crop given in pixels of a view scaled by 2.
    const Bgra8Bitmap exif = render(turned, {.scaled_frame = {12, 8}, .rotation = 2, .crop = PixelRect{0, 0, 4, 2}}).value();
    EXPECT_EQ(exif.width, 4u);
    EXPECT_EQ(exif.height, 2u);
    // The scaled size is given before turning, so 12 x 8 comes out as 8 x 12.
    const Bgra8Bitmap whole = render(turned, {.scaled_frame = {12, 8}, .rotation = 2}).value();
    EXPECT_EQ(whole.width, 8u);
    EXPECT_EQ(whole.height, 12u);
}

TEST(LeptonicaImaging, RefusesWhatItCannotDoAsValues) {
    PixPtr pix = labelled_picture(6, 4);
    const std::string png = png_file(pix.get());
    std::string damaged = png;
    damaged[damaged.find("IDAT") + 6] ^= 0x55;  // inside the compressed pixels
    const LeptonicaImaging imaging;
    // The header still reads, because the damage lies behind IHDR, the only chunk png_header()
    // looks at.
    const FrameHeader header = imaging.read_header(bytes_of(damaged)).value();
    EXPECT_FALSE(imaging.decode(bytes_of(damaged), header));
    // The header passed in agrees with the size the file declares, so the refusal does not rest on
    // the size comparison in decode().
    EXPECT_FALSE(imaging.decode(bytes_of(png_header_only(6000, 4000)), {{6000, 4000}, 1}));

    // The first crop ends at 5 + 2 = 7 in a view 6 wide. The third would fit the unturned 6 x 4
    // frame, but one turn makes the view 4 x 6. The last width is one more than the largest
    // l_int32 and must be refused before it is cast.
    struct Case {
        const char* behaviour;
        RenderRequest request;
    } cases[] = {
        {"a crop past the view's right edge", {.scaled_frame = {6, 4}, .crop = PixelRect{5, 0, 2, 1}}},
        {"a crop of no width", {.scaled_frame = {6, 4}, .crop = PixelRect{0, 0, 0, 1}}},
        {"a crop judged against the turned view", {.scaled_frame = {6, 4}, .rotation = 1, .crop = PixelRect{0, 0, 6, 1}}},
        {"a size past what the library takes", {.scaled_frame = {0x80000000u, 1}}},
    };
    for (const Case& c : cases) EXPECT_FALSE(render(png, c.request)) << c.behaviour;
}

TEST(LeptonicaImaging, TransparentPixelsArePremultiplied) {
    PixPtr pix(pixCreate(2, 1, 32));
    // decode() multiplies colours by alpha only when the picture has four samples a pixel.
    pixSetSpp(pix.get(), 4);
    l_uint32* data = pixGetData(pix.get());
    data[0] = 0xFF804000u | 0x80;  // red 255, green 128, blue 64 at alpha 128
    data[1] = 0x20406000u | 0xFF;
    const Bgra8Bitmap bitmap = render(png_file(pix.get()), {.scaled_frame = {2, 1}}).value();
    // Each channel becomes (channel * alpha + 127) / 255, rounded down: green gives (128 * 128 +
    // 127) / 255 = 64.
    EXPECT_EQ(pixel_at(bitmap, 0, 0), (Rgb{128, 64, 32}));
    EXPECT_EQ(pixel_at(bitmap, 1, 0), (Rgb{0x20, 0x40, 0x60}));
    // The source alpha was 128; the bitmap states 255 because alpha is dropped after multiplying.
    EXPECT_EQ(bitmap.bytes[3], 255);
}

}  // namespace
}  // namespace vkr::platform
