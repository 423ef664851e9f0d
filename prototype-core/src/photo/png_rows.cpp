// PNG rows through libpng. libpng reports a failure through png_error, which jumps back to
// the setjmp of png_jmpbuf in the member function that called into the library; those
// functions hold no object with a destructor past their setjmp.
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <array>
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

// The pixels of the first six Adam7 passes, as libpng hands them out pass by pass: in memory,
// or past a budget in an unnamed file of the caller's folder (gone when it is closed).
class PassStore {
public:
    PassStore() = default;
    ~PassStore() {
        if (fd_ >= 0) ::close(fd_);
    }
    PassStore(const PassStore&) = delete;
    PassStore& operator=(const PassStore&) = delete;

    bool open(std::uint64_t bytes, const PhotoDecodeOptions& options) {
        if (options.spill_folder.empty() || bytes <= options.spill_budget) {
            memory_.resize(bytes);
            return true;
        }
        fd_ = ::open(options.spill_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        return fd_ >= 0;
    }

    bool write(std::uint64_t offset, const std::uint8_t* bytes, std::size_t length) {
        if (fd_ < 0) {
            std::memcpy(memory_.data() + offset, bytes, length);
            return true;
        }
        return transfer(offset, const_cast<std::uint8_t*>(bytes), length, true);
    }

    bool read(std::uint64_t offset, std::uint8_t* into, std::size_t length) {
        if (fd_ < 0) {
            std::memcpy(into, memory_.data() + offset, length);
            return true;
        }
        return transfer(offset, into, length, false);
    }

private:
    bool transfer(std::uint64_t offset, std::uint8_t* at, std::size_t length, bool writing) {
        while (length > 0) {
            const ssize_t done = writing ? ::pwrite(fd_, at, length, static_cast<off_t>(offset))
                                         : ::pread(fd_, at, length, static_cast<off_t>(offset));
            if (done <= 0) return false;
            at += done;
            offset += static_cast<std::uint64_t>(done);
            length -= static_cast<std::size_t>(done);
        }
        return true;
    }

    std::vector<std::uint8_t> memory_;
    int fd_ = -1;
};

// Adam7: where each pass's pixels lie. The first six passes hold the even rows, the seventh
// every odd row whole.
struct Pass {
    std::uint32_t first_row, row_step, first_column, column_step;
};
constexpr std::array<Pass, 7> kPasses = {{{0, 8, 0, 8}, {0, 8, 4, 8}, {4, 8, 0, 4}, {0, 4, 2, 4},
                                          {2, 4, 0, 2}, {0, 2, 1, 2}, {1, 2, 0, 1}}};
constexpr std::size_t kLastPass = 6;

std::uint32_t count_from(std::uint32_t first, std::uint32_t step, std::uint32_t size) {
    return size > first ? (size - first + step - 1) / step : 0;
}

class PngRows final : public PhotoRows {
public:
    explicit PngRows(const PhotoDecodeOptions& options) : options_(options) {}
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
            // Adam7 spreads the even rows over the first six passes: those are read first and
            // kept (half the picture, on disk past the budget); the odd rows then come one by
            // one from the last pass.
            if (!passes_read_ && !read_even_passes()) return failed();
            if ((next_row_ & 1) == 0 ? !assemble_even_row(rgba.data()) : !read_one(rgba.data())) return failed();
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
        // Interlaced rows are put together here, not by libpng (which would need the whole
        // picture): its rows are each pass's own.
        interlaced_ = png_get_interlace_type(png_, info_) == PNG_INTERLACE_ADAM7;
        png_read_update_info(png_, info_);
        return png_get_rowbytes(png_, info_) == std::size_t{width_} * 4;
    }

    bool read_one(std::uint8_t* into) {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_read_row(png_, into, nullptr);
        return true;
    }

    std::uint32_t pass_columns(std::size_t pass) const {
        return count_from(kPasses[pass].first_column, kPasses[pass].column_step, width_);
    }
    std::uint32_t pass_rows(std::size_t pass) const {
        // libpng skips a pass without pixels, as if it had no rows.
        return pass_columns(pass) == 0 ? 0 : count_from(kPasses[pass].first_row, kPasses[pass].row_step, height_);
    }

    bool read_even_passes() {
        passes_read_ = true;
        std::uint64_t total = 0;
        for (std::size_t pass = 0; pass < kLastPass; ++pass) {
            pass_offset_[pass] = total;
            total += std::uint64_t{pass_rows(pass)} * pass_columns(pass) * 4;
        }
        if (!store_.open(total, options_)) return false;
        scratch_.resize(std::size_t{width_} * 4);
        for (std::size_t pass = 0; pass < kLastPass; ++pass) {
            const std::size_t row_bytes = std::size_t{pass_columns(pass)} * 4;
            for (std::uint32_t row = 0; row < pass_rows(pass); ++row) {
                if (!read_one(scratch_.data())) return false;
                if (!store_.write(pass_offset_[pass] + row * row_bytes, scratch_.data(), row_bytes)) return false;
            }
        }
        return true;
    }

    // Even row `next_row_` put together from the pixels of the passes that hold it.
    bool assemble_even_row(std::uint8_t* into) {
        const std::uint32_t y = next_row_;
        for (std::size_t pass = 0; pass < kLastPass; ++pass) {
            const Pass& p = kPasses[pass];
            if (y < p.first_row || (y - p.first_row) % p.row_step != 0 || pass_rows(pass) == 0) continue;
            const std::uint32_t columns = pass_columns(pass);
            const std::size_t row_bytes = std::size_t{columns} * 4;
            if (!store_.read(pass_offset_[pass] + std::uint64_t{(y - p.first_row) / p.row_step} * row_bytes,
                             scratch_.data(), row_bytes)) {
                return false;
            }
            for (std::uint32_t i = 0; i < columns; ++i) {
                std::memcpy(into + (std::size_t{p.first_column} + std::size_t{i} * p.column_step) * 4, scratch_.data() + std::size_t{i} * 4, 4);
            }
        }
        return true;
    }

    bool read_end() {
        if (setjmp(png_jmpbuf(png_)) != 0) return false;
        png_read_end(png_, nullptr);
        return true;
    }

    PhotoDecodeOptions options_;
    std::span<const std::uint8_t> file_;
    std::size_t read_at_ = 0;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    bool interlaced_ = false;
    bool failed_ = false;
    std::uint32_t next_row_ = 0;
    // Interlaced: the first six passes, where each begins in the store, and a row of one.
    bool passes_read_ = false;
    PassStore store_;
    std::array<std::uint64_t, kLastPass> pass_offset_{};
    std::vector<std::uint8_t> scratch_;
};

}  // namespace

Result<std::unique_ptr<PhotoRows>> open_png_rows(std::span<const std::uint8_t> file, const PhotoDecodeOptions& options) {
    auto rows = std::make_unique<PngRows>(options);
    VKR_TRY(rows->open(file));
    return std::unique_ptr<PhotoRows>(std::move(rows));
}

}  // namespace vkr::photo
