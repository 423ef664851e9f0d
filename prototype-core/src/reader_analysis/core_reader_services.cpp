/*
 * Forwards each reader service to the observation, recognition or triage code and turns a failed
 * Result into a JSON value, since those methods return plain JSON and have no error channel of
 * their own. Such failures meet in fault, which builds an object holding the error code and, where
 * the instance was given a slot, stores the error there. Recognition is the exception: its
 * expected goes back to the caller unchanged.
 */
#include "reader_analysis/core_reader_services.h"

#include <utility>

#include "ocr_observation/literal_metadata.h"
#include "ocr_observation/text_observation.h"
#include "recognition_db/active_recognition.h"
#include "repair_triage/triage_builder.h"

namespace vkr::dorer {

json::Value CoreReaderServices::fault(Error error, bool as_triage) const {
    json::Object marked{{"error", error.code}};
    // The analysis appends to a triage's blocked reasons, so a marked triage keeps the list.
    if (as_triage) marked.insert("blocked_reasons", json::Array{json::Value(error.code)});
    // Only an empty slot is filled, so a second fault in the same call leaves the first in place.
    // The move comes last because the object above still copies error.code.
    if (first_fault_ && !*first_fault_) *first_fault_ = std::move(error);
    return json::Value(std::move(marked));
}

json::Value CoreReaderServices::literal_metadata_observations(std::string_view text) const {
    Result<json::Value> observations = ocr::literal_metadata_observations(text);
    return observations ? std::move(*observations) : fault(std::move(observations).error(), false);
}

json::Value CoreReaderServices::ocr_dorer_observation(std::string_view text) const {
    Result<json::Value> observation = ocr::ocr_dorer_observation(text, *packs_);
    return observation ? std::move(*observation) : fault(std::move(observation).error(), false);
}

json::Value CoreReaderServices::ocr_dorer_observation(std::string_view text, const json::Value* literal_metadata,
                                                      const WatchdogTextContext& watchdog_context,
                                                      std::size_t report_begin) const {
    Result<json::Value> observation =
        ocr::ocr_dorer_observation(text, *packs_, literal_metadata, watchdog_context, report_begin);
    return observation ? std::move(*observation) : fault(std::move(observation).error(), false);
}

std::expected<json::Value, std::string> CoreReaderServices::recognize_with_active_pack(
    std::string_view panic_text, const json::Value& device_info) const {
    // A failure here stays in the expected for the caller to handle; this method does not pass it
    // to fault.
    return recognition_db::recognize_with_active_pack(*packs_, panic_text, device_info);
}

json::Value CoreReaderServices::build_repair_triage(const json::Value& device_facts, const json::Value& recognition,
                                                    const json::Value& watchdog, std::string_view source_label) const {
    Result<json::Value> triage = repair_triage::build_repair_triage(device_facts, recognition, watchdog, source_label);
    // With true, an error code X gives error X and also blocked_reasons holding the one entry X.
    return triage ? std::move(*triage) : fault(std::move(triage).error(), true);
}

const ReaderServices& core_reader_services() {
    // Built once, on the first call, and without a fault slot, so a fault shows only in the
    // returned JSON.
    static const CoreReaderServices services(recognition_db::PackSource::compiled_in_only());
    return services;
}

}  // namespace vkr::dorer
