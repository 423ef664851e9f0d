#include "atlas/image_check.h"

#include <array>
#include <optional>

namespace vkr::atlas {
namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};
constexpr std::string_view kPngHeaderChunk{"\0\0\0\x0dIHDR", 8};
// An empty IEND chunk with its CRC: a PNG must end exactly there.
constexpr std::string_view kPngEnd{"\0\0\0\0IEND\xae\x42\x60\x82", 12};
constexpr std::string_view kExifHeader{"Exif\0\0", 6};
constexpr std::size_t kPngMinBytes = 45;
constexpr std::size_t kJpegMinBytes = 6;

std::uint32_t big_endian_32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint32_t big_endian_16(std::string_view bytes, std::size_t at) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

std::optional<ImageInfo> read_png(std::string_view bytes) {
    if (bytes.size() < kPngMinBytes) return std::nullopt;
    if (!bytes.starts_with(kPngSignature) || bytes.substr(8, 8) != kPngHeaderChunk || !bytes.ends_with(kPngEnd)) {
        return std::nullopt;
    }
    return ImageInfo{"image/png", big_endian_32(bytes, 16), big_endian_32(bytes, 20)};
}

bool is_marker_without_length(unsigned char m) { return m == 0x00 || m == 0x01 || m == 0xFF || (m >= 0xD0 && m <= 0xD7); }

bool is_counted_frame_header(unsigned char m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }

// Walks the marker segments up to the scan data. A segment whose length runs past the end
// ends the walk quietly: what was found before it still counts.
Result<ImageInfo> read_jpeg(std::string_view bytes) {
    const std::size_t n = bytes.size();
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (n < 2 || byte(0) != 0xFF || byte(1) != 0xD8 || byte(n - 2) != 0xFF || byte(n - 1) != 0xD9 ||
        n < kJpegMinBytes) {
        return fail("INVALID_IMAGE");
    }
    std::optional<ImageInfo> frame;
    std::size_t i = 2;
    while (i + 4 <= n) {
        if (byte(i) != 0xFF) {
            ++i;
            continue;
        }
        const unsigned char m = byte(i + 1);
        if (m == 0xFF) {  // a fill byte: the marker is the first byte after the run
            ++i;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) break;
        if (is_marker_without_length(m)) {
            i += 2;
            continue;
        }
        const std::size_t length = big_endian_16(bytes, i + 2);
        if (length < 2 || i + 2 + length > n) break;
        if (m == 0xE1 && length >= 8 && bytes.substr(i + 4, kExifHeader.size()) == kExifHeader) {
            return fail("JPEG_EXIF_UNSUPPORTED");
        }
        // The first frame header is the picture's, as for the decoder and the tile cutter; a
        // later one (a decoder refuses a second) must not change the size read here.
        if (is_counted_frame_header(m) && length >= 8 && !frame) {
            frame = ImageInfo{"image/jpeg", big_endian_16(bytes, i + 7), big_endian_16(bytes, i + 5)};
        }
        i += 2 + length;
    }
    if (!frame) return fail("INVALID_IMAGE");
    return *frame;
}

}  // namespace

Result<ImageInfo> sniff_image_mime(std::string_view bytes, std::size_t max_bytes) {
    if (bytes.empty() || bytes.size() > max_bytes) return fail("IMAGE_LIMIT");
    std::optional<ImageInfo> png = read_png(bytes);
    const ImageInfo info = png ? *png : VKR_TRY(read_jpeg(bytes));
    const bool side_ok = info.width >= 1 && info.width <= kMaxImageSide && info.height >= 1 &&
                         info.height <= kMaxImageSide;
    if (!side_ok || std::uint64_t{info.width} * info.height > kMaxImagePixels) return fail("IMAGE_LIMIT");
    return info;
}

}  // namespace vkr::atlas
