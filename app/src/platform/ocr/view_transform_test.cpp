/*
 * Checks the transform arithmetic against grids of numbered cells that are really mirrored and
 * turned. A numbered frame goes through apply, which moves its cells step by step, and the tests
 * compare the outcome with the sizes and rectangles computed without any pixels. apply takes only
 * the mirror flag and turn count from the code under test, so a mistake in the rectangle mapping
 * shows as differing cells.
 */
#include "platform/ocr/view_transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace vkr::platform {
namespace {

// A picture of numbered cells, turned by hand: mirror columns, then quarter turns clockwise.
using Grid = std::vector<std::vector<int>>;

Grid numbered(std::uint32_t width, std::uint32_t height) {
    // Numbers run row by row and never repeat, so each names its place: in a 4 x 3 grid, 6 is x 2,
    // y 1.
    Grid grid(height, std::vector<int>(width));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) grid[y][x] = static_cast<int>(y * width + x);
    }
    return grid;
}

Grid apply(ViewTransform t, Grid grid) {
    if (t.mirror) {
        for (auto& row : grid) std::reverse(row.begin(), row.end());
    }
    for (int turn = 0; turn < t.quarter_turns; ++turn) {
        const std::size_t h = grid.size(), w = grid[0].size();
        // A quarter turn swaps the sides, so the target has w rows of h cells.
        Grid turned(w, std::vector<int>(h));
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) turned[x][h - 1 - y] = grid[y][x];
        }
        grid = turned;
    }
    return grid;
}

TEST(ViewTransform, ExifOrientationsTurnTheStoredFrameUpright) {
    // Where the stored frame's top-left cell (0) ends up in a 3 x 2 frame, per orientation:
    // the camera's promise for each Exif value.
    struct Case {
        std::uint16_t orientation;
        PixelSize view;
        std::uint32_t x, y;
    } cases[] = {
        {1, {3, 2}, 0, 0}, {2, {3, 2}, 2, 0}, {3, {3, 2}, 2, 1}, {4, {3, 2}, 0, 1},
        {5, {2, 3}, 0, 0}, {6, {2, 3}, 1, 0}, {7, {2, 3}, 1, 2}, {8, {2, 3}, 0, 2},
        {0, {3, 2}, 0, 0}, {9, {3, 2}, 0, 0},
    };
    for (const Case& c : cases) {
        const ViewTransform t = exif_view_transform(c.orientation);
        const Grid view = apply(t, numbered(3, 2));
        EXPECT_EQ(view_size(t, {3, 2}), c.view) << c.orientation;
        EXPECT_EQ(view[c.y][c.x], 0) << c.orientation;
    }
}

TEST(ViewTransform, EveryViewRectangleMapsBackToTheFrameCellsItShows) {
    const PixelSize frame{4, 3};
    const Grid source = numbered(frame.width, frame.height);
    for (std::uint16_t orientation = 1; orientation <= 8; ++orientation) {
        for (std::uint32_t rotation = 0; rotation <= 4; ++rotation) {
            const ViewTransform t = then_turn(exif_view_transform(orientation), rotation);
            const Grid view = apply(t, source);
            const PixelSize size = view_size(t, frame);
            // Skips the first row and column but reaches the right edge, so a wrong offset picks
            // other cells. For orientation 6 and rotation 0 the view is 3 x 4, {1, 1, 2, 1} maps
            // back to {1, 0, 1, 2}, and both hold cells 1 and 5.
            const PixelRect rect{1, 1, size.width - 1, 1};
            const PixelRect back = frame_rect_for_view_rect(t, frame, rect);
            std::vector<int> shown, covered;
            for (std::uint32_t y = rect.y; y < rect.y + rect.height; ++y) {
                for (std::uint32_t x = rect.x; x < rect.x + rect.width; ++x) shown.push_back(view[y][x]);
            }
            for (std::uint32_t y = back.y; y < back.y + back.height; ++y) {
                for (std::uint32_t x = back.x; x < back.x + back.width; ++x) covered.push_back(source[y][x]);
            }
            // Turns and mirrors change the reading order, so the cells are compared without regard
            // to it.
            std::sort(shown.begin(), shown.end());
            std::sort(covered.begin(), covered.end());
            EXPECT_EQ(shown, covered) << "orientation " << orientation << " rotation " << rotation;
        }
    }
}

TEST(ViewTransform, OnlyOneToThreeTurns) {
    const ViewTransform upright{};
    EXPECT_EQ(then_turn(upright, 1), (ViewTransform{false, 1}));
    // 3 + 2 wraps to 1, and the mirror stays.
    EXPECT_EQ(then_turn(ViewTransform{true, 3}, 2), (ViewTransform{true, 1}));
    EXPECT_EQ(then_turn(upright, 4), upright);
    // The argument itself is not reduced modulo 4: 5 means no turn, not one.
    EXPECT_EQ(then_turn(upright, 5), upright);
}

}  // namespace
}  // namespace vkr::platform
