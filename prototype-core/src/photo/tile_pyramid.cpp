#include "photo/tile_pyramid.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "photo/photo_header.h"
#include "photo/png_encode.h"

namespace vkr::photo {
namespace {

// One level under construction: the band of rows that its next row of tiles is cut from,
// and the sums of the row pair that becomes the next level's row.
struct Level {
    std::uint32_t level = 0;
    std::uint32_t width = 0, height = 0;
    // Up to kTileSide rows of width * 4 bytes, left uninitialised (each row is written before
    // it is read): zeroing the 16 MB of a wide photo's first band cost more than decoding it.
    std::unique_ptr<std::uint8_t[]> band;
    std::size_t band_bytes = 0;
    std::uint32_t band_rows = 0;
    std::uint32_t band_index = 0;
    std::uint32_t rows_seen = 0;
    std::vector<std::uint16_t> pair_sums;  // per pixel of the next level, 4 channels
};

class PyramidBuilder {
public:
    PyramidBuilder(const PyramidPlan& plan, std::uint32_t width, std::uint32_t height, bool keep_alpha)
        : plan_(plan), keep_alpha_(keep_alpha) {
        for (std::uint32_t level = 0; level <= plan.deepest_level; ++level) {
            Level entry;
            entry.level = level;
            entry.width = scaled_side(width, level);
            entry.height = scaled_side(height, level);
            entry.band_bytes = std::size_t{std::min(entry.height, kTileSide)} * entry.width * 4;
            entry.band = std::make_unique_for_overwrite<std::uint8_t[]>(entry.band_bytes);
            if (level < plan.deepest_level) entry.pair_sums.assign(std::size_t{scaled_side(width, level + 1)} * 4, 0);
            levels_.push_back(std::move(entry));
        }
    }

    std::uint8_t* next_input_row() {
        Level& top = levels_[0];
        return top.band.get() + std::size_t{top.band_rows} * top.width * 4;
    }

    // The row just written at next_input_row() joins level 0. Answers whether to go on.
    Result<bool> take_input_row() { return take_row(0); }

private:
    Result<bool> take_row(std::uint32_t index) {
        Level& level = levels_[index];
        const std::uint8_t* row = level.band.get() + std::size_t{level.band_rows} * level.width * 4;
        const std::uint32_t y = level.rows_seen++;
        ++level.band_rows;
        if (index + 1 < levels_.size()) {
            add_to_pair(level, row);
            if ((y & 1) == 1 || y + 1 == level.height) {
                if (!VKR_TRY(average_pair_into_next(index, (y & 1) == 1 ? 2 : 1))) return false;
            }
        }
        if (level.band_rows == kTileSide || level.rows_seen == level.height) {
            if (!VKR_TRY(cut_band(level))) return false;
            level.band_rows = 0;
            ++level.band_index;
        }
        return true;
    }

    static void add_to_pair(Level& level, const std::uint8_t* row) {
        std::uint16_t* sums = level.pair_sums.data();
        for (std::uint32_t x = 0; x < level.width; ++x) {
            std::uint16_t* cell = sums + std::size_t{x >> 1} * 4;
            for (int c = 0; c < 4; ++c) cell[c] = static_cast<std::uint16_t>(cell[c] + row[std::size_t{x} * 4 + c]);
        }
    }

    Result<bool> average_pair_into_next(std::uint32_t index, std::uint32_t rows_in_pair) {
        Level& level = levels_[index];
        Level& next = levels_[index + 1];
        std::uint8_t* out = next.band.get() + std::size_t{next.band_rows} * next.width * 4;
        for (std::uint32_t x = 0; x < next.width; ++x) {
            const std::uint32_t columns = (2 * x + 1 < level.width) ? 2 : 1;
            const std::uint32_t count = columns * rows_in_pair;
            std::uint16_t* cell = level.pair_sums.data() + std::size_t{x} * 4;
            for (int c = 0; c < 4; ++c) {
                out[std::size_t{x} * 4 + c] = static_cast<std::uint8_t>((cell[c] + count / 2) / count);
                cell[c] = 0;
            }
        }
        return take_row(index + 1);
    }

    Result<bool> cut_band(const Level& level) {
        const std::uint32_t columns = (level.width + kTileSide - 1) / kTileSide;
        std::vector<std::uint32_t> wanted;
        for (std::uint32_t column = 0; column < columns; ++column) {
            if (plan_.wanted(TilePlace{level.level, column, level.band_index})) wanted.push_back(column);
        }
        if (wanted.empty()) return true;
        // The band's tiles are independent: helpers encode them side by side (encoding is most
        // of a build's time) from the left, and each goes to the sink, in order, as soon as it
        // and those before it are done: a view waiting for the band's first tile waits for one
        // encoding, not for the whole band.
        struct Slot {
            Result<std::string> png = fail("PICTURE_ENCODING_FAILED", "not encoded");
            bool done = false;
        };
        std::vector<Slot> slots(wanted.size());
        std::mutex mutex;
        std::condition_variable finished;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> abandoned{false};
        auto encode = [&] {
            for (std::size_t i = next++; i < wanted.size() && !abandoned; i = next++) {
                const std::uint32_t left = wanted[i] * kTileSide;
                const PixelBlock block{
                    .pixels = std::span<const std::uint8_t>(level.band.get(), level.band_bytes).subspan(std::size_t{left} * 4),
                    .width = std::min(kTileSide, level.width - left),
                    .height = level.band_rows,
                    .stride = std::size_t{level.width} * 4,
                };
                Result<std::string> png = encode_png_tile(block, keep_alpha_);
                const std::lock_guard<std::mutex> lock(mutex);
                slots[i].png = std::move(png);
                slots[i].done = true;
                finished.notify_all();
            }
        };
        std::vector<std::jthread> helpers;
        for (std::size_t worker = 0; worker < std::min<std::size_t>(workers_, wanted.size()); ++worker) {
            helpers.emplace_back(encode);
        }
        // Ends the helpers before anything they use goes, however the loop below leaves.
        struct Join {
            std::atomic<bool>& abandoned;
            std::vector<std::jthread>& helpers;
            ~Join() {
                abandoned = true;
                helpers.clear();
            }
        } join{abandoned, helpers};
        for (std::size_t i = 0; i < wanted.size(); ++i) {
            Result<std::string> png = fail("PICTURE_ENCODING_FAILED", "not encoded");
            {
                std::unique_lock<std::mutex> lock(mutex);
                finished.wait(lock, [&] { return slots[i].done; });
                png = std::move(slots[i].png);
            }
            std::string tile = VKR_TRY(std::move(png));
            if (!VKR_TRY(plan_.sink(TilePlace{level.level, wanted[i], level.band_index}, std::move(tile)))) return false;
        }
        return true;
    }

    const PyramidPlan& plan_;
    bool keep_alpha_;
    // At most four encoding threads: a band holds at most 32 tiles, and the program shares the
    // computer.
    std::size_t workers_ = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    std::vector<Level> levels_;
};

}  // namespace

Status build_tile_pyramid(PhotoRows& rows, const PyramidPlan& plan) {
    if (plan.deepest_level > kDeepestLevel || !plan.sink || !plan.wanted) return fail("PICTURE_ENCODING_FAILED", "plan");
    PyramidBuilder builder(plan, rows.width(), rows.height(), rows.has_alpha());
    for (std::uint32_t y = 0; y < rows.height(); ++y) {
        if (plan.stopped && plan.stopped()) return fail("PICTURE_BUILD_STOPPED");
        VKR_TRY(rows.read_row({builder.next_input_row(), std::size_t{rows.width()} * 4}));
        if (!VKR_TRY(builder.take_input_row())) return ok();
    }
    return rows.finish();
}

}  // namespace vkr::photo
