#pragma once
// What the SMC sensor-array lines of a panic preamble literally say, such as
//   S. sensor array 0-3 is 0x1F, 0x20, 7
// the kind letter, the range label as written and every value token with its byte span. A
// value gets a number only when its text has exact numeric syntax; a label or value that
// differs from exact syntax only by digit look-alikes is reconciled in a separate record
// that names its rule and every substitution. Nothing maps a value to a component, a
// sensor or a cause, and fixed flags in the result say so.
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::smc {

inline constexpr std::string_view kSmcObservationVersion = "smc-literal-v1";
// The `label_status` of an array whose label reads exactly as a range, which the OCR
// observations and the triage trust.
inline constexpr std::string_view kExactRangeSyntax = "EXACT_RANGE_SYNTAX";
// Values of one array beyond this many are never read.
inline constexpr std::size_t kMaxArrayValues = 64;
// A value token longer than this is still a value, read whole, but only this much of its
// text is kept (with `raw_limit_reached` true): in a text of labels glued into one token,
// each label's first value runs on to the end of the text, and keeping each would cost
// memory quadratic in the text.
inline constexpr std::size_t kMaxValueTokenBytes = 64;
// Arrays beyond this many are not read; the observation then carries
// `arrays_limit_reached` true. Real preambles hold a handful.
inline constexpr std::size_t kMaxSensorArrays = 64;

// The observation of `text` (UTF-8, in practice the panic preamble; offsets count from its
// first byte). Fails only when the text is not UTF-8 or a match runs into the engine's
// limits.
Result<json::Value> smc_numeric_observe_checked(std::string_view text);

// The same for callers that keep no error path: a failure still yields the fixed flags
// and no arrays, with `error` naming why, so that it never reads as "no sensor arrays".
json::Value smc_numeric_observe(std::string_view text);

}  // namespace vkr::smc
