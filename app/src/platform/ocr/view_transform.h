#pragma once
// How a stored picture frame becomes the picture a person looks at: the Exif orientation the
// camera wrote, then the quarter turns the technician chose. Every such change is a mirror
// of the columns (or not) followed by quarter turns clockwise, so one small value carries
// it, and a rectangle of the view maps back to exactly one rectangle of the frame. That
// back-mapping is what lets a crop be cut from the frame before anything is scaled.
#include <cstdint>

namespace vkr::platform {

struct ViewTransform {
    bool mirror = false;               // columns reversed first
    std::uint8_t quarter_turns = 0;    // then this many turns clockwise, 0..3

    friend bool operator==(const ViewTransform&, const ViewTransform&) = default;
};

// Exif orientation 1..8 as the transform that turns the stored frame upright; any other
// value (absent, damaged, out of range) is upright.
ViewTransform exif_view_transform(std::uint16_t orientation);

// `transform` followed by `rotation` quarter turns clockwise; only 1, 2 and 3 turn, every
// other value leaves the picture as it is.
ViewTransform then_turn(ViewTransform transform, std::uint32_t rotation);

constexpr bool swaps_axes(ViewTransform transform) { return (transform.quarter_turns & 1) != 0; }

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The size of the view of a frame of `frame` size.
PixelSize view_size(ViewTransform transform, PixelSize frame);

// The rectangle of the frame that `transform` carries onto `view_rect` (which lies inside
// the view of a frame of `frame` size).
PixelRect frame_rect_for_view_rect(ViewTransform transform, PixelSize frame, PixelRect view_rect);

}  // namespace vkr::platform
