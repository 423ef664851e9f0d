#pragma once
// The working state of one OCR pass observation: created empty at the start of the call,
// shared by its steps, dropped at the end. Nothing of it survives between calls.
#include <set>
#include <string>

#include "json/value.h"
#include "ocr_observation/ios_reconcile.h"
#include "ocr_observation/observation_cache.h"

namespace vkr::ocr {

inline constexpr std::string_view kPassLayoutText = "OCR_PASS_LAYOUT_TEXT";

struct PassWork {
    PassWork(const recognition_db::PackSource& packs, const DorerTextFallback* fallback) : cache(packs, fallback) {}

    ObservationCache cache;
    PassFieldValues pass_field_values;
    json::Array recovery_evidence;
    std::set<std::string> sensor_signatures;
};

}  // namespace vkr::ocr
