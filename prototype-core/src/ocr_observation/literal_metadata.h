#pragma once
// The literal metadata record that the reader analysis keeps beside its parsed report: the
// four header fields as the text literally gives them, a field stated only when the text
// gives it exactly one distinct value, every occurrence kept with its byte span in the
// input text, and the whole marked as unverified, with nothing inferred about iOS.
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::ocr {

inline constexpr std::string_view kLiteralMetadataStatus = "LITERAL_UNVERIFIED_NOT_IOS_INFERENCE";

// `text` must be valid UTF-8 ("INVALID_UTF8" otherwise). Any other failure is a fault of
// our own fixed patterns, which the command answers as its error rather than as an empty
// reading.
Result<json::Value> literal_metadata_observations(std::string_view text);

// Whether a literal field names what is one report's own: its model, iOS version and build,
// kernel, incident and time (a bug type is every panic report's).
bool identifies_a_report(std::string_view field);

// Sets every member of `fields` that names what identifies a report to null.
void forget_identity_fields(json::Object& fields);

// The record above, as it stands for a text of several reports, which names none of its
// reports: those fields null and their spans left out.
void forget_report_identity(json::Value& literal_metadata);

}  // namespace vkr::ocr
