#include "reader_analysis/reader_services.h"

#include "recognition_db/recognition_pack.h"

namespace vkr::dorer {
namespace {

class UnavailableReaderServices final : public ReaderServices {
public:
    json::Value literal_metadata_observations(std::string_view) const override { return json::Value(); }
    // Without the observation service there is no literal reading, so no text becomes a
    // fragment: the strict result stands.
    json::Value ocr_dorer_observation(std::string_view) const override { return json::Value(); }
    std::expected<json::Value, std::string> recognize_with_active_pack(std::string_view,
                                                                       const json::Value&) const override {
        return std::unexpected(std::string(recognition_db::kPackUnavailable));
    }
    // A triage that cannot look at its catalog proposes nothing and says why.
    json::Value build_repair_triage(const json::Value&, const json::Value&, const json::Value&,
                                    std::string_view) const override {
        return json::Object{{"blocked_reasons", json::Array{json::Value(kTriageServiceUnavailable)}}};
    }
};

}  // namespace

const ReaderServices& unavailable_reader_services() {
    static const UnavailableReaderServices services;
    return services;
}

}  // namespace vkr::dorer
