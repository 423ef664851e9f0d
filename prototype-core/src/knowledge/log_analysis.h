#pragma once
// One panic text, with its file name, turned into an artifact record: what the text says
// (identity, device, dates, panic text, family clues of its headline, or the counters of a
// reset report) with the outcome of rule matching, and the warnings that the record is an
// observation, not a part diagnosis.
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "knowledge/log_input.h"
#include "recognition_db/core_record_json.h"

namespace vkr::knowledge {

inline constexpr std::size_t kMaxLogBytes = 2'097'152;
inline constexpr std::size_t kMaxLogFilenameBytes = 256;

// A text of several reports is analysed as none of them: no panic text, clue or phone of one
// of the reports.
// "EMPTY_LOG" for an empty text, "INPUT_LIMIT" for a text over 2 MiB or a file name over
// 256 bytes; otherwise only a fault of the report count's own fixed patterns fails.
Result<recognition_db::ArtifactRecord> legacy_analyze_log(const LogInput& input);
// The same on a text held elsewhere, where a LogInput would copy it.
Result<recognition_db::ArtifactRecord> legacy_analyze_log(std::string_view filename, std::string_view raw_text);

// Seconds since 1970 of an RFC 3339 date-time, else of "YYYY-MM-DD HH:MM:SS[.f] +hhmm";
// none for an absent text or one that is neither.
std::optional<std::int64_t> parse_report_datetime(std::optional<std::string_view> text);

}  // namespace vkr::knowledge
