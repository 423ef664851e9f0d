// vkr_board_photo WIDTH HEIGHT CODING FILE
//   CODING: baseline (4:2:0), progressive (4:2:0), progressive444, cmyk (Adobe, baseline),
//           png (RGB), png-alpha (RGBA, a transparent border)
// Draws a stand-in logic board: a green solder mask with a fine grain, grey chips with
// light pads on a grid, and traces, so that a JPEG of it is about as large as a photo of a
// real board. Written row by row: a photo of 64,000,000 pixels needs a row of memory.
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Channels are plain ints so that shade and noise can push a sum outside 0 to 255 before it is
// clamped; a byte would wrap.
struct Rgba {
    int r, g, b, a;
};

// A hash of the position, not a random generator: it keeps no state, so the same pixel gets the
// same grain in every run. The unsigned arithmetic wraps by design.
std::uint32_t grain(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Depends on its arguments alone, which lets the writers ask for one pixel at a time and keep no
// picture. The pattern repeats in cells of 220 by 160 pixels.
Rgba board_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, int grain_amount) {
    Rgba c{22, 78, 44, 255};
    const std::uint32_t cx = x % 220, cy = y % 160;
    if (cx >= 30 && cx < 170 && cy >= 30 && cy < 120) {
        c = {48, 50, 54, 255};  // a chip
        // The pads fill ten columns at either side of the chip, six rows on and six off. Within a
        // cell the first covers rows 36 to 41 and the last 108 to 113, seven a side.
        if ((cx < 40 || cx >= 160) && (cy % 12) < 6) c = {196, 190, 170, 255};  // its pads
    } else if ((y % 160) == 140 || (x % 220) == 200) {
        c = {40, 120, 70, 255};  // a trace
    }
    // A slow shade over the whole board, as a photo's light falls.
    const int shade = static_cast<int>((x * 24) / (width + 1) + (y * 16) / (height + 1)) - 20;
    // An amount of 10 takes the hash modulo 21, then subtracts 10, giving -10 to 10. One value
    // serves all three channels, so the grain changes brightness and not hue.
    const int noise = grain_amount == 0 ? 0 : static_cast<int>(grain(x, y) % (2 * grain_amount + 1)) - grain_amount;
    auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
    return {clamp(c.r + shade + noise), clamp(c.g + shade + noise), clamp(c.b + shade + noise), c.a};
}

int write_jpeg(std::uint32_t width, std::uint32_t height, const std::string& coding, FILE* out) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    // The error manager must be in place before the compressor is created. The standard one ends
    // the process on a fatal error, so this function returns only after success.
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, out);
    info.image_width = width;
    info.image_height = height;
    const bool ink = coding == "cmyk";
    info.input_components = ink ? 4 : 3;
    info.in_color_space = ink ? JCS_CMYK : JCS_RGB;
    // Picks its defaults from the input colour space, so that must be set first. Quality, sampling
    // and progression come after, or this call would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 90, TRUE);
    // The default samples brightness at 2 by 2 against the colour channels, which is 4:2:0; 1 by 1
    // gives all three full resolution.
    if (coding == "progressive444") info.comp_info[0].h_samp_factor = info.comp_info[0].v_samp_factor = 1;
    if (coding.starts_with("progressive")) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t{width} * info.input_components);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = board_pixel(x, y, width, height, 10);
            JSAMPLE* p = row.data() + std::size_t{x} * info.input_components;
            if (ink) {  // Adobe's inverted inks, without black
                // Inverted, 255 means no ink, so the red, green and blue values serve unchanged as
                // cyan, magenta and yellow.
                p[0] = static_cast<JSAMPLE>(c.r), p[1] = static_cast<JSAMPLE>(c.g), p[2] = static_cast<JSAMPLE>(c.b), p[3] = 255;
            } else {
                p[0] = static_cast<JSAMPLE>(c.r), p[1] = static_cast<JSAMPLE>(c.g), p[2] = static_cast<JSAMPLE>(c.b);
            }
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return 0;
}

int write_png(std::uint32_t width, std::uint32_t height, bool alpha, FILE* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, so it must be set before the calls
    // that write.
    if (setjmp(png_jmpbuf(png)) != 0) return 1;
    png_init_io(png, out);
    png_set_IHDR(png, info, width, height, 8, alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const int channels = alpha ? 4 : 3;
    std::vector<png_byte> row(std::size_t{width} * channels);
    // Whole-number division: a width of 1000 clears columns 0 to 99 and 900 to 999, while a width
    // under 10 has no border. Top and bottom edges get none.
    const std::uint32_t border = width / 10;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const Rgba c = board_pixel(x, y, width, height, 2);
            png_byte* p = row.data() + std::size_t{x} * channels;
            p[0] = static_cast<png_byte>(c.r), p[1] = static_cast<png_byte>(c.g), p[2] = static_cast<png_byte>(c.b);
            if (alpha) p[3] = (x < border || x >= width - border) ? 0 : 255;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: vkr_board_photo WIDTH HEIGHT baseline|progressive|progressive444|cmyk|png|png-alpha FILE\n");
        return 2;
    }
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::string coding = argv[3];
    // Text that is not a number converts to 0 and is refused here too.
    if (width == 0 || height == 0 || width > 65000 || height > 65000) return 2;
    FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) return 1;
    int status = 2;
    if (coding == "baseline" || coding == "progressive" || coding == "progressive444" || coding == "cmyk") {
        status = write_jpeg(width, height, coding, out);
    } else if (coding == "png" || coding == "png-alpha") {
        status = write_png(width, height, coding == "png-alpha", out);
    }
    // Closing flushes the last buffered bytes, so a full disk may show up only now; that failure
    // overrides the writer's status. An unknown coding keeps the initial 2.
    return std::fclose(out) == 0 ? status : 1;
}
