// The header-only picture check, on pictures Leptonica encodes and the tests then edit
// byte by byte.
#include "atlas/image_check.h"

#include <gtest/gtest.h>

#include "atlas/fixtures_for_tests.h"
#include "photo/photo_header.h"

namespace vkr::atlas {
namespace {

using test_support::jpeg_picture;
using test_support::png_picture;

constexpr std::size_t kLimit = 1 << 20;

std::string outcome(std::string_view bytes, std::size_t limit = kLimit) {
    Result<ImageInfo> info = sniff_image_mime(bytes, limit);
    if (!info) return info.error().code;
    return std::string(info->mime) + " " + std::to_string(info->width) + "x" + std::to_string(info->height);
}

void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

std::string png_sized(std::uint32_t width, std::uint32_t height) {
    std::string png = png_picture();
    put_be32(png, 16, width);
    put_be32(png, 20, height);
    return png;
}

// The offset of the first marker `m` (FF m) after the start-of-image marker.
std::size_t find_marker(const std::string& jpeg, unsigned char m) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && static_cast<unsigned char>(jpeg[i + 1]) == m) return i;
    }
    ADD_FAILURE() << "marker not found";
    return 0;
}

const std::string kExifSegment{"\xFF\xE1\x00\x10" "Exif\x00\x00" "II*\x00\x08\x00\x00\x00", 18};

TEST(ImageCheck, PicturesFromTheEncoderAreRecognised) {
    EXPECT_EQ(outcome(png_picture(3, 2)), "image/png 3x2");
    EXPECT_EQ(outcome(jpeg_picture(5, 7)), "image/jpeg 5x7");
}

TEST(ImageCheck, PngBoundsAndShape) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const std::string png = png_picture();
    std::string trailing = png + std::string(1, '\0');
    const Case cases[] = {
        {png_sized(8000, 8000), "image/png 8000x8000"},
        {png_sized(16000, 4000), "image/png 16000x4000"},
        {png_sized(16000, 4001), "IMAGE_LIMIT"},
        {png_sized(0, 10), "IMAGE_LIMIT"},
        {png_sized(10, 16001), "IMAGE_LIMIT"},
        {png_sized(16001, 1), "IMAGE_LIMIT"},
        // Anything after the end chunk makes it no PNG, and it is no JPEG either.
        {trailing, "INVALID_IMAGE"},
        // A 44-byte text that begins like a PNG is tried as a JPEG.
        {png.substr(0, 44), "INVALID_IMAGE"},
        {"", "IMAGE_LIMIT"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.bytes.size();
    EXPECT_EQ(outcome(png, png.size()), "image/png 3x2");
    EXPECT_EQ(outcome(png, png.size() - 1), "IMAGE_LIMIT");
}

TEST(ImageCheck, JpegSegmentWalk) {
    const std::string jpeg = jpeg_picture(5, 7);
    const std::size_t frame = find_marker(jpeg, 0xC0);
    const std::size_t scan = find_marker(jpeg, 0xDA);

    std::string exif_first = jpeg;
    exif_first.insert(2, kExifSegment);
    std::string exif_after_frame = jpeg;
    exif_after_frame.insert(scan, kExifSegment);
    std::string lossless = jpeg;
    lossless[frame + 1] = static_cast<char>(0xC3);
    std::string progressive = jpeg;
    progressive[frame + 1] = static_cast<char>(0xC2);
    // A segment that claims to run past the end ends the walk: what came before it counts.
    std::string overlong_after_frame = jpeg;
    overlong_after_frame.insert(scan, std::string("\xFF\xE2\x7F\xFF", 4));
    std::string overlong_before_frame = jpeg;
    overlong_before_frame.insert(2, std::string("\xFF\xE2\x7F\xFF", 4));
    std::string too_short_length = jpeg;
    too_short_length.insert(2, std::string("\xFF\xE2\x00\x01", 4));
    // The APP1 segment of another kind of data is no EXIF.
    std::string xmp = jpeg;
    xmp.insert(2, std::string("\xFF\xE1\x00\x08http", 8));

    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {exif_first, "JPEG_EXIF_UNSUPPORTED"},
        {exif_after_frame, "JPEG_EXIF_UNSUPPORTED"},
        {lossless, "INVALID_IMAGE"},
        {progressive, "image/jpeg 5x7"},
        {overlong_after_frame, "image/jpeg 5x7"},
        {overlong_before_frame, "INVALID_IMAGE"},
        {too_short_length, "INVALID_IMAGE"},
        {xmp, "image/jpeg 5x7"},
        {jpeg.substr(0, jpeg.size() - 1), "INVALID_IMAGE"},  // no end marker
        {std::string("\xFF\xD8\xFF\xD9", 4), "INVALID_IMAGE"},
        {std::string("\xFF", 1), "INVALID_IMAGE"},
        {"GIF89a", "INVALID_IMAGE"},
    };
    for (const Case& c : cases) EXPECT_EQ(outcome(c.bytes), c.expected) << c.bytes.size();
}

// A photo the atlas took in is cut into tiles by a reader of its own: on every JPEG the
// atlas accepts, that reader must find the same frame header, or tiles are cut against a
// size the atlas never stored.
TEST(ImageCheck, TheTileCutterReadsTheSizeTheAtlasReads) {
    const std::string jpeg = jpeg_picture(5, 7);
    const std::size_t frame = find_marker(jpeg, 0xC0);
    const std::size_t frame_end = frame + 2 + (static_cast<unsigned char>(jpeg[frame + 2]) << 8 |
                                               static_cast<unsigned char>(jpeg[frame + 3]));
    const std::string real_frame = jpeg.substr(frame, frame_end - frame);
    auto with_before_frame = [&](std::string_view inserted) {
        std::string bytes = jpeg;
        bytes.insert(frame, inserted);
        return bytes;
    };
    // A frame segment one byte too short for its size and component count, claiming 90 x 70.
    const std::string short_frame("\xFF\xC0\x00\x07\x08\x00\x46\x00\x5A", 9);
    std::string lossless_frame = real_frame;
    lossless_frame[1] = static_cast<char>(0xC3);
    lossless_frame[8] = 90;
    std::string later_frame = real_frame;
    later_frame[8] = 90;
    std::string second_frame_after = jpeg;
    second_frame_after.insert(frame_end, later_frame);

    struct Case {
        const char* name;
        std::string bytes;
        std::string expected;  // the atlas's reading
    };
    const Case cases[] = {
        {"plain", jpeg, "image/jpeg 5x7"},
        {"a too short frame header first", with_before_frame(short_frame), "image/jpeg 5x7"},
        {"a lossless frame header first", with_before_frame(lossless_frame), "image/jpeg 5x7"},
        {"a second frame header after the first", second_frame_after, "image/jpeg 5x7"},
        {"stray bytes before the frame header", with_before_frame("\x12\x34\x56"), "image/jpeg 5x7"},
        {"an odd run of fill bytes before the frame header", with_before_frame("\xFF\xFF\xFF"), "image/jpeg 5x7"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(outcome(c.bytes), c.expected) << c.name;
        const auto file = std::span(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        const Result<photo::PhotoHeader> header = photo::read_photo_header(file);
        ASSERT_TRUE(header) << c.name << ": " << header.error().detail;
        EXPECT_EQ(header->format, photo::PhotoFormat::Jpeg) << c.name;
        EXPECT_EQ(std::to_string(header->width) + "x" + std::to_string(header->height), "5x7") << c.name;
    }
}

TEST(ImageCheck, JpegPixelBounds) {
    const std::string jpeg = jpeg_picture(5, 7);
    const std::size_t frame = find_marker(jpeg, 0xC0);
    auto sized = [&](std::uint16_t width, std::uint16_t height) {
        std::string bytes = jpeg;
        bytes[frame + 5] = static_cast<char>(height >> 8);
        bytes[frame + 6] = static_cast<char>(height);
        bytes[frame + 7] = static_cast<char>(width >> 8);
        bytes[frame + 8] = static_cast<char>(width);
        return bytes;
    };
    EXPECT_EQ(outcome(sized(16000, 4000)), "image/jpeg 16000x4000");
    EXPECT_EQ(outcome(sized(16000, 4001)), "IMAGE_LIMIT");
    EXPECT_EQ(outcome(sized(0, 7)), "IMAGE_LIMIT");
    EXPECT_EQ(outcome(sized(5, 0)), "IMAGE_LIMIT");
}

}  // namespace
}  // namespace vkr::atlas
