/*
 * Proves that a photo can be decoded to its last row and that the decoder sees the size found by
 * the header check. A KeepingDecodeScope can lend its own decoder to the current thread;
 * check_photo_decodes then tries that one first. Without one, it reads the rows itself.
 */
#include "atlas/photo_decode_check.h"

#include <utility>

#include "photo/photo_rows.h"

namespace vkr::atlas {
namespace {

// Points into the innermost living scope, so scopes must end in reverse order on the thread that
// opened them.
thread_local const KeepingDecode* keeping_decode = nullptr;

bool is_decoding_failure(const Error& error) {
    return error.code == "PICTURE_UNREADABLE" || error.code == "PICTURE_TOO_LARGE";
}

// The header check takes a JPEG's last frame header, the decoder its first.
Status same_size(std::uint32_t width, std::uint32_t height, const ImageInfo& image) {
    if (width != image.width || height != image.height) return fail("INVALID_IMAGE", "size differs");
    return ok();
}

}  // namespace

KeepingDecodeScope::KeepingDecodeScope(KeepingDecode decode) : decode_(std::move(decode)), outer_(keeping_decode) {
    keeping_decode = &decode_;
}

KeepingDecodeScope::~KeepingDecodeScope() { keeping_decode = outer_; }

Status check_photo_decodes(std::string_view bytes, const ImageInfo& image, std::string_view sha256) {
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    if (keeping_decode != nullptr) {
        const Result<photo::PhotoHeader> decoded = (*keeping_decode)(file, sha256);
        if (decoded) return same_size(decoded->width, decoded->height, image);
        // Any other error says nothing about the picture, so the plain decode below decides.
        if (is_decoding_failure(decoded.error())) return fail("INVALID_IMAGE", "does not decode: " + decoded.error().detail);
    }
    Result<std::unique_ptr<photo::PhotoRows>> rows = photo::open_photo_rows(file);
    if (!rows) return fail("INVALID_IMAGE", "does not decode: " + rows.error().detail);
    VKR_TRY(same_size((*rows)->width(), (*rows)->height(), image));
    // A file cut off after its header opens normally; only reading the remaining rows reveals it.
    if (Status whole = photo::decode_remaining_rows(**rows); !whole) {
        return fail("INVALID_IMAGE", "does not decode: " + whole.error().detail);
    }
    return ok();
}

}  // namespace vkr::atlas
