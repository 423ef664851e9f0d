#include "platform/ocr/photo_region.h"

// libjpeg's header needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>
#include <leptonica/allheaders.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace vkr::platform {
namespace {

constexpr std::string_view kUnreadable = "PICTURE_UNREADABLE";
constexpr std::string_view kTransformFailed = "PICTURE_TRANSFORM_FAILED";
// The deepest scaling a JPEG decoder does itself: 1/8.
constexpr std::uint32_t kDeepestDctLevel = 3;

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

struct PixRelease {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixRelease>;

std::uint32_t big_endian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

bool is_frame_marker(std::uint8_t marker) {
    // Every start-of-frame kind; C4, C8 and CC share the range but are other segments.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The frame size from the first start-of-frame segment, walking the segments before it.
Result<PixelSize> jpeg_frame_size(std::span<const std::uint8_t> file) {
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        if (file[at] != 0xFF) return fail(std::string(kUnreadable), "no marker");
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        const std::uint32_t length = big_endian(&file[at + 2], 2);
        if (length < 2 || at + 2 + length > file.size()) break;
        if (is_frame_marker(marker)) {
            if (length < 7) break;
            return PixelSize{big_endian(&file[at + 7], 2), big_endian(&file[at + 5], 2)};
        }
        at += 2 + length;
    }
    return fail(std::string(kUnreadable), "no frame header");
}

// Leptonica's 32-bit pixel: red, green, blue from the high byte down.
std::uint32_t rgb_word(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return (red << 24) | (green << 16) | (blue << 8);
}

// ---- JPEG ----------------------------------------------------------------------------
// libjpeg reports a failure by calling error_exit, which must not return: it jumps back
// to the decoding function. That function holds no object with a destructor past its
// setjmp, and what it fills lives in the caller's JpegJob.

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jpeg_failed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpeg_say_nothing(j_common_ptr) {}
// libjpeg goes on past damaged or missing data with a warning and grey rows; a tile of
// made-up rows is no tile of the photo, so such a warning fails the decoding. Stray bytes
// between segments, which many cameras write, leave the pixels intact and pass.
void jpeg_warning(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code != JWRN_EXTRANEOUS_DATA) jpeg_failed(info);
}

struct JpegJob {
    std::span<const std::uint8_t> file;
    std::uint32_t dct_level = 0;
    // The piece wanted, in pixels of the photo as decoded at 1/2^dct_level (clipped to it).
    std::uint32_t left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::uint8_t> row;  // one decoded row, sized before decoding starts
    PIX* piece = nullptr;           // right - left by bottom - top, made before decoding starts
};

bool decode_jpeg_piece(JpegJob* job) {
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jpeg_failed;
    errors.base.output_message = jpeg_say_nothing;
    errors.base.emit_message = jpeg_warning;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, job->file.data(), static_cast<unsigned long>(job->file.size()));
    jpeg_read_header(&info, TRUE);
    info.scale_num = 1;
    info.scale_denom = 1u << job->dct_level;
    info.out_color_space = JCS_EXT_RGBX;
    jpeg_start_decompress(&info);
    if (info.output_width < job->right || info.output_height < job->bottom || info.output_components != 4) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The decoder widens the columns to its block edges; the row buffer is sized for that.
    JDIMENSION first_column = job->left;
    JDIMENSION columns = job->right - job->left;
    jpeg_crop_scanline(&info, &first_column, &columns);
    if (std::size_t{columns} * 4 > job->row.size()) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (job->top > 0 && jpeg_skip_scanlines(&info, job->top) != job->top) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    const std::uint32_t skip = job->left - first_column;
    const l_int32 words_per_line = pixGetWpl(job->piece);
    l_uint32* lines = pixGetData(job->piece);
    for (std::uint32_t y = job->top; y < job->bottom; ++y) {
        JSAMPROW row = job->row.data();
        if (jpeg_read_scanlines(&info, &row, 1) != 1) {
            jpeg_destroy_decompress(&info);
            return false;
        }
        l_uint32* line = lines + static_cast<std::ptrdiff_t>(y - job->top) * words_per_line;
        const std::uint8_t* pixel = job->row.data() + std::size_t{skip} * 4;
        for (std::uint32_t x = 0; x < job->right - job->left; ++x, pixel += 4) {
            line[x] = rgb_word(pixel[0], pixel[1], pixel[2]);
        }
    }
    // The rows below the piece are never decoded.
    jpeg_destroy_decompress(&info);
    return true;
}

Result<PixPtr> jpeg_tile(std::span<const std::uint8_t> file, PixelSize size, std::uint32_t level, PixelRect tile) {
    JpegJob job;
    job.file = file;
    job.dct_level = std::min(level, kDeepestDctLevel);
    const PixelSize decoded{scaled_side(size.width, job.dct_level), scaled_side(size.height, job.dct_level)};
    const std::uint32_t further = level - job.dct_level;  // left for Leptonica, beyond 1/8
    job.left = tile.x << further;
    job.top = tile.y << further;
    job.right = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{tile.x + tile.width} << further, decoded.width));
    job.bottom =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{tile.y + tile.height} << further, decoded.height));
    if (job.left >= job.right || job.top >= job.bottom) return fail(std::string(kTransformFailed), "empty piece");
    // Block edges widen the decoded columns by less than one block of 16 pixels each side.
    job.row.resize((std::size_t{job.right - job.left} + 32) * 4);
    PixPtr piece(pixCreate(static_cast<l_int32>(job.right - job.left), static_cast<l_int32>(job.bottom - job.top), 32));
    if (!piece) return fail(std::string(kTransformFailed), "piece");
    pixSetSpp(piece.get(), 3);
    job.piece = piece.get();
    if (!decode_jpeg_piece(&job)) return fail(std::string(kUnreadable), "JPEG decoding failed");
    if (further == 0) return piece;
    PixPtr scaled(pixScaleToSize(piece.get(), static_cast<l_int32>(tile.width), static_cast<l_int32>(tile.height)));
    if (!scaled) return fail(std::string(kTransformFailed), "scale");
    return scaled;
}

// ---- PNG -----------------------------------------------------------------------------
// libpng reports a failure through png_error, which jumps back to the setjmp of
// png_jmpbuf. As with JPEG, everything the decoding fills lives in the caller's PngJob.

struct PngJob {
    std::span<const std::uint8_t> file;
    std::size_t read_at = 0;
    std::uint32_t level = 0;
    PixelRect tile;
    // Per tile pixel: the sums of the premultiplied red, green and blue of the photo pixels
    // it covers, and their count. At most 65,536 pixels of at most 255 each: 32 bits hold it.
    std::vector<std::uint32_t> sums;
    std::vector<std::uint8_t> row;
};

void png_read_from_job(png_structp png, png_bytep into, png_size_t length) {
    auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (length > job->file.size() - job->read_at) png_error(png, "truncated");
    std::memcpy(into, job->file.data() + job->read_at, length);
    job->read_at += length;
}

void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warning_ignored(png_structp, png_const_charp) {}

struct PassGeometry {
    std::uint32_t rows, columns;
    std::uint32_t first_row, row_step, first_column, column_step;
};

PassGeometry pass_geometry(bool interlaced, int pass, std::uint32_t width, std::uint32_t height) {
    if (!interlaced) return {height, width, 0, 1, 0, 1};
    return {static_cast<std::uint32_t>(PNG_PASS_ROWS(height, pass)), static_cast<std::uint32_t>(PNG_PASS_COLS(width, pass)),
            static_cast<std::uint32_t>(PNG_PASS_START_ROW(pass)), 1u << PNG_PASS_ROW_SHIFT(pass),
            static_cast<std::uint32_t>(PNG_PASS_START_COL(pass)), 1u << PNG_PASS_COL_SHIFT(pass)};
}

void add_row(PngJob& job, std::uint32_t y, const PassGeometry& pass) {
    const std::uint32_t tile_row = (y >> job.level) - job.tile.y;
    std::uint32_t* cells = job.sums.data() + std::size_t{tile_row} * job.tile.width * 4;
    const std::uint64_t left = std::uint64_t{job.tile.x} << job.level;
    const std::uint64_t right = std::uint64_t{job.tile.x + job.tile.width} << job.level;
    // The pass's first column at or after `left`.
    std::uint64_t k = left <= pass.first_column ? 0 : (left - pass.first_column + pass.column_step - 1) / pass.column_step;
    for (; k < pass.columns; ++k) {
        const std::uint64_t x = pass.first_column + k * pass.column_step;
        if (x >= right) break;
        const std::uint8_t* pixel = job.row.data() + k * 4;
        const std::uint32_t alpha = pixel[3];
        std::uint32_t* cell = cells + std::size_t{static_cast<std::uint32_t>(x >> job.level) - job.tile.x} * 4;
        cell[0] += (pixel[0] * alpha + 127) / 255;
        cell[1] += (pixel[1] * alpha + 127) / 255;
        cell[2] += (pixel[2] * alpha + 127) / 255;
        cell[3] += 1;
    }
}

bool decode_png_tile(PngJob* job) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warning_ignored);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return false;
    }
    png_set_read_fn(png, job, png_read_from_job);
    png_read_info(png, info);
    const std::uint32_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    const int colour = png_get_color_type(png, info);
    const bool interlaced = png_get_interlace_type(png, info) == PNG_INTERLACE_ADAM7;
    // Every kind of PNG as red, green, blue and alpha bytes.
    png_set_strip_16(png);
    png_set_packing(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != std::size_t{width} * 4 || job->row.size() < std::size_t{width} * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const std::uint64_t top = std::uint64_t{job->tile.y} << job->level;
    const std::uint64_t bottom = std::min<std::uint64_t>(std::uint64_t{job->tile.y + job->tile.height} << job->level, height);
    // Without interlace handling libpng hands out each pass's rows in turn, skipping passes
    // that hold no pixel; every photo pixel comes by exactly once.
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const PassGeometry geometry = pass_geometry(interlaced, pass, width, height);
        if (geometry.rows == 0 || geometry.columns == 0) continue;
        for (std::uint32_t i = 0; i < geometry.rows; ++i) {
            const std::uint64_t y = geometry.first_row + std::uint64_t{i} * geometry.row_step;
            // Rows past the tile are never decoded, unless a later pass still has some.
            if (y >= bottom && !interlaced) break;
            png_read_row(png, job->row.data(), nullptr);
            if (y >= top && y < bottom) add_row(*job, static_cast<std::uint32_t>(y), geometry);
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Result<PixPtr> png_tile(std::span<const std::uint8_t> file, PixelSize size, std::uint32_t level, PixelRect tile) {
    PngJob job;
    job.file = file;
    job.level = level;
    job.tile = tile;
    job.sums.assign(std::size_t{tile.width} * tile.height * 4, 0);
    job.row.resize(std::size_t{size.width} * 4);
    if (!decode_png_tile(&job)) return fail(std::string(kUnreadable), "PNG decoding failed");
    PixPtr pix(pixCreate(static_cast<l_int32>(tile.width), static_cast<l_int32>(tile.height), 32));
    if (!pix) return fail(std::string(kTransformFailed), "tile");
    pixSetSpp(pix.get(), 3);
    const l_int32 words_per_line = pixGetWpl(pix.get());
    l_uint32* lines = pixGetData(pix.get());
    const std::uint32_t* cell = job.sums.data();
    for (std::uint32_t y = 0; y < tile.height; ++y) {
        l_uint32* line = lines + static_cast<std::ptrdiff_t>(y) * words_per_line;
        for (std::uint32_t x = 0; x < tile.width; ++x, cell += 4) {
            const std::uint32_t count = cell[3];
            if (count == 0) return fail(std::string(kUnreadable), "pixels missing");
            auto mean = [count](std::uint32_t sum) { return (sum + count / 2) / count; };
            line[x] = rgb_word(mean(cell[0]), mean(cell[1]), mean(cell[2]));
        }
    }
    return pix;
}

Result<std::string> encode_png(PIX* pix) {
    l_uint8* data = nullptr;
    size_t size = 0;
    if (pixWriteMemPng(&data, &size, pix, 0.0f) != 0 || data == nullptr) {
        return fail(std::string(kTransformFailed), "PNG encoding");
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

}  // namespace

Result<PhotoHeader> read_photo_header(std::span<const std::uint8_t> file) {
    if (file.size() >= 24 && std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0 &&
        std::memcmp(file.data() + 12, "IHDR", 4) == 0) {
        return PhotoHeader{PhotoFormat::Png, {big_endian(file.data() + 16, 4), big_endian(file.data() + 20, 4)}};
    }
    if (file.size() >= 4 && file[0] == 0xFF && file[1] == 0xD8) {
        return PhotoHeader{PhotoFormat::Jpeg, VKR_TRY(jpeg_frame_size(file))};
    }
    return fail(std::string(kUnreadable), "neither PNG nor JPEG");
}

Result<std::string> photo_region_png(std::span<const std::uint8_t> file, const PhotoHeader& header,
                                     std::uint32_t level, PixelRect tile) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });
    if (tile.width == 0 || tile.height == 0 || level > 8) return fail(std::string(kTransformFailed), "no tile");
    PixPtr pix = header.format == PhotoFormat::Jpeg ? VKR_TRY(jpeg_tile(file, header.size, level, tile))
                                                    : VKR_TRY(png_tile(file, header.size, level, tile));
    if (pixGetWidth(pix.get()) != static_cast<l_int32>(tile.width) ||
        pixGetHeight(pix.get()) != static_cast<l_int32>(tile.height)) {
        return fail(std::string(kTransformFailed), "tile size");
    }
    return encode_png(pix.get());
}

}  // namespace vkr::platform
