#include "atlas/photo_decode_check.h"

#include <cstdint>
#include <span>

#include "photo/photo_rows.h"

namespace vkr::atlas {

Status check_photo_decodes(std::string_view bytes, const ImageInfo& image) {
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    Result<std::unique_ptr<photo::PhotoRows>> rows = photo::open_photo_rows(file);
    if (!rows) return fail("INVALID_IMAGE", "does not decode: " + rows.error().detail);
    // The header check takes a JPEG's last frame header, the decoder its first.
    if ((*rows)->width() != image.width || (*rows)->height() != image.height) return fail("INVALID_IMAGE", "size differs");
    if (Status whole = photo::decode_remaining_rows(**rows); !whole) {
        return fail("INVALID_IMAGE", "does not decode: " + whole.error().detail);
    }
    return ok();
}

}  // namespace vkr::atlas
