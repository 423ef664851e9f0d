// JPEG rows through libjpeg-turbo. libjpeg reports a failure by calling error_exit, which
// must not return: it jumps back to the setjmp of the member function that called into the
// library. Those functions hold no object with a destructor past their setjmp.
#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <jpeglib.h>
#include <jerror.h>

#include <algorithm>
#include <array>
#include <vector>

#include "photo/coefficient_spill.h"
#include "photo/photo_rows.h"

namespace vkr::photo {
namespace {

// Warnings that leave every pixel intact: stray bytes between segments (many cameras write
// them) and header fields of no consequence for the pixels. Every other warning means
// damaged or missing data that libjpeg would fill with made-up grey rows.
constexpr std::array kHarmlessWarnings = {JWRN_EXTRANEOUS_DATA, JWRN_JFIF_MAJOR, JWRN_ADOBE_XFORM, JWRN_BOGUS_ICC};

struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void jpeg_failed(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1); }
void jpeg_say_nothing(j_common_ptr) {}
void jpeg_warning(j_common_ptr info, int level) {
    if (level < 0 && std::ranges::find(kHarmlessWarnings, info->err->msg_code) == kHarmlessWarnings.end()) {
        jpeg_failed(info);
    }
}

std::uint8_t ink_product(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

class JpegRows final : public PhotoRows {
public:
    explicit JpegRows(const PhotoDecodeOptions& options) : spill_(options.spill_folder, options.spill_budget) {
        info_.err = jpeg_std_error(&errors_.base);
        errors_.base.error_exit = jpeg_failed;
        errors_.base.output_message = jpeg_say_nothing;
        errors_.base.emit_message = jpeg_warning;
        jpeg_create_decompress(&info_);
        spill_.attach(info_);
    }
    ~JpegRows() override { jpeg_destroy_decompress(&info_); }
    JpegRows(const JpegRows&) = delete;
    JpegRows& operator=(const JpegRows&) = delete;

    Status open(std::span<const std::uint8_t> file) {
        if (!read_header(file)) return fail("PICTURE_UNREADABLE", "JPEG header");
        width_ = info_.image_width;
        height_ = info_.image_height;
        if (width_ == 0 || height_ == 0 || std::uint64_t{width_} * height_ > kMaxDecodedPixels) {
            return fail("PICTURE_TOO_LARGE");
        }
        if (ink_) ink_row_.resize(std::size_t{width_} * 4);
        // A progressive file is read whole here: every scan may refine any block.
        if (!start()) return fail("PICTURE_UNREADABLE", "JPEG start");
        return ok();
    }

    Status read_row(std::span<std::uint8_t> rgba) override {
        if (failed_ || rgba.size() < std::size_t{width_} * 4 || info_.output_scanline >= info_.output_height) {
            return fail("PICTURE_UNREADABLE", "no further row");
        }
        if (!next_row(ink_ ? ink_row_.data() : rgba.data())) {
            failed_ = true;
            return fail("PICTURE_UNREADABLE", "JPEG data");
        }
        if (ink_) inks_to_rgba(rgba);
        return ok();
    }

    Status finish() override {
        if (failed_ || info_.output_scanline < info_.output_height || !finish_decompress()) {
            return fail("PICTURE_UNREADABLE", "JPEG end");
        }
        return ok();
    }

private:
    bool finish_decompress() {
        if (setjmp(errors_.jump) != 0) return false;
        jpeg_finish_decompress(&info_);
        return true;
    }

    bool read_header(std::span<const std::uint8_t> file) {
        if (setjmp(errors_.jump) != 0) return false;
        jpeg_mem_src(&info_, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&info_, TRUE);
        // Four-channel files come out as inks and are turned into colours here; everything
        // else the decoder turns into RGB with an opaque alpha byte itself.
        ink_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = ink_ ? JCS_CMYK : JCS_EXT_RGBA;
        return true;
    }

    bool start() {
        if (setjmp(errors_.jump) != 0) return false;
        jpeg_start_decompress(&info_);
        return info_.output_width == width_ && info_.output_components == 4 && every_coefficient_complete();
    }

    // A progressive file cut off between two scans ends cleanly at its end marker, and
    // libjpeg draws what it has, blurred, without a word. Every scan script in use refines
    // every coefficient to its last bit; one that has not been is a missing scan.
    bool every_coefficient_complete() const {
        if (!info_.progressive_mode) return true;
        for (int component = 0; component < info_.num_components; ++component) {
            for (int k = 0; k < DCTSIZE2; ++k) {
                if (info_.coef_bits[component][k] != 0) return false;
            }
        }
        return true;
    }

    bool next_row(std::uint8_t* into) {
        if (setjmp(errors_.jump) != 0) return false;
        JSAMPROW row = into;
        return jpeg_read_scanlines(&info_, &row, 1) == 1;
    }

    // Adobe's programs write inks inverted (0 is full ink), and libjpeg hands YCCK back in
    // the same form; a file without Adobe's marker holds plain inks.
    void inks_to_rgba(std::span<std::uint8_t> rgba) const {
        const bool inverted = info_.saw_Adobe_marker;
        const std::uint8_t* ink = ink_row_.data();
        std::uint8_t* out = rgba.data();
        for (std::uint32_t x = 0; x < width_; ++x, ink += 4, out += 4) {
            const std::uint32_t k = inverted ? ink[3] : 255u - ink[3];
            for (int c = 0; c < 3; ++c) out[c] = ink_product(inverted ? ink[c] : 255u - ink[c], k);
            out[3] = 255;
        }
    }

    // Declared first: it outlives libjpeg's use of the arrays it lends.
    CoefficientSpill spill_;
    jpeg_decompress_struct info_{};
    JpegErrors errors_{};
    bool ink_ = false;
    bool failed_ = false;
    std::vector<std::uint8_t> ink_row_;
};

}  // namespace

Result<std::unique_ptr<PhotoRows>> open_jpeg_rows(std::span<const std::uint8_t> file, const PhotoDecodeOptions& options) {
    auto rows = std::make_unique<JpegRows>(options);
    VKR_TRY(rows->open(file));
    return std::unique_ptr<PhotoRows>(std::move(rows));
}

}  // namespace vkr::photo
