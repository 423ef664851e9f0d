#pragma once
// Our picture layer for screenshot recognition: read a picture file's frame size without
// decoding it, decode it, and turn it into the upright, scaled, cropped BGRA8 bitmap that
// one recognition pass reads. The pass decides every number (sizes, turns, crop); this
// layer only carries them out, so a scripted stand-in can take its place in tests.
//
// The order of work is the memory bound: a file may declare billions of pixels in a few
// bytes, so its size is known before a pixel is decoded and refused by the caller; and a
// crop is cut from the decoded frame before it is scaled, so a four-fold enlargement of a
// small band never builds the enlarged whole picture.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "platform/ocr/view_transform.h"

namespace vkr::platform {

// Pixels as blue, green, red, alpha bytes, rows top to bottom, no padding.
struct Bgra8Bitmap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bytes;  // width * height * 4
};

struct FrameHeader {
    PixelSize frame;                    // as stored, before any orientation
    std::uint16_t exif_orientation = 1; // 1..8; 1 when the file says nothing usable
    // The most memory decoding the file may take, judged from the header alone: the
    // decoder's own buffers and the decoded picture. Lets a caller with a memory bound
    // refuse a file before a pixel is decoded.
    std::uint64_t decode_bytes = 0;
};

// How an enlargement is interpolated. `Smooth` is asked for the large enlargements (x3,
// x4) where a smoother kernel than the everyday one keeps glyph edges readable.
enum class Interpolation { Default, Smooth };

struct RenderRequest {
    PixelSize scaled_frame;                // the whole frame scaled to this, before turning
    std::uint32_t rotation = 0;            // quarter turns clockwise after the Exif orientation
    std::optional<PixelRect> crop;         // in pixels of the scaled, upright view
    Interpolation interpolation = Interpolation::Default;
};

// A decoded picture, ready to be rendered any number of times.
class Picture {
public:
    virtual ~Picture() = default;
    // Fails when the crop does not lie inside the scaled view, or the work fails. Several
    // threads may render from one picture at once: it leaves the picture as it was.
    virtual Result<Bgra8Bitmap> render(const RenderRequest& request) const = 0;
};

class Imaging {
public:
    virtual ~Imaging() = default;
    // The stored frame size and Exif orientation, from the file's header alone.
    virtual Result<FrameHeader> read_header(std::span<const std::uint8_t> file) const = 0;
    // Decodes the whole picture. Fails on a file the decoder cannot read.
    virtual Result<std::unique_ptr<Picture>> decode(std::span<const std::uint8_t> file,
                                                    const FrameHeader& header) const = 0;
};

}  // namespace vkr::platform
