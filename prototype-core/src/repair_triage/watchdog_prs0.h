#pragma once
// The one watchdog pattern with guidance of its own: a userspace watchdog time-out of the
// thermal monitor daemon that names exactly one missing sensor, Prs0. The record passes
// only when every value is backed by exactly one literal from the parsed panic string, the
// three literals stand in the text in order (family, service, sensor) without overlapping,
// each value reads the same in the record, its field entry and its evidence, no warning
// other than the OCR review notices is present, the OCR passes agreed on the sensors, and
// every watchdog statement of the record (its `evidence` list) points at that same service
// evidence.
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "text/regex.h"

namespace vkr::repair_triage {

// The family literal, after JSON-escaped blanks are read as blanks.
const text::FixedRegex& watchdog_family_pattern();

// `source` is the triage's source label; only raw text, a raw .ips report and OCR text can
// pass.
// An error only when our fixed family pattern cannot be used.
Result<bool> triage_watchdog_prs0_literal(const json::Value& watchdog, std::string_view source);

}  // namespace vkr::repair_triage
