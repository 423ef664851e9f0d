#pragma once
// How the triage reads the JSON records of other subsystems. Every record is read
// leniently and literally: a member is a text only when it is a JSON string, true or false
// only when it is that JSON boolean, a whole number only when it is a non-negative integer
// (4.0 and 1e2 are not), and looking into anything that is not an object finds nothing.
// Texts compare byte for byte; nothing is trimmed or folded unless a rule says so.
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/value.h"

namespace vkr::repair_triage {

inline const json::Value* member(const json::Value* value, std::string_view key) {
    return value ? value->get(key) : nullptr;
}

inline bool is_text(const json::Value* value, std::string_view text) {
    return value && value->is_string() && value->as_string() == text;
}

inline bool is_false(const json::Value* value) { return value && value->get_bool() == false; }
inline bool is_true(const json::Value* value) { return value && value->get_bool() == true; }

inline const json::Array* as_list(const json::Value* value) { return value ? value->if_array() : nullptr; }

inline std::optional<std::string_view> as_text(const json::Value* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->as_string();
}

inline std::optional<std::uint64_t> whole_number(const json::Value* value) {
    if (!value || !value->is_unsigned()) return std::nullopt;
    return value->unsigned_value();
}

}  // namespace vkr::repair_triage
