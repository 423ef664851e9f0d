#include "platform/ocr/view_transform.h"

#include <array>

namespace vkr::platform {
namespace {

// Exif orientations 1..8, each as mirror-then-turns: 2 mirrors, 3 is a half turn, 4 flips
// top to bottom (a mirror and a half turn), 5 is the transpose, 6 a quarter turn, 7 the
// transverse, 8 three quarter turns.
constexpr std::array<ViewTransform, 8> kExifTransforms = {{
    {false, 0}, {true, 0}, {false, 2}, {true, 2}, {true, 3}, {false, 1}, {true, 1}, {false, 3},
}};

}  // namespace

ViewTransform exif_view_transform(std::uint16_t orientation) {
    if (orientation < 1 || orientation > 8) return {};
    return kExifTransforms[orientation - 1];
}

ViewTransform then_turn(ViewTransform transform, std::uint32_t rotation) {
    if (rotation < 1 || rotation > 3) return transform;
    transform.quarter_turns = static_cast<std::uint8_t>((transform.quarter_turns + rotation) % 4);
    return transform;
}

PixelSize view_size(ViewTransform transform, PixelSize frame) {
    return swaps_axes(transform) ? PixelSize{frame.height, frame.width} : frame;
}

PixelRect frame_rect_for_view_rect(ViewTransform transform, PixelSize frame, PixelRect view_rect) {
    // Undo the turns one at a time, newest first. A clockwise turn carries the pixel (x, y)
    // of a w x h picture to (h - 1 - y, x); a picture `current` wide came from one whose
    // height is that width.
    PixelRect rect = view_rect;
    PixelSize current = view_size(transform, frame);
    for (unsigned turn = 0; turn < transform.quarter_turns; ++turn) {
        rect = PixelRect{rect.y, current.width - (rect.x + rect.width), rect.height, rect.width};
        current = PixelSize{current.height, current.width};
    }
    if (transform.mirror) rect.x = current.width - (rect.x + rect.width);
    return rect;
}

}  // namespace vkr::platform
