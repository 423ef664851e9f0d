#pragma once
// How complete a panic text is: a full report, an excerpt, no panic at all, or text read
// from screenshots that the technician must review. The result carries the readings it was
// decided from, so that what is stored shows why.
#include <string_view>

#include "base/error.h"
#include "input_runtime/records.h"
#include "recognition_db/pack_in_force.h"
#include "json/value.h"

namespace vkr::input {

// `method` "IMAGE" (exactly) reads the text as OCR output through the literal observation,
// which recognises signatures with the pack in force from `packs`; any other method reads
// it as a report with the parser and the device facts. Fails only
// where the literal observation fails on a fault of our own ("REGEX_LIMIT" ...), never for
// what the text holds.
Result<json::Value> classify_log_input(std::string_view text, std::string_view method,
                                       const recognition_db::PackSource& packs);

}  // namespace vkr::input
