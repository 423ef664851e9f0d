/*
 * Looks up what a run needs from a pass or its observation, without changing either. Absent
 * members are treated as ordinary answers, not errors, so callers need no checks of their own
 * before asking.
 */
#include "input_ocr/pass_observations.h"

namespace vkr::input_ocr {

Result<const json::Value*> observe_pass(ocr::ObservationCache& memo, const json::Value& pass) {
    const json::Value* text = pass.get("layout_text");
    // A `layout_text` that is not a string counts as missing, so all such passes share the
    // observation of the empty text.
    return memo.observed(text && text->is_string() ? std::string_view(*text->if_string()) : std::string_view());
}

namespace {

const json::Value* device_value(const json::Value& observation, std::string_view field) {
    const json::Value* device_info = observation.get("device_info");
    return device_info ? device_info->get(field) : nullptr;
}

}  // namespace

// The view points into `observation` and must not outlive it.
std::optional<std::string_view> device_field(const json::Value& observation, std::string_view field) {
    const json::Value* value = device_value(observation, field);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(*value->if_string());
}

// Looser than `device_field`: a number, say, counts as present here but yields no string there.
bool has_device_field(const json::Value& observation, std::string_view field) {
    const json::Value* value = device_value(observation, field);
    return value != nullptr && !value->is_null();
}

bool has_all_device_fields(const json::Value& observation) {
    for (std::string_view field : kDeviceFields) {
        if (!has_device_field(observation, field)) return false;
    }
    return true;
}

bool reads_whole_picture(const json::Value& pass) {
    const json::Value* region = pass.get("region");
    return region == nullptr || region->is_null();
}

}  // namespace vkr::input_ocr
