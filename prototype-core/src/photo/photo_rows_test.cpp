// The row decoders on small photos of every coding a shop meets, and the damaged files that
// must fail rather than hand out made-up rows.
#include "photo/photo_rows.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "photo/photos_for_tests.h"

namespace vkr::photo {
namespace {

using test_support::JpegCoding;
using test_support::JpegColour;
using test_support::PngCoding;
using test_support::PngColour;
using test_support::bytes_of;

struct Pixel {
    int r, g, b, a;
};

// Every row decoded; the pixels probed in the middle of the last row's two halves.
struct Decoded {
    // Empty when the whole file decoded, otherwise the error code; the other fields then keep
    // their defaults.
    std::string failure;
    std::uint32_t width = 0, height = 0;
    bool has_alpha = false;
    Pixel left{}, right{};
};

// Follows the order PhotoRows asks for: open, one read_row per row, then finish. A failure at any
// of these steps returns only its code.
Decoded decode(const std::string& file) {
    Decoded out;
    Result<std::unique_ptr<PhotoRows>> rows = open_photo_rows(bytes_of(file));
    if (!rows) return {.failure = rows.error().code};
    out.width = (*rows)->width();
    out.height = (*rows)->height();
    out.has_alpha = (*rows)->has_alpha();
    // One buffer serves all the rows, so after the loop it holds the last one, which is where the
    // probes look.
    std::vector<std::uint8_t> row(std::size_t{out.width} * 4);
    for (std::uint32_t y = 0; y < out.height; ++y) {
        if (Status read = (*rows)->read_row(row); !read) return {.failure = read.error().code};
    }
    if (Status end = (*rows)->finish(); !end) return {.failure = end.error().code};
    auto at = [&row](std::uint32_t x) {
        const std::uint8_t* p = row.data() + std::size_t{x} * 4;
        return Pixel{p[0], p[1], p[2], p[3]};
    };
    // For 64 pixels these are columns 16 and 48, well away from the edge in the middle, where JPEG
    // blurs.
    out.left = at(out.width / 4);
    out.right = at(out.width * 3 / 4);
    return out;
}

// Colours may be off by the slack, as JPEG is lossy, but alpha must match exactly: a JPEG's is set
// to 255, not decoded.
bool near(const Pixel& seen, const Pixel& wanted) {
    constexpr int kJpegSlack = 12;
    return std::abs(seen.r - wanted.r) <= kJpegSlack && std::abs(seen.g - wanted.g) <= kJpegSlack &&
           std::abs(seen.b - wanted.b) <= kJpegSlack && seen.a == wanted.a;
}

std::string describe(const Pixel& p) {
    return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + "," + std::to_string(p.a);
}

constexpr Pixel kRed{200, 30, 30, 255}, kBlue{30, 30, 200, 255}, kLight{200, 200, 200, 255}, kDark{30, 30, 30, 255},
    kClear{0, 0, 0, 0};

TEST(PhotoRows, EveryCodingDecodesToItsPixels) {
    struct Case {
        const char* name;
        std::string file;
        Pixel left, right;
        bool has_alpha = false;
    };
    // The height of 40 is no multiple of 16, the height of a coding unit in 4:2:0, so the last row
    // probed lies in a partly filled unit.
    const std::uint32_t w = 64, h = 40;
    // Expected colours are premultiplied. At alpha 128, kBlue's 30 becomes 30 * 128 / 255 = 15 and
    // its 200 becomes 100; at alpha 0 nothing of the colour is left, hence kClear.
    const Case cases[] = {
        {"baseline JPEG 4:2:0", test_support::jpeg_photo(w, h), kRed, kBlue},
        {"baseline JPEG 4:4:4", test_support::jpeg_photo(w, h, {.full_chroma = true}), kRed, kBlue},
        {"progressive JPEG 4:2:0", test_support::jpeg_photo(w, h, {.progressive = true}), kRed, kBlue},
        {"progressive JPEG 4:4:4", test_support::jpeg_photo(w, h, {.progressive = true, .full_chroma = true}), kRed, kBlue},
        {"grey JPEG", test_support::jpeg_photo(w, h, {.colour = JpegColour::Grey}), kLight, kDark},
        {"Adobe CMYK JPEG", test_support::jpeg_photo(w, h, {.colour = JpegColour::Cmyk}), kRed, kBlue},
        {"plain CMYK JPEG", test_support::jpeg_photo(w, h, {.colour = JpegColour::CmykWithoutAdobe}), kRed, kBlue},
        {"YCCK JPEG", test_support::jpeg_photo(w, h, {.colour = JpegColour::Ycck}), kRed, kBlue},
        {"progressive YCCK JPEG", test_support::jpeg_photo(w, h, {.colour = JpegColour::Ycck, .progressive = true}), kRed,
         kBlue},
        {"RGB PNG", test_support::png_photo(w, h), kRed, kBlue},
        {"16-bit RGB PNG", test_support::png_photo(w, h, {.depth = 16}), kRed, kBlue},
        {"grey PNG", test_support::png_photo(w, h, {.colour = PngColour::Grey}), kLight, kDark},
        {"16-bit grey PNG", test_support::png_photo(w, h, {.colour = PngColour::Grey, .depth = 16}), kLight, kDark},
        {"palette PNG", test_support::png_photo(w, h, {.colour = PngColour::Palette}), kRed, kBlue},
        {"interlaced PNG", test_support::png_photo(w, h, {.interlaced = true}), kRed, kBlue},
        {"interlaced 16-bit RGBA PNG", test_support::png_photo(w, h, {.colour = PngColour::Rgba, .depth = 16, .interlaced = true}),
         kRed, kClear, true},
        // Transparent pixels keep alpha 0 (premultiplied, so their hidden colour is gone).
        {"RGBA PNG", test_support::png_photo(w, h, {.colour = PngColour::Rgba}), kRed, kClear, true},
        {"RGBA PNG, right half at alpha 128", test_support::png_photo(w, h, {.colour = PngColour::Rgba, .right_alpha = 128}),
         kRed, Pixel{15, 15, 100, 128}, true},
        {"grey and alpha PNG", test_support::png_photo(w, h, {.colour = PngColour::GreyAlpha}), kLight, kClear, true},
        {"palette PNG with transparency", test_support::png_photo(w, h, {.colour = PngColour::PaletteWithTransparency}),
         kRed, kClear, true},
    };
    for (const Case& c : cases) {
        const Decoded seen = decode(c.file);
        // Stops the test here, because after a failure the sizes and pixels below are only
        // defaults.
        ASSERT_EQ(seen.failure, "") << c.name;
        EXPECT_EQ(seen.width, w) << c.name;
        EXPECT_EQ(seen.height, h) << c.name;
        EXPECT_EQ(seen.has_alpha, c.has_alpha) << c.name;
        EXPECT_TRUE(near(seen.left, c.left)) << c.name << ": left " << describe(seen.left);
        EXPECT_TRUE(near(seen.right, c.right)) << c.name << ": right " << describe(seen.right);
    }
}

// A damaged copy: `keep` bytes of the file, then `tail` (a JPEG's end marker, to pass the
// header check that looks for one).
std::string cut(const std::string& file, std::size_t keep, const std::string& tail = "") {
    return file.substr(0, keep) + tail;
}

// Changes four bits, so the byte is sure to differ. The file is taken by value, leaving the
// caller's copy whole for other cases.
std::string with_byte_flipped(std::string file, std::size_t at) {
    file[at] = static_cast<char>(file[at] ^ 0x5A);
    return file;
}

// A PNG chunk's data follows its four-letter type, hence the 4; find gives the first IDAT chunk.
std::size_t idat_data_offset(const std::string& png) { return png.find("IDAT") + 4; }

// Each damaged file goes through decode, which asks for the stated number of rows, and through
// decode_whole_photo, which reads until a row fails. Both must report the same code.
TEST(PhotoRows, DamagedFilesFailInsteadOfMakingUpRows) {
    const std::string baseline = test_support::jpeg_photo(96, 64);
    const std::string progressive = test_support::jpeg_photo(96, 64, {.progressive = true});
    const std::string png = test_support::png_photo(96, 64);
    const std::string interlaced = test_support::png_photo(96, 64, {.interlaced = true});
    const std::string end_marker("\xFF\xD9", 2);
    struct Case {
        const char* name;
        std::string file;
        const char* code;
    };
    // The last scan is cut off at its marker FF DA; inside coded data FF is followed by 00, so
    // rfind does not stop there. The last IDAT byte sits 9 before the text IEND, as 4 checksum
    // bytes and IEND's 4 length bytes lie between. The 0 x 5 header has 16 kept bytes plus 13 new
    // ones, enough to pass read_photo_header, so the PNG decoder has to refuse it. The explicit 13
    // keeps the zero bytes, which would otherwise end the string.
    const Case cases[] = {
        {"baseline JPEG cut in half", cut(baseline, baseline.size() / 2, end_marker), "PICTURE_UNREADABLE"},
        {"progressive JPEG cut in half", cut(progressive, progressive.size() / 2, end_marker), "PICTURE_UNREADABLE"},
        {"progressive JPEG cut inside its last scan", cut(progressive, progressive.size() - 40, end_marker),
         "PICTURE_UNREADABLE"},
        // Ends cleanly between two scans: libjpeg would draw the blurred picture it has.
        {"progressive JPEG without its last scan", cut(progressive, progressive.rfind("\xFF\xDA"), end_marker),
         "PICTURE_UNREADABLE"},
        {"PNG cut in half", cut(png, png.size() / 2), "PICTURE_UNREADABLE"},
        {"PNG with a damaged IDAT", with_byte_flipped(png, idat_data_offset(png) + 20), "PICTURE_UNREADABLE"},
        {"PNG with the last IDAT byte damaged", with_byte_flipped(png, png.rfind("IEND") - 9), "PICTURE_UNREADABLE"},
        {"interlaced PNG with a damaged IDAT", with_byte_flipped(interlaced, idat_data_offset(interlaced) + 20),
         "PICTURE_UNREADABLE"},
        {"text", "just some text, no photo", "PICTURE_UNREADABLE"},
        {"PNG header of 0 x 5 pixels", cut(png, 16) + std::string("\0\0\0\0\0\0\0\5\x08\x02\0\0\0", 13),
         "PICTURE_UNREADABLE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode(c.file).failure, c.code) << c.name;
        const Status whole = decode_whole_photo(bytes_of(c.file));
        ASSERT_FALSE(whole) << c.name;
        EXPECT_EQ(whole.error().code, c.code) << c.name;
    }
    // The undamaged originals must decode, or the failures above would prove nothing about the
    // damage.
    for (const std::string* good : {&baseline, &progressive, &png, &interlaced}) EXPECT_TRUE(decode_whole_photo(bytes_of(*good)));
}

// Returns the whole picture as one block, for comparing two decodes byte by byte. Opening has to
// succeed, as value() is taken unchecked.
std::vector<std::uint8_t> all_rows(const std::string& file, const PhotoDecodeOptions& options) {
    std::unique_ptr<PhotoRows> rows = open_photo_rows(bytes_of(file), options).value();
    std::vector<std::uint8_t> pixels(std::size_t{rows->width()} * rows->height() * 4);
    for (std::uint32_t y = 0; y < rows->height(); ++y) {
        EXPECT_TRUE(rows->read_row(std::span(pixels).subspan(std::size_t{y} * rows->width() * 4)));
    }
    EXPECT_TRUE(rows->finish());
    return pixels;
}

TEST(PhotoRows, CoefficientsOnDiskDecodeAsInMemory) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // Tall enough that the window of block rows moves many times, both codings of chroma.
    for (const JpegCoding coding : {JpegCoding{.progressive = true}, JpegCoding{.progressive = true, .full_chroma = true},
                                    JpegCoding{.colour = JpegColour::Ycck, .progressive = true}}) {
        // At full resolution a row is about 375 blocks of 128 bytes, or 48,000 bytes, so a 4 MB
        // window holds some 87 of about 175 rows and each scan has to move it.
        const std::string file = test_support::jpeg_photo(3000, 1400, coding);
        const std::vector<std::uint8_t> in_memory = all_rows(file, {});
        // A budget of 0 sends any coefficients to disk. The results must be equal, without slack,
        // as both decodes work from the same coefficients.
        EXPECT_EQ(all_rows(file, {.spill_folder = folder.string(), .spill_budget = 0}), in_memory);
    }
    // A folder that cannot hold the file fails the decode, nothing else.
    const std::string file = test_support::jpeg_photo(64, 64, {.progressive = true});
    // The spill file is created while the coefficient arrays are set up, which opening a
    // progressive JPEG already triggers, so the error comes from opening and not from the first
    // row.
    const Result<std::unique_ptr<PhotoRows>> refused =
        open_photo_rows(bytes_of(file), {.spill_folder = "/nonexistent-folder", .spill_budget = 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "PICTURE_UNREADABLE");
}

// Adam7 spreads the pixels over seven passes; the rows put back together must be the plain
// file's, pixel for pixel, whatever the size (passes without pixels at the small ones), with
// the early passes in memory or on disk.
TEST(PhotoRows, InterlacedRowsAreThePlainFilesRows) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    struct Size {
        std::uint32_t width, height;
    };
    // Adam7 works on tiles of 8 x 8 and its second pass starts at column 4, so widths 1 and 3
    // leave that pass empty. 8 x 8 fills one tile exactly; 9, 97 and 61 leave partial tiles at the
    // edges.
    for (const Size size : {Size{1, 1}, Size{1, 9}, Size{9, 1}, Size{3, 5}, Size{8, 8}, Size{97, 61}, Size{300, 203}}) {
        for (const PngColour colour : {PngColour::Rgb, PngColour::Rgba}) {
            const std::string name = std::to_string(size.width) + " x " + std::to_string(size.height) +
                                     (colour == PngColour::Rgba ? " RGBA" : " RGB");
            const PngCoding coding{.colour = colour, .right_alpha = 90, .speckled = true};
            // A copy with one field changed, so both files are asked for with the same pixels and
            // differ only in how they are stored.
            PngCoding interlaced_coding = coding;
            interlaced_coding.interlaced = true;
            const std::string interlaced = test_support::png_photo(size.width, size.height, interlaced_coding);
            const std::vector<std::uint8_t> plain = all_rows(test_support::png_photo(size.width, size.height, coding), {});
            EXPECT_EQ(all_rows(interlaced, {}), plain) << name;
            EXPECT_EQ(all_rows(interlaced, {.spill_folder = folder.string(), .spill_budget = 0}), plain) << name;
        }
    }
    // A folder that cannot hold the early passes fails the decode at its first row.
    const std::string file = test_support::png_photo(64, 64, {.interlaced = true});
    // Unlike the progressive JPEG, opening succeeds here, and value() relies on that.
    std::unique_ptr<PhotoRows> rows =
        open_photo_rows(bytes_of(file), {.spill_folder = "/nonexistent-folder", .spill_budget = 0}).value();
    std::vector<std::uint8_t> row(64 * 4);
    const Status first = rows->read_row(row);
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().code, "PICTURE_UNREADABLE");
}

}  // namespace
}  // namespace vkr::photo
