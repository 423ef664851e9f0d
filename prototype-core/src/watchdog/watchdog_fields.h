#pragma once
// The fields of a userspace watchdog panic (failing service, time-out, induced crashes,
// missing sensors) read literally from a panic text, each with the bytes it was read from,
// its source label and a status. The fields are read only when the text is one panic of an
// iPhone and holds the watchdog time-out statement; otherwise the warnings say why. The
// result never claims a hardware cause.
#include <cstddef>
#include <optional>
#include <string_view>

#include "json/value.h"

namespace vkr::text {
class FixedRegex;
}

namespace vkr::dorer {

inline constexpr std::string_view kWatchdogExtractorVersion = "watchdog-fields-v1";

// Where the analysed text came from, as the watchdog record and the triage carry it in
// `source`. Only OCR text changes the rules.
inline constexpr std::string_view kSourceOcr = "OCR";
inline constexpr std::string_view kSourceRawText = "RAW_TEXT";
inline constexpr std::string_view kSourceRawIps = "RAW_IPS";
inline constexpr std::string_view kSourceTextFragment = "TEXT_FRAGMENT";

// The texts of the record that the triage reads back: the family of the watchdog panic,
// the status of a field read from raw text or from OCR text, and the notices that OCR
// values were not reviewed (on the record and on each evidence item).
inline constexpr std::string_view kUserspaceWatchdogFamily = "USERSPACE_WATCHDOG";
inline constexpr std::string_view kStatusDerived = "DERIVED";
inline constexpr std::string_view kStatusUncertain = "UNCERTAIN";
inline constexpr std::string_view kWarnOcrUnreviewed = "OCR_VALUES_UNREVIEWED_NO_CHARACTER_CORRECTION";
inline constexpr std::string_view kItemWarnOcrLiteral = "OCR_LITERAL_REQUIRES_REVIEW_NO_CHARACTER_CORRECTION";

// What the fields need of the whole analysed text besides its panic text: whether it holds
// several panics and whether it names a Mac. It depends on that text alone, so a text read
// more than once (a pasted fragment is observed, then analysed) is scanned once.
struct WatchdogTextContext {
    std::size_t dorer_headers = 0;  // panic headers counted, at most two
    bool several_dorers = false;    // two panic headers, or two panic-string members
    bool names_mac = false;         // read only when `several_dorers` is false
};

// `input_text` must be valid UTF-8; a text that is not is treated as holding nothing.
WatchdogTextContext read_watchdog_text_context(std::string_view input_text);

// The panic header the context counts, one per report, for readers that must find each one.
const text::FixedRegex& dorer_header_pattern();

// `panic_text`: the report's panic string (offsets kRelativeToDorerString count in it).
// `source_label`: one of the source labels above.
// `model_identifier`: the model the caller resolved, if any.
// `input_text`: the whole analysed text (offsets "ORIGINAL_INPUT_TEXT" count in it).
// Both texts must be valid UTF-8; a text that is not is treated as holding nothing.
json::Value extract_watchdog_fields(std::string_view panic_text, std::string_view source_label,
                                    std::optional<std::string_view> model_identifier,
                                    std::string_view input_text);
// The same, given `read_watchdog_text_context(input_text)`. `fragment_reading`: the panic
// text is the reading of a text fragment although the source is another (a screenshot's
// text read as the same text pasted is): a watchdog message quoted without its statement is
// read as a fragment's is. The source label TEXT_FRAGMENT implies it.
json::Value extract_watchdog_fields(std::string_view panic_text, std::string_view source_label,
                                    std::optional<std::string_view> model_identifier, std::string_view input_text,
                                    const WatchdogTextContext& context, bool fragment_reading = false);

}  // namespace vkr::dorer
