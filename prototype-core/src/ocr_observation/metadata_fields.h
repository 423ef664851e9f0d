#pragma once
// The literal header fields of any report text, raw JSON or plain: bug type, timestamp,
// kernel version and incident identifier, each read by one fixed pattern wherever a key of
// that name is followed by a colon.
#include <array>
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "ocr_observation/field_observation.h"
#include "text/regex.h"

namespace vkr::ocr {

struct MetadataPattern {
    std::string_view field;
    std::string_view pattern;
    // The pattern cannot match without one of these, ASCII letters folded (or written with a
    // look-alike letter a caseless pattern takes for theirs).
    std::array<std::string_view, 2> words;
};

// In this order: every observation list gets all bug types first, then timestamps, kernel
// versions and incident identifiers.
inline constexpr std::array<MetadataPattern, 4> kMetadataPatterns{{
    {"bug_type", R"((?i)["']?\bbug_type["']?\s*:\s*["']?([0-9]{1,4})\b)", {"bug_type"}},
    {"timestamp",
     R"((?i)["']?\b(?:timestamp|date)["']?\s*:\s*["']?([0-9]{4}-[0-9]{2}-[0-9]{2}\s+[0-9]{2}:[0-9]{2}:[0-9]{2}(?:\.[0-9]+)?\s+[+-][0-9]{4}))",
     {"timestamp", "date"}},
    {"kernel_version", R"((?i)["']?\bkernel["']?\s*:\s*["']?(Darwin\s+Kernel\s+Version[^\r\n"\\]{0,220}))", {"kernel"}},
    {"incident_id",
     R"((?i)["']?\b(?:incident_id|incident)["']?\s*:\s*["']?([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\b)",
     {"incident"}},
}};

// The distinct values of each field, in byte order.
struct MetadataFieldSets {
    std::set<std::string> bug_type;
    std::set<std::string> timestamp;
    std::set<std::string> kernel_version;
    std::set<std::string> incident_id;
};

// Appends one field observation per accepted match to `observations` (after whatever it
// holds) and gathers the values. Fails only on a fault of a fixed pattern or a match limit.
Result<MetadataFieldSets> observe_metadata_fields(const text::Subject& subject, FieldEvidence& observations);

}  // namespace vkr::ocr
