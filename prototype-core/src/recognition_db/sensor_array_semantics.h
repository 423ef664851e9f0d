#pragma once
// Literal reading of SMC sensor-array lines ("sensor array 0 is 0x3F, 12"). A number
// written exactly in hexadecimal ("0x"/"0X") or decimal syntax gets its value, canonical
// hex text and set-bit positions; a token that only looks like a number (it starts with a
// digit or a capital O) is recorded unchanged as "AMBIGUOUS" - no O is ever read as a zero
// and no digit is guessed. No value is given a sensor or component meaning.
#include <cstddef>
#include <string_view>

#include "json/value.h"
#include "record_lists/capped_list.h"

namespace vkr::recognition_db {

// Labels past this many are not read, and values of one label past this many are not
// listed; `numeric_observations_limit_reached` beside the observations, or
// `values_limit_reached` beside a label's values, says so. A real SMC panic lists a few
// arrays of a few values each; a pasted text of nothing but sensor-array lines would
// otherwise cost an eight-key record per number.
inline constexpr std::size_t kMaxSensorArrayLabels = 64;
inline constexpr std::size_t kMaxSensorArrayLabelValues = 64;

// The key under which the recognition and the text observation keep the observations.
inline constexpr std::string_view kNumericObservationsKey = "numeric_observations";

// One {"raw", "values"} object per label, in text order, the first kMaxSensorArrayLabels of
// them. Byte offsets count from the first byte of `text`, which should be valid UTF-8 (other
// text yields no observations).
records::CappedArray sensor_array_numeric_semantics(std::string_view text);

// The observations of `text` under kNumericObservationsKey of `record`, with the flag
// beside them when labels were left unread.
void insert_numeric_observations(json::Object& record, std::string_view text);

}  // namespace vkr::recognition_db
