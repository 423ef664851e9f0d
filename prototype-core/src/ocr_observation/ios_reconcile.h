#pragma once
// Passes of one screenshot may read the iOS version differently, typically when a
// thresholded copy of the image lost a full stop (17.4.1 read as 17.41). Such a
// disagreement is never settled by a majority of passes. One closed rule settles it: a
// dedicated re-check pass over a bounded region shows both explicit source fields of a
// JSON report (os_version and build) with one and the same version and build, and the
// other reading differs by exactly one lost full stop and comes only from thresholded
// derivative passes. The result keeps both readings and still asks for review.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "record_lists/ocr_lists.h"

namespace vkr::ocr {

// Field name -> the distinct values the passes read for it.
using PassFieldValues = std::map<std::string, std::set<std::string>, std::less<>>;

inline constexpr std::string_view kSourceFieldPattern =
    R"((?i)["'](os_version|build)["'][ \t:"']*iPhone[ \t]*OS[ \t]*([0-9]{1,2}\.[0-9]{1,2}(?:\.[0-9]{1,2})?)[ \t\r\n]*\(([0-9]{2,3}[A-Z][0-9]{1,8}[a-z]?)\))";
inline constexpr std::string_view kDotLossRule = "TWO_EXPLICIT_SOURCE_FIELDS_VS_THRESHOLD_DOT_LOSS_V1";

// The record-list predicate the rule selects its disagreeing readings with.
using records::is_ios_version_field_value;

// Nothing when any part of the rule does not hold; the inputs are left unchanged.
Result<std::optional<json::Value>> reconcile_ios_version_build(const json::Value& ocr,
                                                               const PassFieldValues& pass_field_values,
                                                               const json::Array& recovery_evidence);

}  // namespace vkr::ocr
