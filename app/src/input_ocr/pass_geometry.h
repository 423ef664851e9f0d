#pragma once
// The numbers of one recognition pass: the long side the engine's limit applies to, the
// scale factor, the scaled frame, and the crop in pixels of the scaled view. Pure, so
// every rounding and clamp can be checked against a table.
#include <cstdint>
#include <optional>

#include "input_ocr/ocr_pass_request.h"
#include "json/value.h"
#include "platform/ocr/view_transform.h"

namespace vkr::input_ocr {

struct PassCrop {
    platform::PixelRect pixels;      // in the scaled view
    platform::PixelSize scaled_view; // sw x sh
};

struct PassGeometry {
    std::uint32_t view_width = 0;    // the oriented size, its sides swapped for an odd rotation
    std::uint32_t view_height = 0;
    std::uint32_t long_side = 0;     // d
    double factor = 0;               // f = min(M / d, scale)
    platform::PixelSize scaled_frame;
    std::optional<PassCrop> crop;
};

// `frame`: the decoded frame; `oriented`: its size after the Exif orientation; `rotation`
// as given (an odd value swaps the view's sides); `max_dimension`: the engine's limit M.
PassGeometry plan_pass_geometry(platform::PixelSize frame, platform::PixelSize oriented, std::uint32_t rotation,
                                std::uint32_t max_dimension, const OcrPassRequest& request);

// The pass's `region` member for a crop: its edges as fractions of the scaled view (null
// where the view side is 0), "ORIENTED_ROTATED_SOURCE" and the crop's pixels.
json::Value region_object(const PassCrop& crop);

}  // namespace vkr::input_ocr
