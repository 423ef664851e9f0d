/*
 * Computes a two-coloured picture pixel by pixel and compresses it in memory, returning a whole
 * JPEG or PNG file as a string. The caller describes the file with a coding struct; its fields
 * become libjpeg or libpng settings, then decide how each pixel is laid out as samples. Both
 * writers take their colours from one function of the column, except for speckled PNGs, so a test
 * can work out the expected pixels from the same function. The resulting string is handed to a
 * decoder as a byte view that does not own it.
 */
#pragma once
// Small photos written by the tests with libjpeg and libpng in each coding the decoders
// must read: the left half red, the right half blue, so that a decoded row shows where it
// came from. In the transparent kinds the right half is fully transparent instead.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vkr::photo::test_support {

struct Rgb {
    std::uint8_t r, g, b;
};
inline constexpr Rgb kRed{200, 30, 30}, kBlue{30, 30, 200};

// The division rounds down, so an odd width gives the extra column to blue: at width 5, columns 0
// and 1 are red and 2 to 4 blue. A width of 1 is all blue.
inline Rgb halves_colour(std::uint32_t x, std::uint32_t width) { return x < width / 2 ? kRed : kBlue; }

enum class JpegColour { Rgb, Grey, Cmyk, CmykWithoutAdobe, Ycck };

struct JpegCoding {
    JpegColour colour = JpegColour::Rgb;
    bool progressive = false;
    bool full_chroma = false;  // 4:4:4 instead of the default 4:2:0
};

// The settings build on one another: the defaults follow from the input colour space, so every
// adjustment has to come after jpeg_set_defaults and before jpeg_start_compress.
inline std::string jpeg_photo(std::uint32_t width, std::uint32_t height, JpegCoding coding = {}) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = width;
    info.image_height = height;
    const bool ink = coding.colour == JpegColour::Cmyk || coding.colour == JpegColour::CmykWithoutAdobe ||
                     coding.colour == JpegColour::Ycck;
    info.input_components = coding.colour == JpegColour::Grey ? 1 : ink ? 4 : 3;
    info.in_color_space = coding.colour == JpegColour::Grey ? JCS_GRAYSCALE : ink ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    // Changes only the stored colour space; the rows handed in stay CMYK and libjpeg converts
    // them.
    if (coding.colour == JpegColour::Ycck) jpeg_set_colorspace(&info, JCS_YCCK);
    if (coding.colour == JpegColour::CmykWithoutAdobe) info.write_Adobe_marker = FALSE;
    jpeg_set_quality(&info, 95, TRUE);
    // By default luma is sampled 2x2 against 1x1 for chroma in a colour JPEG; lowering luma to 1x1
    // makes them equal, so no chroma is averaged away.
    if (coding.full_chroma) info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    // The scan script is made for the components as they stand, so this must follow any change of
    // colour space.
    if (coding.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    // Four bytes a pixel is the widest input (CMYK); grey and RGB rows use only the front of it.
    std::vector<std::uint8_t> row(std::size_t{width} * 4);
    while (info.next_scanline < height) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgb c = halves_colour(x, width);
            std::uint8_t* p = row.data() + std::size_t{x} * info.input_components;
            if (coding.colour == JpegColour::Grey) {
                p[0] = c.r;  // the red half light, the blue half dark
            } else if (ink) {
                // Inks from the colour with the black taken out; Adobe's files hold them inverted.
                const int k = 255 - std::max({c.r, c.g, c.b});
                // Red (200, 30, 30) has k = 55 and gives inks 0, 216, 216, 55, stored inverted as
                // 255, 39, 39, 200. The divisor 255 - k is the brightest channel, 200 for both
                // colours; pure black would make it zero.
                auto ink_of = [k](int colour) { return static_cast<std::uint8_t>((255 - colour - k) * 255 / (255 - k)); };
                const std::uint8_t inks[4] = {ink_of(c.r), ink_of(c.g), ink_of(c.b), static_cast<std::uint8_t>(k)};
                for (int i = 0; i < 4; ++i) p[i] = coding.colour == JpegColour::CmykWithoutAdobe ? inks[i] : 255 - inks[i];
            } else {
                p[0] = c.r, p[1] = c.g, p[2] = c.b;
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    // Only now are the last bytes flushed and `out` and `size` final, so the copy below must wait
    // for it.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    // jpeg_mem_dest allocated this buffer with malloc and leaves it to the caller;
    // jpeg_destroy_compress does not release it.
    free(out);
    return bytes;
}

enum class PngColour { Rgb, Rgba, Grey, GreyAlpha, Palette, PaletteWithTransparency };

struct PngCoding {
    PngColour colour = PngColour::Rgb;
    // With 16, each sample takes two bytes. The palette kinds need 8, since PNG has no 16-bit
    // palette.
    int depth = 8;  // 16 for the deep kinds
    bool interlaced = false;
    // Used by Rgba and GreyAlpha alone; PaletteWithTransparency has its own fixed alphas.
    std::uint8_t right_alpha = 0;  // of the right half, in the kinds with alpha
    // RGB and RGBA: every pixel's colour from its place, so that a pixel put in the wrong
    // place shows.
    bool speckled = false;
};

inline std::string png_photo(std::uint32_t width, std::uint32_t height, PngCoding coding = {}) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    const bool palette = coding.colour == PngColour::Palette || coding.colour == PngColour::PaletteWithTransparency;
    const int type = coding.colour == PngColour::Rgb    ? PNG_COLOR_TYPE_RGB
                     : coding.colour == PngColour::Rgba ? PNG_COLOR_TYPE_RGBA
                     : coding.colour == PngColour::Grey ? PNG_COLOR_TYPE_GRAY
                     : coding.colour == PngColour::GreyAlpha ? PNG_COLOR_TYPE_GRAY_ALPHA
                                                             : PNG_COLOR_TYPE_PALETTE;
    png_set_IHDR(png, info, width, height, coding.depth, type, coding.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette) {
        png_color colours[2] = {{kRed.r, kRed.g, kRed.b}, {kBlue.r, kBlue.g, kBlue.b}};
        png_set_PLTE(png, info, colours, 2);
        if (coding.colour == PngColour::PaletteWithTransparency) {
            // One alpha per palette entry: red opaque, blue fully transparent.
            png_byte alphas[2] = {255, 0};
            png_set_tRNS(png, info, alphas, 2, nullptr);
        }
    }
    // Counted from the IHDR, so it must be set first. A palette picture has one channel, the
    // index, even with tRNS.
    const int channels = png_get_channels(png, info);
    const int bytes_per_sample = coding.depth == 16 ? 2 : 1;
    // The whole picture is kept because an Adam7 file is written in several passes over the same
    // rows.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * channels * bytes_per_sample);
    std::vector<png_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) {
        rows[y] = pixels.data() + std::size_t{y} * width * channels * bytes_per_sample;
        for (std::uint32_t x = 0; x < width; ++x) {
            Rgb c = halves_colour(x, width);
            if (coding.speckled) {
                // The casts keep the low byte: x = 10, y = 0 gives red 370 - 256 = 114. As 37 is
                // odd, red repeats along a row only after 256 pixels.
                c = Rgb{static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 53),
                        static_cast<std::uint8_t>(x * y + 7)};
            }
            // Must split at the same column as halves_colour, or alpha and palette index would
            // change beside the colour edge.
            const bool left = x < width / 2;
            std::vector<std::uint8_t> samples;
            switch (coding.colour) {
                case PngColour::Rgb: samples = {c.r, c.g, c.b}; break;
                case PngColour::Rgba: samples = {c.r, c.g, c.b, static_cast<std::uint8_t>(left ? 255 : coding.right_alpha)}; break;
                case PngColour::Grey: samples = {c.r}; break;
                case PngColour::GreyAlpha: samples = {c.r, static_cast<std::uint8_t>(left ? 255 : coding.right_alpha)}; break;
                // Both palette kinds: the sample is the index into `colours`, 0 for red and 1 for
                // blue.
                default: samples = {static_cast<std::uint8_t>(left ? 0 : 1)}; break;
            }
            std::uint8_t* p = rows[y] + std::size_t{x} * channels * bytes_per_sample;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                // 16-bit samples repeat the byte, so that cutting them to 8 gives it back.
                for (int b = 0; b < bytes_per_sample; ++b) p[i * bytes_per_sample + b] = samples[i];
            }
        }
    }
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The view borrows the string's memory, so the string must outlive it and stay unchanged.
inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace vkr::photo::test_support
