// The pyramid cut in one pass: which tiles each level has and their sizes, that colours and
// transparency survive the averaging, and that a plan for one tile stops reading early.
#include "photo/tile_pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "photo/photos_for_tests.h"

namespace vkr::photo {
namespace {

using test_support::bytes_of;
using test_support::PngColour;

struct Tile {
    std::uint32_t width = 0, height = 0;
    bool has_alpha = false;
    std::vector<std::uint8_t> first_row;  // premultiplied RGBA, as the decoder reads it back
};

using Tiles = std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, Tile>;

Tile read_tile(const std::string& png) {
    Result<std::unique_ptr<PhotoRows>> rows = open_png_rows(bytes_of(png));
    EXPECT_TRUE(rows);
    if (!rows) return {};
    Tile tile{(*rows)->width(), (*rows)->height(), (*rows)->has_alpha(), {}};
    tile.first_row.resize(std::size_t{tile.width} * 4);
    EXPECT_TRUE((*rows)->read_row(tile.first_row));
    return tile;
}

Tiles build_all(const std::string& file) {
    Tiles tiles;
    std::unique_ptr<PhotoRows> rows = open_photo_rows(bytes_of(file)).value();
    PyramidPlan plan;
    plan.sink = [&tiles](const TilePlace& place, std::string png) -> Result<bool> {
        tiles[{place.level, place.column, place.row}] = read_tile(png);
        return true;
    };
    EXPECT_TRUE(build_tile_pyramid(*rows, plan));
    return tiles;
}

TEST(TilePyramid, EveryLevelIsCutOnTheGrid) {
    const Tiles tiles = build_all(test_support::jpeg_photo(1300, 700));
    // Level 0: 3 x 2 tiles; level 1 (650 x 350): 2 x 1; levels 2 to 8: one each.
    EXPECT_EQ(tiles.size(), 15u);
    struct Case {
        std::uint32_t level, column, row, width, height;
    };
    const Case cases[] = {
        {0, 0, 0, 512, 512}, {0, 2, 0, 276, 512}, {0, 2, 1, 276, 188}, {1, 0, 0, 512, 350},
        {1, 1, 0, 138, 350}, {2, 0, 0, 325, 175}, {3, 0, 0, 163, 88},  {8, 0, 0, 6, 3},
    };
    for (const Case& c : cases) {
        const auto found = tiles.find({c.level, c.column, c.row});
        ASSERT_NE(found, tiles.end()) << c.level << "/" << c.column << "/" << c.row;
        EXPECT_EQ(found->second.width, c.width) << c.level << "/" << c.column << "/" << c.row;
        EXPECT_EQ(found->second.height, c.height) << c.level << "/" << c.column << "/" << c.row;
        EXPECT_FALSE(found->second.has_alpha) << "an opaque photo gives RGB tiles";
    }
    // The deepest tile still shows the red half left and the blue half right.
    const std::vector<std::uint8_t>& row = tiles.at({8, 0, 0}).first_row;
    EXPECT_GT(row[0], 150);
    EXPECT_GT(row[5 * 4 + 2], 150);
}

TEST(TilePyramid, TransparencyIsKeptAndNeverBleeds) {
    // 2 x 2 pixels: the left column opaque red, the right column fully transparent blue.
    const Tiles tiles = build_all(test_support::png_photo(2, 2, {.colour = PngColour::Rgba}));
    const Tile& full = tiles.at({0, 0, 0});
    EXPECT_TRUE(full.has_alpha);
    EXPECT_EQ(full.first_row[3], 255);
    EXPECT_EQ(full.first_row[7], 0);
    // Level 1: one pixel, half covered by red; the hidden blue adds nothing.
    const Tile& averaged = tiles.at({1, 0, 0});
    ASSERT_EQ(averaged.width, 1u);
    EXPECT_NEAR(averaged.first_row[3], 128, 1);
    EXPECT_NEAR(averaged.first_row[0], 100, 2);
    EXPECT_NEAR(averaged.first_row[2], 15, 2);
}

// A decoder that counts the rows read from it.
class CountedRows final : public PhotoRows {
public:
    explicit CountedRows(std::unique_ptr<PhotoRows> inner) : inner_(std::move(inner)) {
        width_ = inner_->width();
        height_ = inner_->height();
        has_alpha_ = inner_->has_alpha();
    }
    Status read_row(std::span<std::uint8_t> rgba) override {
        ++count;
        return inner_->read_row(rgba);
    }
    Status finish() override { return inner_->finish(); }
    std::uint32_t count = 0;

private:
    std::unique_ptr<PhotoRows> inner_;
};

TEST(TilePyramid, APlanForOneTileStopsOnceItIsCut) {
    const std::string file = test_support::png_photo(600, 1500);
    CountedRows rows(open_photo_rows(bytes_of(file)).value());
    std::vector<TilePlace> seen;
    PyramidPlan plan{
        .deepest_level = 0,
        .wanted = [](const TilePlace& place) { return place == TilePlace{0, 1, 0}; },
        .sink = [&seen](const TilePlace& place, std::string) -> Result<bool> {
            seen.push_back(place);
            return false;
        },
    };
    ASSERT_TRUE(build_tile_pyramid(rows, plan));
    EXPECT_EQ(seen, (std::vector<TilePlace>{{0, 1, 0}}));
    EXPECT_EQ(rows.count, 512u);
}

TEST(TilePyramid, AStoppedBuildEndsAtOnce) {
    const std::string file = test_support::png_photo(600, 1500);
    CountedRows rows(open_photo_rows(bytes_of(file)).value());
    std::vector<TilePlace> seen;
    PyramidPlan plan;
    plan.sink = [&seen](const TilePlace& place, std::string) -> Result<bool> {
        seen.push_back(place);
        return true;
    };
    // Asked to stop once the first band's tiles are out: not one more row is read.
    plan.stopped = [&seen] { return !seen.empty(); };
    const Status built = build_tile_pyramid(rows, plan);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().code, "PICTURE_BUILD_STOPPED");
    EXPECT_EQ(seen, (std::vector<TilePlace>{{0, 0, 0}, {0, 1, 0}}));
    EXPECT_EQ(rows.count, 512u);
}

TEST(TilePyramid, ADamagedPhotoFailsTheBuild) {
    std::string file = test_support::png_photo(300, 300);
    file[file.find("IDAT") + 30] ^= 0x5A;
    std::unique_ptr<PhotoRows> rows = open_photo_rows(bytes_of(file)).value();
    PyramidPlan plan;
    plan.sink = [](const TilePlace&, std::string) -> Result<bool> { return true; };
    const Status built = build_tile_pyramid(*rows, plan);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().code, "PICTURE_UNREADABLE");
}

// A photo of one colour, every pixel opaque.
class UniformRows final : public PhotoRows {
public:
    UniformRows(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> rgba) : rgba_(rgba) {
        width_ = width;
        height_ = height;
    }
    Status read_row(std::span<std::uint8_t> rgba) override {
        for (std::uint32_t x = 0; x < width_; ++x) std::copy(rgba_.begin(), rgba_.end(), rgba.begin() + x * 4);
        return ok();
    }
    Status finish() override { return ok(); }

private:
    std::array<std::uint8_t, 4> rgba_;
};

// Averaging one colour gives that colour back, so a photo of one colour keeps it in every
// pixel of every level, the odd last column and row included: there a single column or row
// (or a corner pixel) is averaged alone.
TEST(TilePyramid, APhotoOfOneColourKeepsItInEveryPixelOfEveryLevel) {
    constexpr std::array<std::uint8_t, 4> kColour{201, 31, 77, 255};
    // 1025 x 515: the width odd at every level and the height at every level but level 1,
    // with a last tile one pixel wide at levels 0 and 1.
    UniformRows rows(1025, 515, kColour);
    std::map<std::uint32_t, std::uint64_t> pixels_per_level;
    std::vector<std::string> wrong;
    PyramidPlan plan;
    plan.sink = [&](const TilePlace& place, std::string png) -> Result<bool> {
        Result<std::unique_ptr<PhotoRows>> opened = open_png_rows(bytes_of(png));
        if (!opened) return fail("unreadable tile");
        PhotoRows* tile = opened->get();
        std::vector<std::uint8_t> row(std::size_t{tile->width()} * 4);
        for (std::uint32_t y = 0; y < tile->height(); ++y) {
            if (!tile->read_row(row)) return fail("unreadable tile");
            for (std::uint32_t x = 0; x < tile->width(); ++x) {
                if (!std::equal(kColour.begin(), kColour.end(), row.begin() + x * 4) && wrong.size() < 10) {
                    wrong.push_back(std::to_string(place.level) + "/" + std::to_string(place.column) + "/" +
                                    std::to_string(place.row) + " pixel " + std::to_string(x) + "," + std::to_string(y) +
                                    ": " + std::to_string(row[x * 4]) + " " + std::to_string(row[x * 4 + 1]) + " " +
                                    std::to_string(row[x * 4 + 2]) + " " + std::to_string(row[x * 4 + 3]));
                }
            }
        }
        pixels_per_level[place.level] += std::uint64_t{tile->width()} * tile->height();
        return true;
    };
    ASSERT_TRUE(build_tile_pyramid(rows, plan));
    EXPECT_EQ(wrong, std::vector<std::string>{});
    // Every pixel of every level was looked at: each side halved, rounded up.
    std::uint64_t width = 1025, height = 515;
    for (std::uint32_t level = 0; level <= kDeepestLevel; ++level) {
        EXPECT_EQ(pixels_per_level[level], width * height) << "level " << level;
        width = (width + 1) / 2;
        height = (height + 1) / 2;
    }
}

}  // namespace
}  // namespace vkr::photo
