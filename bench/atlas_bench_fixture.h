#pragma once
// What the atlas benchmarks share to build their atlases: JSON from text, an atlas action
// that stops the run with the action's name when it fails, a blank PNG of a given size and
// a PNG of a given number of bytes.
#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "atlas/atlas_action.h"
#include "json/reader.h"
#include "store/connection.h"

namespace vkr::bench {

inline json::Value parse(std::string_view text) { return json::json_value_from_str(text).value(); }

inline json::Value call(store::Connection& db, std::string_view action, json::Value data) {
    auto result = atlas::atlas_action(db, atlas::atlas_request(action, std::move(data)));
    if (!result) throw std::runtime_error(std::string(action) + ": " + result.error().code);
    return std::move(*result);
}

inline std::string png_picture(int width, int height) {
    PIX* pix = pixCreate(width, height, 32);
    l_uint8* data = nullptr;
    size_t size = 0;
    (void)pixWriteMem(&data, &size, pix, IFF_PNG);
    pixDestroy(&pix);
    std::string bytes(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    return bytes;
}

namespace detail {

inline std::uint32_t png_crc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void append_big_endian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

}  // namespace detail

// A PNG of exactly `size` bytes that decodes whole, as every photo stored must: a blank
// 4000 x 3000 picture with a private ancillary chunk of `filler` bytes before its end, which
// decoders pass over. Pictures of different fillers are different photos.
inline std::string png_of_size(std::size_t size, char filler) {
    constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
    const std::string png = png_picture(4000, 3000);
    const std::size_t end_chunk = png.size() - kChunkFrame;
    if (size < png.size() + kChunkFrame) throw std::runtime_error("png_of_size: smaller than its picture");
    std::string typed = "vkPd" + std::string(size - png.size() - kChunkFrame, filler);
    std::string out = png.substr(0, end_chunk);
    out.reserve(size);
    detail::append_big_endian(out, static_cast<std::uint32_t>(typed.size() - 4));
    out += typed;
    detail::append_big_endian(out, detail::png_crc(typed));
    out += png.substr(end_chunk);
    return out;
}

}  // namespace vkr::bench
