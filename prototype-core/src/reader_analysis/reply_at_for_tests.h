#pragma once
// What the reader's tests look up in a reading: the compact text at a path of keys, the packs
// they read with, their test data, and a text read as a photo's.
#include <fstream>
#include <initializer_list>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"
#include "ocr_observation/text_observation.h"
#include "reader_analysis/reader_dorer_text.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::dorer::for_tests {

// "<absent>" where a key of the path is missing.
inline std::string at(const json::Value& value, std::span<const std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    return at ? json::compact_json_text(*at) : "<absent>";
}
inline std::string at(const json::Value& value, std::initializer_list<std::string_view> path) {
    return at(value, std::span(path.begin(), path.size()));
}

inline const recognition_db::PackSource& packs() { return recognition_db::PackSource::compiled_in_only(); }

// A file of the module's test data, whole.
inline std::string fixture(std::string_view name) {
    std::ifstream file(std::string(VKR_TEST_DATA_DIR) + "/" + std::string(name), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

// A text read as a photo's text is: the observation, with the reader behind it.
inline json::Value photo_reading(std::string_view text) {
    const ReaderDorerText reader(packs());
    return ocr::ocr_dorer_observation(text, packs(), &reader).value();
}

}  // namespace vkr::dorer::for_tests
