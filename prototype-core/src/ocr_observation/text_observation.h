#pragma once
// The literal, unverified observation of one panic report text, pasted or read by OCR:
// what the text literally says (model identifier, iOS version and build, bug type,
// timestamp, kernel version, incident identifier, the panic excerpt), changed only by the
// closed, named rules of the field readings, then run through the report pipeline (parser,
// device facts, recognition, watchdog fields, triage) with the OCR source label. How readable
// and complete the text is, and what is missing or ambiguous, is stated in the record;
// every claim in it is marked unverified.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "dorer_core/report_count.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::ocr {

inline constexpr std::string_view kModelCatalogRule = "model-catalog-v1";
inline constexpr std::string_view kModelGlyphCatalogRule = "model-glyph-catalog-v1";
inline constexpr std::string_view kCatalogResolvedConflict = "CATALOG_RESOLVED_CONFLICT";

// Where the observation of a text read from screenshots turns when its excerpt selection
// finds no panic header: the report reader's own reading of the same text. A watchdog
// time-out copied without its panic line begins with its debugger message, which ends the
// preamble region before anything is selected, and a customer's check-in message has no
// header at all; pasted, the reader reads both as a text fragment. A phone's view of a
// report shows its JSON with every long string wrapped: the reader joins them, where a
// header's excerpt would keep the wraps and run on past its member. The reader stands above
// this module, so the caller hands it in, and a screenshot then reads what its text pasted
// reads.
class DorerTextFallback {
public:
    struct Reading {
        std::string dorer_string;
        // Read as a text fragment (the strict parser gave up on the text).
        bool fragment = false;
    };
    virtual ~DorerTextFallback() = default;
    // The panic text the reader reads from `text` (valid UTF-8, one report's text as
    // count_reports below has it read), or none; fails only on a fault of the reader's own
    // fixed patterns.
    virtual Result<std::optional<Reading>> dorer_text(std::string_view text) const = 0;
    // How many reports the reader finds in `text` (valid UTF-8), as it would in the same text
    // pasted: several, and the observation reads none of them, so that two reports' panic
    // texts and sensors are never taken for one panic; or one, with the copy of the text that
    // is read in its place when the text shows it more than once. Fails only on a fault of
    // the reader's own fixed patterns.
    virtual Result<dorer::ReportCount> count_reports(std::string_view text) const = 0;
};

// The 27-key observation. Missing data never fails the call; it fails only on a text that
// is not valid UTF-8 ("INVALID_UTF8"), on a fault of our own fixed patterns or the triage,
// or when a pattern reaches the regex limits ("REGEX_LIMIT"). `packs`: where the
// recognition pack in force is found. `fallback`, unless null: the reading of the panic
// text when the excerpt selection finds none, or when the text shows a report's JSON wrapped
// as a phone's screen wraps it (read as a fragment, its panic member stands for the
// excerpt). The text it gives is the excerpt, with no span (it need not stand in the text
// as it is), and nothing else of the observation changes: a text without a panic header
// still misses its preamble, so the text still asks for review. A text in which the
// fallback finds several reports gives no excerpt at all, and its parsed record carries the
// reader's warning that they were not merged; one that shows one report more than once is
// observed in the fallback's one copy of it; what stands outside the one report's extent, as
// the fallback's count found it, is the document's: nothing below the report is observed, and
// the phone is not read from the lines above it.
Result<json::Value> ocr_dorer_observation(std::string_view text, const recognition_db::PackSource& packs,
                                          const DorerTextFallback* fallback = nullptr);
// The same, given the watchdog context of the same text (as dorer::read_watchdog_text_context
// read it) and, unless null, its literal metadata observations (as
// literal_metadata_observations made them), which are then not read again. A record that is
// not such an observation (a fault's) is passed over and the text read. The text ends where its
// report ends; `report_begin` is where the report starts in it, as the reader's count found it:
// the lines above it are the document's, and the phone is not read from them.
Result<json::Value> ocr_dorer_observation(std::string_view text, const recognition_db::PackSource& packs,
                                          const json::Value* literal_metadata,
                                          const dorer::WatchdogTextContext& watchdog_context,
                                          std::size_t report_begin = 0);

// The recognition record that stands in when no recognition pack can be had.
json::Value recognition_fallback_record(std::string_view pack_error);

}  // namespace vkr::ocr
