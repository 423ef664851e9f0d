/*
 * Turns one OCR pass and the observation of its text into a key, so that passes can be compared by
 * what they read. The observation gives the group, watchdog service, device fields, panic text and
 * literals; the pass adds its own metadata names and layout text. A member missing from either
 * JSON counts as not read instead of failing the call: errors come only from the regex or from
 * preparing its subject.
 */
#include "ocr_observation/pass_rank.h"

#include <algorithm>
#include <array>

#include "literal_details/literal_details.h"
#include "ocr_observation/observation_cache.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/regex_cache.h"
#include "recognition_db/recognition_pack.h"
#include "text/report_wording.h"

namespace vkr::ocr {
namespace {

constexpr std::array<std::string_view, 3> kScoredFields{"model_identifier", "ios_version", "ios_build"};

bool listed_in_same_pass_metadata(const json::Value& pass, std::string_view field) {
    const json::Value* listed = pass.get("same_pass_metadata_fields");
    if (!listed || !listed->is_array()) return false;
    return std::ranges::any_of(listed->as_array(), [&](const json::Value& name) {
        return name.is_string() && name.as_string() == field;
    });
}

}  // namespace

Result<OcrPassRankKey> ocr_pass_rank_key(const json::Value& pass, const json::Value& observation) {
    const SharedRegex bus_controller = VKR_TRY(cached_regex(kBusControllerPattern));
    OcrPassRankKey key;

    const auto* group = string_member(observation, "group");
    key.family_known = group && *group != "CONFLICT" && *group != recognition_db::kFamilyOther &&
                       *group != recognition_db::kFamilyInsufficient;
    key.watchdog_service_found = string_member(member_path(observation, {"watchdog"}), "watchdog_service") != nullptr;

    std::uint32_t points = 0;
    const json::Value* device_info = observation.get("device_info");
    for (std::string_view field : kScoredFields) {
        // A field found in both places still counts once, so the three fields give at most 3
        // points.
        const bool read = !is_null_or_absent(device_info ? device_info->get(field) : nullptr) ||
                          listed_in_same_pass_metadata(pass, field);
        points += read ? 1 : 0;
    }
    const auto* panic = string_member(member_path(observation, {"parsed"}), "dorer_string");
    const text::Subject panic_subject = VKR_TRY(text::Subject::from(panic ? std::string_view(*panic) : std::string_view()));
    // Both halves are needed: a bus check in the panic text and exactly one distinct controller
    // among the literals. An absent panic string is matched as empty text, which the pattern
    // cannot match.
    if (VKR_TRY(bus_controller->is_match(panic_subject)) &&
        dorer::collect_bus_controller_literal_set(
            member_path(observation, {"recognition", "literal_details", "observations"}))
                .size() == 1) {
        points += 4;
    }
    // Doubling keeps the lowest bit for the sensor array, so it only decides between equal points;
    // the maximum is 2 * (3 + 4) + 1 = 15.
    key.evidence_score = 2 * points + (has_complete_smc_sensor_array(observation) ? 1 : 0);

    const auto* layout = string_member(pass, "layout_text");
    const std::string_view text = layout ? std::string_view(*layout) : std::string_view();
    key.has_dorer_cpu = text::find_report_literal(text, "dorer(cpu") != std::string_view::npos;
    key.text_length = std::min<std::uint64_t>(text.size(), kRankTextLengthCap);
    return key;
}

}  // namespace vkr::ocr
