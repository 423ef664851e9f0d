// PNG rows through libpng. libpng reports a failure through png_error, which jumps back to
// the setjmp of png_jmpbuf in the member function that called into the library; those
// functions hold no object with a destructor past their setjmp.
#include <png.h>

#include <cstring>
#include <vector>

#include "photo/photo_rows.h"

namespace vkr::photo {
namespace {

void png_failed(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void png_warning_ignored(png_structp, png_const_charp) {}

void premultiply(std::span<std::uint8_t> rgba, std::uint32_t width) {
    std::uint8_t* pixel = rgba.data();
    for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
        const std::uint32_t alpha = pixel[3];
        if (alpha == 255) continue;
        for (int c = 0; c < 3; ++c) pixel[c] = static_cast<std::uint8_t>((pixel[c] * alpha + 127) / 255);
    }
}

class PngRows final : public PhotoRows {
public:
    PngRows() = default;
    ~PngRows() override { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    Status open(std::span<const std::uint8_t> file) {
        file_ = file;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warning_ignored);
        if (png_ == nullptr) return fail("PICTURE_UNREADABLE", "libpng");
        info_ = png_create_info_struct(png_);
        if (info_ == nullptr || !read_header()) return fail("PICTURE_UNREADABLE", "PNG header");
        if (width_ == 0 || height_ == 0 || std::uint64_t{width_} * height_ > kMaxDecodedPixels) {
            return fail("PICTURE_TOO_LARGE");
        }
        return ok();
    }

    Status read_row(std::span<std::uint8_t> rgba) override {
        if (failed_ || rgba.size() < std::size_t{width_} * 4 || next_row_ >= height_) {
            return fail("PICTURE_UNREADABLE", "no further row");
        }
        if (interlaced_) {
            // Adam7 spreads every row over seven passes; the whole picture is decoded first.
            if (whole_.empty() && !read_whole()) return failed();
            std::memcpy(rgba.data(), whole_.data() + std::size_t{next_row_} * width_ * 4, std::size_t{width_} * 4);
        } else if (!read_one(rgba.data())) {
            return failed();
        }
        ++next_row_;
        premultiply(rgba, width_);
        return ok();
    }

    Status finish() override {
        if (failed_ || next_row_ < height_ || !read_end()) return failed();
        return ok();
    }

private:
    static void read_from(png_structp png, png_bytep into, png_size_t length) {
        auto* self = static_cast<PngRows*>(png_get_io_ptr(png));
        if (length > self->file_.size() - self->read_at_) png_error(png, "truncated");
        std::memcpy(into, self->file_.data() + self->read_at_, length);
        self->read_at_ += length;
    }

    std::unexpected<Error> failed() {
        failed_ = true;
        return fail("PICTURE_UNREADABLE", "PNG data");
    }

    bool read_header() {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_set_read_fn(png_, this, read_from);
        png_read_info(png_, info_);
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        const int colour = png_get_color_type(png_, info_);
        has_alpha_ = (colour & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        // Every kind of PNG as red, green, blue and alpha bytes.
        png_set_strip_16(png_);
        png_set_packing(png_);
        if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
        if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png_, info_) < 8) png_set_expand_gray_1_2_4_to_8(png_);
        if (png_get_valid(png_, info_, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png_);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
        png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
        interlaced_ = png_set_interlace_handling(png_) > 1;
        png_read_update_info(png_, info_);
        return png_get_rowbytes(png_, info_) == std::size_t{width_} * 4;
    }

    bool read_one(std::uint8_t* into) {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_read_row(png_, into, nullptr);
        return true;
    }

    bool read_whole() {
        whole_.resize(std::size_t{width_} * height_ * 4);
        rows_.resize(height_);
        for (std::uint32_t y = 0; y < height_; ++y) rows_[y] = whole_.data() + std::size_t{y} * width_ * 4;
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_read_image(png_, rows_.data());
        return true;
    }

    bool read_end() {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_read_end(png_, nullptr);
        return true;
    }

    std::span<const std::uint8_t> file_;
    std::size_t read_at_ = 0;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool interlaced_ = false;
    bool failed_ = false;
    std::uint32_t next_row_ = 0;
    std::vector<std::uint8_t> whole_;
    std::vector<png_bytep> rows_;
};

}  // namespace

Result<std::unique_ptr<PhotoRows>> open_png_rows(std::span<const std::uint8_t> file) {
    auto rows = std::make_unique<PngRows>();
    VKR_TRY(rows->open(file));
    return std::unique_ptr<PhotoRows>(std::move(rows));
}

}  // namespace vkr::photo
