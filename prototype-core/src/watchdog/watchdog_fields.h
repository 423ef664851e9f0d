#pragma once
// The fields of a userspace watchdog panic (failing service, time-out, induced crashes,
// missing sensors) read literally from a panic text, each with the bytes it was read from,
// its source label and a status. The fields are read only when the text is one panic of an
// iPhone and holds the watchdog time-out statement; otherwise the warnings say why. The
// result never claims a hardware cause.
#include <optional>
#include <string_view>

#include "json/value.h"

namespace vkr::dorer {

inline constexpr std::string_view kWatchdogExtractorVersion = "watchdog-fields-v1";

// `panic_text`: the report's panic string (offsets "PARSED_DORER_STRING" count in it).
// `source_label`: "OCR", "RAW_TEXT", "RAW_IPS" or "TEXT_FRAGMENT"; only "OCR" changes rules.
// `model_identifier`: the model the caller resolved, if any.
// `input_text`: the whole analysed text (offsets "ORIGINAL_INPUT_TEXT" count in it).
// Both texts must be valid UTF-8; a text that is not is treated as holding nothing.
json::Value extract_watchdog_fields(std::string_view panic_text, std::string_view source_label,
                                    std::optional<std::string_view> model_identifier,
                                    std::string_view input_text);

}  // namespace vkr::dorer
