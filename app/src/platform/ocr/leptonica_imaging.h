#pragma once
// The picture layer on Leptonica (PNG and JPEG, the two formats the program takes in), with
// the Exif orientation read by libexif.
//
// Leptonica has no cubic interpolation. Where the smooth kind is asked for (the x3 and x4
// enlargements), linear interpolation followed by a light unsharp mask stands in: the
// mask gives back the edge contrast that a cubic kernel's overshoot keeps and that plain
// linear interpolation smears over the enlarged glyph edges.
#include "platform/ocr/imaging.h"

namespace vkr::platform {

class LeptonicaImaging final : public Imaging {
public:
    LeptonicaImaging();
    Result<FrameHeader> read_header(std::span<const std::uint8_t> file) const override;
    Result<std::unique_ptr<Picture>> decode(std::span<const std::uint8_t> file,
                                            const FrameHeader& header) const override;
};

// The unsharp mask that follows a smooth enlargement.
inline constexpr int kSmoothSharpenHalfWidth = 1;
inline constexpr float kSmoothSharpenFraction = 0.3f;

}  // namespace vkr::platform
