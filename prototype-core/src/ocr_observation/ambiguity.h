#pragma once
// What a text observation may claim: the device fields it did not establish, the tokens
// that look like a model identifier or a technical code but hold characters no closed rule
// may repair (reported raw, never repaired), the state of each device field, and how
// readable and complete the text is. Completeness never reads better than a partial log:
// pasted or OCR text never proves a whole report.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "record_lists/capped_list.h"
#include "text/regex.h"

namespace vkr::ocr {

inline constexpr std::string_view kModelTokenScanPattern = R"(\biPhone[0-9A-Za-z,.;|]+)";
inline constexpr std::string_view kWellFormedIdentifierPattern = R"(^iPhone[0-9]+,[0-9]+$)";
inline constexpr std::string_view kTechnicalCodePattern = R"(\b(?:Ox|0x)[0-9A-Fa-fOIl|]+)";

// The mark in `missing` of a text without a whole panic header.
inline constexpr std::string_view kMissingDorerPreamble = "DORER_PREAMBLE";

// "MODEL", "IOS", "BUILD" for each of the device facts that is null or absent, then
// kMissingDorerPreamble when no whole panic header was seen.
json::Array missing_fields(const json::Value& device_info, bool has_preamble);

// Ambiguity entries past this many are not listed (`ambiguous_fields_limit_reached` says
// so). A real text shows a few malformed model tokens at most, and an OCR-damaged panic
// message a few dozen codes (its register dump holds about forty); a text of nothing but
// look-alike tokens would otherwise list one entry of several hundred bytes per token.
inline constexpr std::size_t kMaxAmbiguousFields = 256;

// Malformed model tokens of the whole text in text order, then uncertain technical codes of
// the excerpt (offsets counted in the excerpt) in excerpt order; the first
// kMaxAmbiguousFields of them. The scan stops at the first entry past the cap.
Result<records::CappedArray> scan_ambiguous_fields(const text::Subject& text, const text::Subject& excerpt);

struct CandidateCounts {
    std::size_t models = 0;  // after model reconciliation
    std::size_t ios_versions = 0;
    std::size_t ios_builds = 0;
};

json::Object field_states(const CandidateCounts& counts, const json::Array& ambiguous_fields);

struct TextQuality {
    std::string_view readability;
    std::string_view completeness;
};

TextQuality judge_text_quality(bool has_conflicts, bool excerpt_empty, const json::Array& missing,
                               const json::Array& ambiguous_fields, std::string_view primary_family);

}  // namespace vkr::ocr
