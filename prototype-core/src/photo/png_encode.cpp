/*
 * Turns a block of premultiplied pixels into a PNG file held in a string. The block is checked
 * first, then libpng is fed one converted row at a time and its output is appended to the job's
 * string. A libpng error jumps back into write_png, which frees the library's structs and reports
 * false, and the caller gets an error instead of a partial file.
 */
#include "photo/png_encode.h"

#include <png.h>
#include <zlib.h>

#include <vector>

namespace vkr::photo {
namespace {

// libpng requires that an error handler never returns; the jump lands at the setjmp in write_png.
void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warning_ignored(png_structp, png_const_charp) {}

void append_to(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

// PNG keeps colours apart from alpha: undo the premultiplication (a transparent pixel is black).
void straight_row(const std::uint8_t* in, std::uint8_t* out, std::uint32_t width, bool keep_alpha) {
    for (std::uint32_t x = 0; x < width; ++x, in += 4) {
        const std::uint32_t alpha = in[3];
        for (int c = 0; c < 3; ++c) {
            // Rounds to nearest: 50 at alpha 100 gives 12800 / 100 = 128. A colour above its alpha
            // would pass 255, hence the clamp below.
            const std::uint32_t value = alpha == 255 ? in[c] : alpha == 0 ? 0 : (in[c] * 255u + alpha / 2) / alpha;
            *out++ = static_cast<std::uint8_t>(value > 255 ? 255 : value);
        }
        if (keep_alpha) *out++ = static_cast<std::uint8_t>(alpha);
    }
}

struct Encoding {
    const PixelBlock* block;
    bool keep_alpha;
    std::vector<std::uint8_t> row;
    std::string out;
};

// Everything that png_error may jump over lives in `job`, owned by the caller.
bool write_png(Encoding* job) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warning_ignored);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // `png` and `info` are not changed between here and a possible jump, so both still hold their
    // values when the cleanup reads them.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    const PixelBlock& block = *job->block;
    png_set_write_fn(png, &job->out, append_to, nullptr);
    png_set_IHDR(png, info, block.width, block.height, 8, job->keep_alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    // A single fixed filter spares libpng from weighing several for each row.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < block.height; ++y) {
        // The stride may exceed the tile's own row, so a tile can be read straight out of a wider
        // band.
        straight_row(block.pixels.data() + y * block.stride, job->row.data(), block.width, job->keep_alpha);
        png_write_row(png, job->row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

Result<std::string> encode_png_tile(const PixelBlock& block, bool keep_alpha) {
    // The zero tests come first because height - 1 would wrap. The last row needs only its own
    // pixels, not a full stride: width 232, height 3 and stride 4000 need 2 * 4000 + 928 = 8928
    // bytes.
    if (block.width == 0 || block.height == 0 || block.stride < std::size_t{block.width} * 4 ||
        block.pixels.size() < (block.height - 1) * block.stride + std::size_t{block.width} * 4) {
        return fail("PICTURE_ENCODING_FAILED", "pixel block");
    }
    Encoding job{&block, keep_alpha, std::vector<std::uint8_t>(std::size_t{block.width} * 4), {}};
    if (!write_png(&job)) return fail("PICTURE_ENCODING_FAILED", "libpng");
    return std::move(job.out);
}

}  // namespace vkr::photo
