#pragma once
// The literal, unverified observation of one panic report text, pasted or read by OCR:
// what the text literally says (model identifier, iOS version and build, bug type,
// timestamp, kernel version, incident identifier, the panic excerpt), changed only by the
// closed, named rules of the field readings, then run through the report pipeline (parser,
// device facts, recognition, watchdog fields, triage) with the OCR source label. How readable
// and complete the text is, and what is missing or ambiguous, is stated in the record;
// every claim in it is marked unverified.
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::ocr {

inline constexpr std::string_view kModelCatalogRule = "model-catalog-v1";
inline constexpr std::string_view kModelGlyphCatalogRule = "model-glyph-catalog-v1";
inline constexpr std::string_view kCatalogResolvedConflict = "CATALOG_RESOLVED_CONFLICT";

// The 27-key observation. Missing data never fails the call; it fails only on a text that
// is not valid UTF-8 ("INVALID_UTF8"), on a fault of our own fixed patterns or the triage,
// or when a pattern reaches the regex limits ("REGEX_LIMIT"). `packs`: where the
// recognition pack in force is found.
Result<json::Value> ocr_dorer_observation(std::string_view text, const recognition_db::PackSource& packs);
// The same, given the watchdog context of the same text (as dorer::read_watchdog_text_context
// read it) and, unless null, its literal metadata observations (as
// literal_metadata_observations made them), which are then not read again. A record that is
// not such an observation (a fault's) is passed over and the text read.
Result<json::Value> ocr_dorer_observation(std::string_view text, const recognition_db::PackSource& packs,
                                          const json::Value* literal_metadata,
                                          const dorer::WatchdogTextContext& watchdog_context);

// The recognition record that stands in when no recognition pack can be had.
json::Value recognition_fallback_record(std::string_view pack_error);

}  // namespace vkr::ocr
