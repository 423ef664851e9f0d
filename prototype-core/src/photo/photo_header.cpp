#include "photo/photo_header.h"

#include <cstring>
#include <string>

namespace vkr::photo {
namespace {

constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

std::uint32_t big_endian(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
    return value;
}

// Photos reach the tile cutter only after the atlas's header check took them in, so this
// reader takes the frame header that check takes: the first baseline, extended or
// progressive one long enough to hold the size. Other frame kinds, and a frame segment too
// short for its size, are walked over as any other segment (the decoder refuses such a file
// whole, so no tile is cut from it either way).
bool is_counted_frame_marker(std::uint8_t marker) { return marker >= 0xC0 && marker <= 0xC2; }

constexpr std::uint32_t kFrameHeaderMinLength = 8;

// The frame size from the first counted start-of-frame segment, walking the segments before it.
Result<PhotoHeader> jpeg_frame(std::span<const std::uint8_t> file) {
    std::size_t at = 2;
    while (at + 4 <= file.size()) {
        // Stray bytes between two segments are skipped, as the decoder skips them (with a
        // warning): the atlas takes such a photo in, so its tiles must be cut as well.
        if (file[at] != 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        const std::uint32_t length = big_endian(&file[at + 2], 2);
        if (length < 2 || at + 2 + length > file.size()) break;
        if (is_counted_frame_marker(marker) && length >= kFrameHeaderMinLength) {
            return PhotoHeader{PhotoFormat::Jpeg, big_endian(&file[at + 7], 2), big_endian(&file[at + 5], 2)};
        }
        at += 2 + length;
    }
    return fail("PICTURE_UNREADABLE", "no frame header");
}

}  // namespace

Result<PhotoHeader> read_photo_header(std::span<const std::uint8_t> file) {
    if (file.size() >= 24 && std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0 &&
        std::memcmp(file.data() + 12, "IHDR", 4) == 0) {
        return PhotoHeader{PhotoFormat::Png, big_endian(file.data() + 16, 4), big_endian(file.data() + 20, 4)};
    }
    if (file.size() >= 4 && file[0] == 0xFF && file[1] == 0xD8) return jpeg_frame(file);
    return fail("PICTURE_UNREADABLE", "neither PNG nor JPEG");
}

}  // namespace vkr::photo
