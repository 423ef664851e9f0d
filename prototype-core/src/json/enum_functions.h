#pragma once
// Named entry points for one enumeration declared with json_enum, for the modules whose
// callers look a name up by the enumeration's own words: match_X_name, X_from_json_value,
// X_to_json_value, read_X_json (at a text reader's cursor) and write_X_json.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/record.h"

#define VKR_JSON_ENUM_FUNCTIONS(prefix, Type)                                                \
    inline std::optional<Type> match_##prefix##_name(std::string_view name) {                 \
        return ::vkr::json::match_enum_name<Type>(name);                                      \
    }                                                                                         \
    inline ::vkr::Result<Type> prefix##_from_json_value(const ::vkr::json::Value& value) {    \
        return ::vkr::json::from_json_value<Type>(value);                                     \
    }                                                                                         \
    inline ::vkr::json::Value prefix##_to_json_value(Type variant) {                          \
        return ::vkr::json::to_json_value(variant);                                           \
    }                                                                                         \
    inline bool read_##prefix##_json(::vkr::json::TextReader& reader, Type& out) {            \
        return ::vkr::json::read_json(reader, out);                                           \
    }                                                                                         \
    inline void write_##prefix##_json(std::string& out, Type variant) {                       \
        ::vkr::json::write_json(out, variant);                                                \
    }
