#pragma once
// What the reader's tests look up in a reading: the compact text at a path of keys, and the
// packs they read with.
#include <initializer_list>
#include <string>
#include <string_view>

#include "json/value.h"
#include "json/writer.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::dorer::for_tests {

// "<absent>" where a key of the path is missing.
inline std::string at(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    return at ? json::compact_json_text(*at) : "<absent>";
}

inline const recognition_db::PackSource& packs() { return recognition_db::PackSource::compiled_in_only(); }

}  // namespace vkr::dorer::for_tests
