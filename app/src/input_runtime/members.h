#pragma once
// Reading members of JSON values the page or an observation hands over, whose shape is not
// known beforehand: a member that is absent, or of a value that is no object, counts as null.
#include <string_view>

#include "json/value.h"

namespace vkr::input {

// A copy of the member under `key`, or null.
inline json::Value member_or_null(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member ? *member : json::Value();
}

}  // namespace vkr::input
