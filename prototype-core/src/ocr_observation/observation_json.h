#pragma once
// Lenient reading of the JSON records the observations pass around: a member that is
// absent or of another kind reads as absent, never as a failure.
#include <string>
#include <string_view>

#include "json/value.h"

namespace vkr::ocr {

// The string under `key`, or null when the member is absent or not a string.
inline const json::String* string_member(const json::Value* object, std::string_view key) {
    if (!object) return nullptr;
    const json::Value* member = object->get(key);
    return member ? member->if_string() : nullptr;
}
inline const json::String* string_member(const json::Value& object, std::string_view key) {
    return string_member(&object, key);
}

// The member at the end of a path of keys, or null.
inline const json::Value* member_path(const json::Value& object, std::initializer_list<std::string_view> keys) {
    const json::Value* at = &object;
    for (std::string_view key : keys) {
        if (!at) return nullptr;
        at = at->get(key);
    }
    return at;
}

inline bool is_null_or_absent(const json::Value* value) { return !value || value->is_null(); }

// True only for the JSON boolean true.
inline bool is_true(const json::Value* value) { return value && value->is_bool() && value->get_bool() == true; }

// A copy of the member, or null when absent.
inline json::Value member_or_null(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member ? *member : json::Value();
}

}  // namespace vkr::ocr
