#pragma once
// The header check reads a few bytes; a photo stored on its word alone could still be cut
// off, damaged or in a coding no tile can be drawn from, and every view of it would fail.
// So every photo is decoded whole once before it is stored.
#include <string_view>

#include "atlas/image_check.h"
#include "base/error.h"

namespace vkr::atlas {

// "INVALID_IMAGE" when the photo does not decode to its last row, or decodes to another
// size than its header check found.
Status check_photo_decodes(std::string_view bytes, const ImageInfo& image);

}  // namespace vkr::atlas
