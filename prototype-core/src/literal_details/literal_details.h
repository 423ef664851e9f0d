#pragma once
// Technical literals picked out of a panic preamble (watchdog service, RTKit task and
// client, I2C device and bus controller, SMC target, assertion text, exception class,
// mailbox and coprocessor contexts), each reported exactly as written with its byte span.
// Nothing is repaired: a literal that may hold OCR look-alike glyphs is only marked
// uncertain, and no observation says what the component means.
#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vkr::dorer {

inline constexpr size_t kMaxLiteralObservations = 96;

// The `kind` of a bus controller literal and the `status` of a literal read as written
// (one that may hold look-alike glyphs is marked uncertain instead).
inline constexpr std::string_view kKindBusController = "BUS_CONTROLLER";
inline constexpr std::string_view kLiteralUnverified = "LITERAL_UNVERIFIED";

// {"observations": [...], "physical_cause_confirmed": false}. Offsets count in `text`,
// which must be valid UTF-8 (any other text yields no observation).
json::Value extract_literal_details(std::string_view text);

// The `raw` texts, ASCII capitals lower-cased, of the observations whose `kind` is exactly
// kKindBusController and whose `status` is exactly kLiteralUnverified, in item order.
std::vector<std::string> collect_bus_controller_literal_texts(std::span<const json::Value> items);
// The same texts as an ordered set. `items` is null when the member is absent or no array.
std::set<std::string> collect_bus_controller_literal_set(const json::Value* items);

}  // namespace vkr::dorer
