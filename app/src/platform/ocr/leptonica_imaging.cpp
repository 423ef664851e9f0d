#include "platform/ocr/leptonica_imaging.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/ocr/exif_orientation.h"

namespace vkr::platform {
namespace {

// This layer's own codes; a recognition pass answers its stage's code whatever they say.
constexpr std::string_view kUnreadable = "PICTURE_UNREADABLE";
constexpr std::string_view kTransformFailed = "PICTURE_TRANSFORM_FAILED";

struct PixRelease {
    void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixRelease>;

struct BoxRelease {
    void operator()(BOX* box) const { boxDestroy(&box); }
};

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool is_png(std::span<const std::uint8_t> file) {
    return file.size() >= sizeof kPngSignature && std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0;
}

bool is_jpeg(std::span<const std::uint8_t> file) {
    return file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF;
}

std::uint32_t big_endian_u32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
           std::uint32_t{bytes[3]};
}

// What decoding holds at its peak, per pixel of the frame: the decoder's rows or
// coefficients, the picture Leptonica builds, and our 32-bit copy of a picture of another
// depth. The arithmetic is done in 64 bits: a header may declare any size.
std::uint64_t decode_bytes(PixelSize frame, std::uint64_t decoder_bytes_per_pixel) {
    constexpr std::uint64_t kPictureBytesPerPixel = 4, kConversionBytesPerPixel = 4;
    const std::uint64_t pixels = std::uint64_t{frame.width} * frame.height;
    return pixels * (decoder_bytes_per_pixel + kPictureBytesPerPixel + kConversionBytesPerPixel);
}

// A PNG states its frame size at fixed places of its first chunk, IHDR. We take it from
// there because Leptonica's header reader refuses a side of 0, and the caller must see such
// a frame as a size to refuse, not as a file it cannot read.
Result<FrameHeader> png_header(std::span<const std::uint8_t> file) {
    if (file.size() < 26 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) return fail(std::string(kUnreadable));
    const PixelSize frame{big_endian_u32(file.data() + 16), big_endian_u32(file.data() + 20)};
    // The decoder holds every row as stored: up to four channels of up to 16 bits.
    const std::uint8_t bit_depth = file[24], colour_type = file[25];
    const std::uint64_t channels = colour_type == 2 ? 3 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 1;
    const std::uint64_t row_bytes_per_pixel = std::max<std::uint64_t>(1, channels * bit_depth / 8);
    return FrameHeader{frame, 1, decode_bytes(frame, row_bytes_per_pixel)};
}

Result<FrameHeader> jpeg_header(std::span<const std::uint8_t> file) {
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (pixReadHeaderMem(file.data(), file.size(), &format, &width, &height, &bits, &samples, &colormap) != 0 ||
        format != IFF_JFIF_JPEG || width < 0 || height < 0 || samples < 1) {
        return fail(std::string(kUnreadable));
    }
    const PixelSize frame{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    // A progressive (or multi-scan) file is decoded from all its coefficients at once: two
    // bytes a sample for every component. Counted for every JPEG, as the most it can take.
    const std::uint64_t coefficient_bytes_per_pixel = 2 * static_cast<std::uint64_t>(samples);
    return FrameHeader{frame, read_exif_orientation(file), decode_bytes(frame, coefficient_bytes_per_pixel)};
}

// Colours multiplied by their alpha, the way a premultiplied bitmap holds them; the alpha
// itself is then dropped, since nothing downstream reads it (preprocessing and the engine
// read colours only).
void premultiply_and_drop_alpha(PIX* pix) {
    const l_int32 width = pixGetWidth(pix), height = pixGetHeight(pix), words_per_line = pixGetWpl(pix);
    l_uint32* data = pixGetData(pix);
    for (l_int32 y = 0; y < height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_line;
        for (l_int32 x = 0; x < width; ++x) {
            const l_uint32 word = line[x];
            const l_uint32 alpha = word & 0xFF;
            auto times_alpha = [alpha](l_uint32 channel) { return (channel * alpha + 127) / 255; };
            line[x] = (times_alpha(word >> 24) << 24) | (times_alpha((word >> 16) & 0xFF) << 16) |
                      (times_alpha((word >> 8) & 0xFF) << 8);
        }
    }
    pixSetSpp(pix, 3);
}

bool fits_leptonica(PixelSize size) {
    constexpr std::uint32_t kLargest = static_cast<std::uint32_t>(std::numeric_limits<l_int32>::max());
    return size.width >= 1 && size.height >= 1 && size.width <= kLargest && size.height <= kLargest;
}

PixPtr scale_to(PIX* source, PixelSize target, Interpolation interpolation) {
    const auto width = static_cast<l_int32>(target.width), height = static_cast<l_int32>(target.height);
    // A copy, not a clone: a clone counts references in the source, and passes on several
    // threads render from one decoded picture at once.
    if (pixGetWidth(source) == width && pixGetHeight(source) == height) return PixPtr(pixCopy(nullptr, source));
    if (interpolation == Interpolation::Default) return PixPtr(pixScaleToSize(source, width, height));
    const float scale_x = static_cast<float>(target.width) / static_cast<float>(pixGetWidth(source));
    const float scale_y = static_cast<float>(target.height) / static_cast<float>(pixGetHeight(source));
    PixPtr enlarged(pixScaleLI(source, scale_x, scale_y));
    if (!enlarged) return nullptr;
    return PixPtr(pixUnsharpMasking(enlarged.get(), kSmoothSharpenHalfWidth, kSmoothSharpenFraction));
}

PixPtr orient(PixPtr pix, ViewTransform transform) {
    if (pix && transform.mirror) pix.reset(pixFlipLR(nullptr, pix.get()));
    if (pix && transform.quarter_turns != 0) pix.reset(pixRotateOrth(pix.get(), transform.quarter_turns));
    return pix;
}

Bgra8Bitmap bgra_bytes(PIX* pix) {
    Bgra8Bitmap bitmap;
    bitmap.width = static_cast<std::uint32_t>(pixGetWidth(pix));
    bitmap.height = static_cast<std::uint32_t>(pixGetHeight(pix));
    bitmap.bytes.resize(std::size_t{bitmap.width} * bitmap.height * 4);
    const l_int32 words_per_line = pixGetWpl(pix);
    const l_uint32* data = pixGetData(pix);
    std::uint8_t* out = bitmap.bytes.data();
    for (std::uint32_t y = 0; y < bitmap.height; ++y) {
        const l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * words_per_line;
        for (std::uint32_t x = 0; x < bitmap.width; ++x, out += 4) {
            const l_uint32 word = line[x];
            out[0] = static_cast<std::uint8_t>(word >> 8);
            out[1] = static_cast<std::uint8_t>(word >> 16);
            out[2] = static_cast<std::uint8_t>(word >> 24);
            out[3] = 0xFF;
        }
    }
    return bitmap;
}

// One edge of a crop, from pixels of the scaled view to pixels of the unscaled view.
std::uint32_t unscaled_edge(std::uint64_t scaled_edge, std::uint32_t scaled_side, std::uint32_t side, bool round_up) {
    const double exact = static_cast<double>(scaled_edge) * side / scaled_side;
    const double rounded = round_up ? std::ceil(exact) : std::floor(exact);
    return static_cast<std::uint32_t>(std::clamp(rounded, 0.0, static_cast<double>(side)));
}

// The span [first, last) of the unscaled side that the scaled span covers, at least one
// pixel wide.
std::pair<std::uint32_t, std::uint32_t> unscaled_span(std::uint32_t start, std::uint32_t length,
                                                      std::uint32_t scaled_side, std::uint32_t side) {
    std::uint32_t first = unscaled_edge(start, scaled_side, side, false);
    std::uint32_t last = unscaled_edge(std::uint64_t{start} + length, scaled_side, side, true);
    if (last <= first) {
        if (first >= side) first = side - 1;
        last = first + 1;
    }
    return {first, last};
}

class LeptonicaPicture final : public Picture {
public:
    LeptonicaPicture(PixPtr pix, ViewTransform exif) : pix_(std::move(pix)), exif_(exif) {}

    Result<Bgra8Bitmap> render(const RenderRequest& request) const override {
        const ViewTransform transform = then_turn(exif_, request.rotation);
        const PixelSize frame{static_cast<std::uint32_t>(pixGetWidth(pix_.get())),
                              static_cast<std::uint32_t>(pixGetHeight(pix_.get()))};
        PIX* source = pix_.get();
        PixPtr piece;
        PixelSize target = request.scaled_frame;
        if (request.crop) {
            const PixelRect& crop = *request.crop;
            const PixelSize scaled_view = view_size(transform, request.scaled_frame);
            const PixelSize view = view_size(transform, frame);
            if (crop.width < 1 || crop.height < 1 || std::uint64_t{crop.x} + crop.width > scaled_view.width ||
                std::uint64_t{crop.y} + crop.height > scaled_view.height) {
                return fail(std::string(kTransformFailed), "crop outside the scaled view");
            }
            // Cut the crop's pixels out of the frame first and scale only them: the same
            // pixels reach the bitmap, without the whole picture ever being enlarged.
            const auto [left, right] = unscaled_span(crop.x, crop.width, scaled_view.width, view.width);
            const auto [top, bottom] = unscaled_span(crop.y, crop.height, scaled_view.height, view.height);
            const PixelRect in_frame =
                frame_rect_for_view_rect(transform, frame, PixelRect{left, top, right - left, bottom - top});
            std::unique_ptr<BOX, BoxRelease> box(boxCreate(static_cast<l_int32>(in_frame.x), static_cast<l_int32>(in_frame.y),
                                                           static_cast<l_int32>(in_frame.width),
                                                           static_cast<l_int32>(in_frame.height)));
            if (!box) return fail(std::string(kTransformFailed));
            piece.reset(pixClipRectangle(source, box.get(), nullptr));
            if (!piece) return fail(std::string(kTransformFailed), "clip");
            source = piece.get();
            target = swaps_axes(transform) ? PixelSize{crop.height, crop.width} : PixelSize{crop.width, crop.height};
        }
        if (!fits_leptonica(target)) return fail(std::string(kTransformFailed), "size");
        PixPtr scaled = scale_to(source, target, request.interpolation);
        piece.reset();
        if (!scaled || pixGetWidth(scaled.get()) != static_cast<l_int32>(target.width) ||
            pixGetHeight(scaled.get()) != static_cast<l_int32>(target.height)) {
            return fail(std::string(kTransformFailed), "scale");
        }
        PixPtr upright = orient(std::move(scaled), transform);
        if (!upright) return fail(std::string(kTransformFailed), "orientation");
        return bgra_bytes(upright.get());
    }

private:
    PixPtr pix_;          // 32 bits a pixel, colours premultiplied, no alpha
    ViewTransform exif_;
};

}  // namespace

LeptonicaImaging::LeptonicaImaging() {
    // Leptonica reports every refusal on standard error; our callers get the failure as a
    // value, and a worker's standard error goes nowhere anyway.
    static std::once_flag quiet;
    std::call_once(quiet, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

Result<FrameHeader> LeptonicaImaging::read_header(std::span<const std::uint8_t> file) const {
    if (is_png(file)) return png_header(file);
    if (is_jpeg(file)) return jpeg_header(file);
    return fail(std::string(kUnreadable), "neither PNG nor JPEG");
}

Result<std::unique_ptr<Picture>> LeptonicaImaging::decode(std::span<const std::uint8_t> file,
                                                          const FrameHeader& header) const {
    PixPtr pix(pixReadMem(file.data(), file.size()));
    if (!pix) return fail(std::string(kUnreadable));
    // The size checked by the caller must be the size decoded.
    if (pixGetWidth(pix.get()) != static_cast<l_int32>(header.frame.width) ||
        pixGetHeight(pix.get()) != static_cast<l_int32>(header.frame.height)) {
        return fail(std::string(kUnreadable), "decoded size differs from the header");
    }
    if (pixGetDepth(pix.get()) != 32 || pixGetColormap(pix.get()) != nullptr) {
        pix.reset(pixConvertTo32(pix.get()));
        if (!pix) return fail(std::string(kUnreadable), "conversion");
    }
    if (pixGetSpp(pix.get()) == 4) premultiply_and_drop_alpha(pix.get());
    return std::make_unique<LeptonicaPicture>(std::move(pix), exif_view_transform(header.exif_orientation));
}

}  // namespace vkr::platform
