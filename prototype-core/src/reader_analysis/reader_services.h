#pragma once
// What the reader analysis asks of the recognition, OCR-observation and triage services.
// The analysis takes them as one interface so that it stays below those services in the
// build, and so that tests can script them. Until the real services are linked in, the
// analysis runs with `unavailable_reader_services()`, which answers the way each service
// answers when it cannot work: recognition reports its pack as unavailable, the literal
// readings find nothing, and triage is blocked.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "watchdog/watchdog_fields.h"

namespace vkr::dorer {

class ReaderServices {
public:
    virtual ~ReaderServices() = default;

    // The literal (unverified) metadata observations of a text, stored unchanged.
    virtual json::Value literal_metadata_observations(std::string_view text) const = 0;
    // The literal observation of a text read as OCR output or a pasted fragment; the
    // analysis reads its `parsed`, `device_info` and `metadata` members.
    virtual json::Value ocr_dorer_observation(std::string_view text) const = 0;
    // The same, given the text's watchdog context and, unless null, its
    // `literal_metadata_observations`, which need not be read again. The text ends where its
    // report ends; `report_begin` is where the report starts in it: the lines above it are the
    // document's, and name no phone.
    virtual json::Value ocr_dorer_observation(std::string_view text, const json::Value* /*literal_metadata*/,
                                              const WatchdogTextContext& /*watchdog_context*/,
                                              std::size_t /*report_begin*/) const {
        return ocr_dorer_observation(text);
    }
    // The recognition result for a panic text under the pack in force, or the upper-case
    // code of the check that refused the pack (for example recognition_db::kPackUnavailable).
    [[nodiscard]] virtual std::expected<json::Value, std::string> recognize_with_active_pack(
        std::string_view panic_text, const json::Value& device_info) const = 0;
    // The triage object; it always holds `blocked_reasons` as an array of texts.
    virtual json::Value build_repair_triage(const json::Value& device_facts, const json::Value& recognition,
                                            const json::Value& watchdog, std::string_view source_label) const = 0;
    // Keeps a fault of the reader's own fixed patterns, met outside these services, for the
    // caller that answers it as its error; services that cannot work keep none.
    virtual void keep_fault(Error /*error*/) const {}
};

inline constexpr std::string_view kTriageServiceUnavailable = "TRIAGE_SERVICE_UNAVAILABLE";

// The services as they answer while they are not part of the program.
const ReaderServices& unavailable_reader_services();

}  // namespace vkr::dorer
