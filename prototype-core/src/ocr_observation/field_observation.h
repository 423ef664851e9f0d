#pragma once
// One literal reading of one field: what the text says, exactly where, and the only
// changes made to it. Nothing here corrects a character: white space is taken out of a
// model identifier or an iOS version, the "iPhone" prefix of a model identifier gets its
// usual letter case, and everything else stays as read. A reading that runs on into more
// letters or digits cannot be trusted as a whole token and is dropped, not repaired.
#include <set>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "text/regex.h"

namespace vkr::ocr {

inline constexpr std::string_view kObservationLevel = "OCR_OBSERVATION";
inline constexpr std::string_view kUnknownConfidence = "UNKNOWN";
inline constexpr std::string_view kWhitespaceOnly = "WHITESPACE_ONLY_NO_CHARACTER_CORRECTION";
inline constexpr std::string_view kIdentifierPrefixCase =
    "IDENTIFIER_PREFIX_CASE_AND_WHITESPACE_ONLY_NUMERIC_SUFFIX_UNCHANGED";

// The error a fixed pattern of ours answers with when it breaks its own contract (does not
// compile, or captures nothing). It is a fault of the program, never of the text.
inline constexpr std::string_view kObservationPatternFault = "OBSERVATION_PATTERN_FAULT";

// Space, tab, line feed, form feed and carriage return: the only blanks a reading loses.
std::string remove_ascii_white_space(std::string_view text);

// Every match of `pattern` (one capture group, taking part in every match) over `subject`,
// left to right without overlap. Each accepted match appends one field observation to
// `observations`; the distinct values come back in byte order.
// `field` "model_identifier" and "ios_version" have rules of their own; any other field
// keeps the capture unchanged.
Result<std::set<std::string>> ocr_field_observation(const text::Subject& subject, std::string_view pattern,
                                                    std::string_view field, json::Array& observations);

}  // namespace vkr::ocr
