#pragma once
// One OCR observation of a photographed report: the text observation of the report text
// the technician has in front of them, enriched with what the individual OCR passes of the
// screenshots read. Pass readings are used only while that text still equals the joined
// layout text of the screenshots: text the technician edited is never overridden with
// older OCR readings.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/value.h"
#include "ocr_observation/text_observation.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::ocr {

inline constexpr std::string_view kTextEditedReason = "Do not override technician edits with older OCR";

// The sensor tokens of one pass observation's missing-sensor list: each string member
// that, with ASCII capitals folded, is "mic1" or "mic2", in list order.
std::vector<std::string> read_sensor_tokens(const json::Value* missing_sensors);

// `ocr`: the OCR results of the screenshots; used only when it is a non-empty array. Fails
// only on a text that is not valid UTF-8 or a fault of our own fixed patterns. `packs`:
// where the recognition pack in force is found. `fallback`, unless null: how the text and
// each pass text read a panic text their excerpt selection does not find.
Result<json::Value> ocr_observe_passes(std::string_view text, const json::Value& ocr,
                                       const recognition_db::PackSource& packs,
                                       const DorerTextFallback* fallback = nullptr);

}  // namespace vkr::ocr
