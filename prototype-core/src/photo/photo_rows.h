#pragma once
// A stored photo decoded row by row, top to bottom, so that no caller ever needs the whole
// decoded picture: a board photo may hold 64,000,000 pixels (256 MB as RGBA).
//
// Every row comes as 4 bytes per pixel: red, green, blue and alpha, the colours
// premultiplied by alpha (so that averaging pixels never lets a transparent pixel's hidden
// colour bleed into its neighbours). Opaque photos have alpha 255 throughout.
//
// What decodes: JPEG in every coding libjpeg-turbo reads (baseline, progressive, any
// subsampling; grey, YCbCr, RGB, CMYK and YCCK, the last two as Adobe writes them) and PNG in
// every colour type and depth (palette and transparency included, 16 bits cut to 8,
// interlaced). Exif orientation and colour profiles are not applied. A damaged file fails;
// no made-up rows are ever handed out. Memory: a row or two, plus what the coding forces,
// kept on disk past a budget when the caller names a folder: a progressive JPEG keeps its
// coefficients (2 bytes per sample) until the last scan, and an interlaced PNG keeps its
// even rows (4 bytes per pixel, half the picture) until its last pass brings the odd ones.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/error.h"

namespace vkr::photo {

// The most pixels a photo may have: the atlas's own limit, checked before anything large
// is allocated.
inline constexpr std::uint64_t kMaxDecodedPixels = 64'000'000;

class PhotoRows {
public:
    virtual ~PhotoRows() = default;
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // Whether any pixel can be less than opaque (a PNG with an alpha channel or tRNS).
    bool has_alpha() const { return has_alpha_; }
    // The next row into `rgba` (at least width * 4 bytes). "PICTURE_UNREADABLE" when the file
    // turns out damaged or every row has been read; after a failure no row follows.
    virtual Status read_row(std::span<std::uint8_t> rgba) = 0;
    // After the last row: reads the rest of the file, whose checks (a PNG's last checksums)
    // may still fail.
    virtual Status finish() = 0;

protected:
    std::uint32_t width_ = 0, height_ = 0;
    bool has_alpha_ = false;
};

struct PhotoDecodeOptions {
    // A folder for a progressive JPEG's coefficients or an interlaced PNG's early passes once
    // they pass `spill_budget` bytes (an unnamed file, gone when the decoder is); empty keeps
    // them all in memory.
    std::string spill_folder;
    std::uint64_t spill_budget = std::uint64_t{64} << 20;
};

// The decoder for a PNG or JPEG file held in memory (the file must outlive it).
// "PICTURE_UNREADABLE" for anything that does not start as a readable PNG or JPEG,
// "PICTURE_TOO_LARGE" for a photo without pixels or over kMaxDecodedPixels.
Result<std::unique_ptr<PhotoRows>> open_photo_rows(std::span<const std::uint8_t> file, const PhotoDecodeOptions& options = {});
Result<std::unique_ptr<PhotoRows>> open_jpeg_rows(std::span<const std::uint8_t> file, const PhotoDecodeOptions& options = {});
Result<std::unique_ptr<PhotoRows>> open_png_rows(std::span<const std::uint8_t> file, const PhotoDecodeOptions& options = {});

// Every (remaining) row decoded and dropped, then the end of the file read: whether the
// whole file decodes.
Status decode_remaining_rows(PhotoRows& rows);
Status decode_whole_photo(std::span<const std::uint8_t> file);

}  // namespace vkr::photo
