// Any bytes as a stored atlas photo, with the level and the tile's place taken from the
// first five bytes: the header checks of the atlas (at import) and of the tile cutter
// agree on what a picture is and on its size, and cutting a tile either refuses with one
// of its answers or gives a PNG tile no larger than 512 x 512 inside the scaled photo.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "atlas/image_check.h"
#include "atlas_region/service.h"
#include "photo/photo_header.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr std::size_t kParameterBytes = 5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kParameterBytes) return 0;
    const std::uint32_t level = data[0] % 9;
    const std::uint32_t x = (std::uint32_t{data[1]} << 8 | data[2]) % 32 * vkr::kTileSide;
    const std::uint32_t y = (std::uint32_t{data[3]} << 8 | data[4]) % 32 * vkr::kTileSide;
    const std::span<const std::uint8_t> photo(data + kParameterBytes, size - kParameterBytes);
    const std::string_view bytes(reinterpret_cast<const char*>(photo.data()), photo.size());

    const auto sniffed = vkr::atlas::sniff_image_mime(bytes, vkr::kMaxStoredPhotoBytes);
    const auto header = vkr::photo::read_photo_header(photo);
    if (sniffed) {
        // A picture the atlas took in is one the tile cutter reads the same way.
        check(header.has_value());
        check((sniffed->mime == "image/png") == (header->format == vkr::photo::PhotoFormat::Png));
        check(sniffed->width == header->width && sniffed->height == header->height);
    }

    const std::string sha256 = vkr::text::sha256_hex(bytes);
    auto tile = vkr::crop_region_tile_png(photo, x, y, level, sha256);
    if (!tile) {
        check(tile.error().code == "REGION_DECODE_FAILED");
        return 0;
    }
    if (const vkr::json::Value* refused = tile->get("error")) {
        const std::string& code = refused->as_string();
        check(code == "IMAGE_DIMENSION_LIMIT" || code == "INVALID_REGION" || code == "REGION_OUTPUT_LIMIT");
        return 0;
    }
    check(header.has_value());
    const std::uint64_t width = tile->get("width")->unsigned_value();
    const std::uint64_t height = tile->get("height")->unsigned_value();
    check(width >= 1 && width <= vkr::kTileSide && height >= 1 && height <= vkr::kTileSide);
    check(x + width <= vkr::photo::scaled_side(header->width, level));
    check(y + height <= vkr::photo::scaled_side(header->height, level));
    const auto png = vkr::text::base64_decode(tile->get("base64")->as_string());
    check(png.has_value() && png->starts_with("\x89PNG\r\n\x1a\n"));
    return 0;
}
