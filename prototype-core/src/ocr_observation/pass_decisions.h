#pragma once
// The closing step of the OCR pass observation: each device field is decided from the
// values the passes read (a named rule, never a majority), conflicts and the rules that
// settled them are recorded, and everything that depends on the fields is computed again:
// commercial name, parsed device fields, recognition, microphone disagreement, group,
// completeness, missing fields, readability and the repair triage.
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "ocr_observation/ios_reconcile.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::ocr {

inline constexpr std::string_view kMicPassDisagreementWarning = "MIC1_MIC2_PASS_DISAGREEMENT_NO_COMPONENT_MAPPING";

// `reconciliation`: the iOS version reconciliation, when one was made. Fails only on a
// fault of the triage's own fixed patterns. `packs`: where the recognition pack in force
// is found.
Status summarize_pass_fields(json::Value& observation, const std::optional<json::Value>& reconciliation,
                             const PassFieldValues& pass_field_values, const std::set<std::string>& sensor_signatures,
                             std::string_view text, const recognition_db::PackSource& packs);

}  // namespace vkr::ocr
