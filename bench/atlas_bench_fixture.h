#pragma once
// What the atlas benchmarks share to build their atlases: JSON from text, an atlas action
// that stops the run with the action's name when it fails, and a blank PNG of a given size.
#include <leptonica/allheaders.h>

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

}  // namespace vkr::bench
