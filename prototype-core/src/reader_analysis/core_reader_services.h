#pragma once
// The services the reader analysis runs with in the program: recognition under the pack
// in force, the literal metadata observations, the literal reading of fragments, and the
// repair triage.
//
// Those services fail only on a fault of our own fixed patterns. A fault must reach the
// command as its error, never as an empty reading, so a per-call instance keeps the first
// one for `reader_analyze_checked`; the shared instance marks the affected member with an
// `error` object instead.
#include <optional>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "json/value.h"
#include "reader_analysis/reader_services.h"
#include "recognition_db/pack_in_force.h"

namespace vkr::dorer {

class CoreReaderServices final : public ReaderServices {
public:
    // `packs`: where the recognition pack in force is found (the caller keeps it alive).
    // `first_fault`: where the first fault of this call is kept; none for a shared instance.
    explicit CoreReaderServices(const recognition_db::PackSource& packs, std::optional<Error>* first_fault = nullptr)
        : packs_(&packs), first_fault_(first_fault) {}

    json::Value literal_metadata_observations(std::string_view text) const override;
    json::Value ocr_dorer_observation(std::string_view text) const override;
    json::Value ocr_dorer_observation(std::string_view text, const json::Value* literal_metadata,
                                      const WatchdogTextContext& watchdog_context,
                                      std::size_t report_begin) const override;
    [[nodiscard]] std::expected<json::Value, std::string> recognize_with_active_pack(std::string_view panic_text,
                                                                       const json::Value& device_info) const override;
    json::Value build_repair_triage(const json::Value& device_facts, const json::Value& recognition,
                                    const json::Value& watchdog, std::string_view source_label) const override;
    void keep_fault(Error error) const override { fault(std::move(error), false); }

private:
    json::Value fault(Error error, bool as_triage) const;
    const recognition_db::PackSource* packs_;
    std::optional<Error>* first_fault_;
};

// The shared instance over the compiled-in pack alone: no folder is looked at, which is
// what tests, benchmarks and fuzz targets want. The program passes its own folder to
// `reader_analyze_checked`.
const ReaderServices& core_reader_services();

}  // namespace vkr::dorer
