#pragma once
// How a run reads its passes through the observations: a pass is observed by the text of
// its `layout_text` (the empty text when it has none), once per distinct text for the whole
// run, and of an observation the run reads the three device fields.
#include <array>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "ocr_observation/observation_cache.h"

namespace vkr::input_ocr {

inline constexpr std::string_view kModelIdentifier = "model_identifier";
inline constexpr std::string_view kIosVersion = "ios_version";
inline constexpr std::string_view kIosBuild = "ios_build";
inline constexpr std::array<std::string_view, 3> kDeviceFields = {kModelIdentifier, kIosVersion, kIosBuild};

// The memo's observation of the pass; valid while the memo lives. Fails only on a fault of
// the observations themselves.
Result<const json::Value*> observe_pass(ocr::ObservationCache& memo, const json::Value& pass);

// The device field as the observation read it: a string, or none.
std::optional<std::string_view> device_field(const json::Value& observation, std::string_view field);

// Whether the observation read the field (its value is there and not null).
bool has_device_field(const json::Value& observation, std::string_view field);

// Whether the observation read all three device fields.
bool has_all_device_fields(const json::Value& observation);

// Whether the pass covers the whole picture (its `region` is null or absent).
bool reads_whole_picture(const json::Value& pass);

}  // namespace vkr::input_ocr
