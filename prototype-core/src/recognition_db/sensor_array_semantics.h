#pragma once
// Literal reading of SMC sensor-array lines ("sensor array 0 is 0x3F, 12"). A number
// written exactly in hexadecimal ("0x"/"0X") or decimal syntax gets its value, canonical
// hex text and set-bit positions; a token that only looks like a number (it starts with a
// digit or a capital O) is recorded unchanged as "AMBIGUOUS" - no O is ever read as a zero
// and no digit is guessed. No value is given a sensor or component meaning.
#include <string_view>

#include "json/value.h"

namespace vkr::recognition_db {

// One {"raw", "values"} object per label, in text order. Byte offsets count from the first
// byte of `text`, which should be valid UTF-8 (other text yields an empty array).
json::Value sensor_array_numeric_semantics(std::string_view text);

}  // namespace vkr::recognition_db
