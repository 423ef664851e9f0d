#pragma once
// Photos drawn by the region tests with Leptonica (and, for an interlaced PNG, which
// Leptonica does not write, with libpng): the left half red, the right half blue, so that a
// tile shows which part of the photo it was cut from.
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vkr::test_support {

enum class PhotoKind { Rgb, Rgba, Gray, Binary };

inline constexpr std::uint32_t kRed = 0xE0200000, kBlue = 0x2020E000;

inline std::string encode_pix(PIX* pix, int format) {
    l_uint8* data = nullptr;
    size_t size = 0;
    const int failed = pixWriteMem(&data, &size, pix, format);
    pixDestroy(&pix);
    EXPECT_EQ(failed, 0) << "Leptonica could not encode the photo";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

inline std::string halves_photo(int width, int height, int format, PhotoKind kind = PhotoKind::Rgb) {
    const int depth = kind == PhotoKind::Gray ? 8 : kind == PhotoKind::Binary ? 1 : 32;
    PIX* pix = pixCreate(width, height, depth);
    const std::uint32_t left = depth == 32 ? kRed : depth == 8 ? 60 : 1;
    const std::uint32_t right = depth == 32 ? kBlue : depth == 8 ? 200 : 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) pixSetPixel(pix, x, y, (x < width / 2 ? left : right) | (kind == PhotoKind::Rgba ? 0xFF : 0));
    }
    if (kind == PhotoKind::Rgba) pixSetSpp(pix, 4);
    return encode_pix(pix, format);
}

// The same halves as an interlaced 8-bit RGB PNG.
inline std::string interlaced_png(std::uint32_t width, std::uint32_t height) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 3);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows[y] = pixels.data() + std::size_t{y} * width * 3;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t colour = x < width / 2 ? kRed : kBlue;
            rows[y][x * 3] = static_cast<std::uint8_t>(colour >> 24);
            rows[y][x * 3 + 1] = static_cast<std::uint8_t>(colour >> 16);
            rows[y][x * 3 + 2] = static_cast<std::uint8_t>(colour >> 8);
        }
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A PNG that is only its signature and a header chunk stating the size.
inline std::string png_header_only(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t side : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((side >> shift) & 0xFF);
    }
    bytes += std::string("\x08\x02\0\0\0\0\0\0\0", 9);
    return bytes;
}

struct DecodedTile {
    int width = 0, height = 0;
    std::uint32_t red_at_left = 0, blue_at_right = 0;  // colour channels at the two probe points
};

// The PNG's size, or 0 x 0 when it does not decode; the red of the pixel at (`left_x`, 0)
// and the blue of the pixel at (`right_x`, 0).
inline DecodedTile decode_tile(const std::string& png, int left_x = 0, int right_x = 0) {
    DecodedTile tile;
    PIX* pix = pixReadMemPng(reinterpret_cast<const l_uint8*>(png.data()), png.size());
    if (pix == nullptr) return tile;
    tile.width = pixGetWidth(pix);
    tile.height = pixGetHeight(pix);
    l_int32 r = 0, g = 0, b = 0;
    if (pixGetDepth(pix) == 32) {
        pixGetRGBPixel(pix, left_x, 0, &r, &g, &b);
        tile.red_at_left = static_cast<std::uint32_t>(r);
        pixGetRGBPixel(pix, right_x, 0, &r, &g, &b);
        tile.blue_at_right = static_cast<std::uint32_t>(b);
    }
    pixDestroy(&pix);
    return tile;
}

}  // namespace vkr::test_support
