#include "input_ocr/pass_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vkr::input_ocr {
namespace {

constexpr double kLargestU32 = std::numeric_limits<std::uint32_t>::max();

// A computed pixel count as an unsigned 32-bit value: below `least` (or NaN) gives
// `least`, above the largest value gives the largest.
std::uint32_t to_u32(double value, std::uint32_t least = 0) {
    if (!(value >= least)) return least;
    if (value > kLargestU32) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// Halves round away from zero.
std::uint32_t rounded_u32(double value, std::uint32_t least) { return to_u32(std::round(value), least); }

std::uint32_t saturating_minus(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

std::uint32_t pass_long_side(const PassGeometry& g, platform::PixelSize frame, const OcrPassRequest& request) {
    if (request.region) {
        const double across = static_cast<double>(g.view_width) * request.region->width;
        const double down = static_cast<double>(g.view_height) * request.region->height;
        return to_u32(std::ceil(std::fmax(across, down)), 1);
    }
    if (request.field_recovery) return std::max({g.view_width, g.view_height / 2, std::uint32_t{1}});
    return std::max(frame.width, frame.height);
}

platform::PixelRect crop_pixels(const OcrPassRequest& request, platform::PixelSize scaled_view) {
    const std::uint32_t sw = scaled_view.width, sh = scaled_view.height;
    if (request.region) {
        const OcrRegion& region = *request.region;
        const std::uint32_t x = to_u32(std::floor(region.x * sw));
        const std::uint32_t y = to_u32(std::floor(region.y * sh));
        const std::uint32_t w = std::min(saturating_minus(sw, x), to_u32(std::ceil(sw * region.width)));
        const std::uint32_t h = std::min(saturating_minus(sh, y), to_u32(std::ceil(sh * region.height)));
        return {x, y, std::max(w, 1u), std::max(h, 1u)};
    }
    if (request.metadata_strip) {
        // From one ninth to one quarter of the height, over three quarters of the width: the
        // left ones, or the right ones in the pass at scale 4.
        const auto w = static_cast<std::uint32_t>(std::uint64_t{3} * sw / 4);
        const std::uint32_t x = request.scale == 4 ? sw - w : 0;
        return {x, sh / 9, w, std::max(sh / 4 - sh / 9, 1u)};
    }
    // Field recovery: from one eighth to one half of the height, over the whole width.
    return {0, sh / 8, sw, std::max(sh / 2 - sh / 8, 1u)};
}

}  // namespace

PassGeometry plan_pass_geometry(platform::PixelSize frame, platform::PixelSize oriented, std::uint32_t rotation,
                                std::uint32_t max_dimension, const OcrPassRequest& request) {
    PassGeometry g;
    const bool swapped = (rotation & 1) != 0;
    g.view_width = swapped ? oriented.height : oriented.width;
    g.view_height = swapped ? oriented.width : oriented.height;
    g.long_side = pass_long_side(g, frame, request);
    g.factor = std::min(static_cast<double>(max_dimension) / g.long_side, static_cast<double>(request.scale));
    g.scaled_frame = {rounded_u32(frame.width * g.factor, 1), rounded_u32(frame.height * g.factor, 1)};
    if (request.region || request.field_recovery) {
        const platform::PixelSize scaled_view{rounded_u32(g.view_width * g.factor, 0),
                                              rounded_u32(g.view_height * g.factor, 0)};
        g.crop = PassCrop{crop_pixels(request, scaled_view), scaled_view};
    }
    return g;
}

json::Value region_object(const PassCrop& crop) {
    const platform::PixelRect& p = crop.pixels;
    // A fraction over a view side of 0 is not finite, and a value that is not finite is null.
    auto fraction = [](std::uint32_t part, std::uint32_t whole) {
        return json::Value(static_cast<double>(part) / static_cast<double>(whole));
    };
    return json::Object{
        {"x", fraction(p.x, crop.scaled_view.width)},
        {"y", fraction(p.y, crop.scaled_view.height)},
        {"width", fraction(p.width, crop.scaled_view.width)},
        {"height", fraction(p.height, crop.scaled_view.height)},
        {"coordinate_space", "ORIENTED_ROTATED_SOURCE"},
        {"crop_pixels", json::Object{{"x", p.x}, {"y", p.y}, {"width", p.width}, {"height", p.height}}},
    };
}

}  // namespace vkr::input_ocr
