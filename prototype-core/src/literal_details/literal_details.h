#pragma once
// Technical literals picked out of a panic preamble (watchdog service, RTKit task and
// client, I2C device and bus controller, SMC target, assertion text, exception class,
// mailbox and coprocessor contexts), each reported exactly as written with its byte span.
// Nothing is repaired: a literal that may hold OCR look-alike glyphs is only marked
// uncertain, and no observation says what the component means.
#include <cstddef>
#include <string_view>

#include "json/value.h"

namespace vkr::dorer {

inline constexpr size_t kMaxLiteralObservations = 96;

// {"observations": [...], "physical_cause_confirmed": false}. Offsets count in `text`,
// which must be valid UTF-8 (any other text yields no observation).
json::Value extract_literal_details(std::string_view text);

}  // namespace vkr::dorer
