#pragma once
// The header check reads a few bytes; a photo stored on its word alone could still be cut
// off, damaged or in a coding no tile can be drawn from, and every view of it would fail.
// So every photo is decoded whole once before it is stored.
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "atlas/image_check.h"
#include "base/error.h"
#include "photo/photo_header.h"

namespace vkr::atlas {

// A decode of the whole photo that keeps something of it: the program builds the photo's
// tile pyramid from the same rows, so that its first view finds the tiles ready. Answers the
// size the rows had; the decoder's codes ("PICTURE_UNREADABLE", "PICTURE_TOO_LARGE") when
// the photo does not decode; any other failure (a cache that cannot be written) makes the
// check decode the photo on its own instead.
using KeepingDecode = std::function<Result<photo::PhotoHeader>(std::span<const std::uint8_t> photo, std::string_view sha256)>;

// While one lives, check_photo_decodes on this thread decodes through `decode`.
class KeepingDecodeScope {
public:
    explicit KeepingDecodeScope(KeepingDecode decode);
    ~KeepingDecodeScope();
    KeepingDecodeScope(const KeepingDecodeScope&) = delete;
    KeepingDecodeScope& operator=(const KeepingDecodeScope&) = delete;

private:
    KeepingDecode decode_;
    const KeepingDecode* outer_;
};

// "INVALID_IMAGE" when the photo (whose digest is `sha256`) does not decode to its last row,
// or decodes to another size than its header check found.
Status check_photo_decodes(std::string_view bytes, const ImageInfo& image, std::string_view sha256);

}  // namespace vkr::atlas
