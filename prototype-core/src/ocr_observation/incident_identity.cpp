#include "ocr_observation/incident_identity.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/value_ops.h"
#include "ocr_observation/observation_cache.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/regex_cache.h"
#include "ocr_observation/text_observation.h"
#include "text/utf8.h"

namespace vkr::ocr {
namespace {

struct OriginText {
    std::string origin;
    std::string_view text;
};

std::string_view layout_of(const json::Value& value) {
    const std::string* layout = string_member(value, "layout_text");
    return layout ? std::string_view(*layout) : std::string_view();
}

std::vector<OriginText> texts_of(const json::Value& image) {
    std::vector<OriginText> texts{{"SELECTED", layout_of(image)}};
    const json::Value* passes = image.get("passes");
    if (passes && passes->is_array()) {
        for (std::size_t i = 0; i < passes->as_array().size(); ++i) {
            texts.push_back({"PASS_" + std::to_string(i), layout_of(passes->as_array()[i])});
        }
    }
    return texts;
}

// `observation_of(text)`: the literal observation of a text, read only for its models.
template <typename ObservationOf>
Result<json::Value> incident_identity(const json::Value& images, ObservationOf&& observation_of) {
    const SharedRegex pattern = VKR_TRY(cached_regex(kIncidentPattern));
    json::Array entries;
    std::set<std::string> incident_ids;
    std::set<std::string> models;
    bool one_identifier_each = true;

    const json::Array no_images;
    const json::Array& list = images.is_array() ? images.as_array() : no_images;
    for (std::size_t image_index = 0; image_index < list.size(); ++image_index) {
        std::set<std::string> candidates;
        json::Array evidence;
        for (const OriginText& origin_text : texts_of(list[image_index])) {
            const text::Subject subject = VKR_TRY(text::Subject::from(origin_text.text));
            text::MatchIterator matches = pattern->matches(subject);
            while (std::optional<text::Match> match = VKR_TRY(matches.next())) {
                const text::ByteSpan span = *match->group_span(1);
                candidates.insert(text::ascii_upper(match->group(1)));
                evidence.emplace_back(json::Object{{"confidence", "OCR_UNVERIFIED"},
                                                   {"end_byte", span.end},
                                                   {"origin", origin_text.origin},
                                                   {"raw", match->group(1)},
                                                   {"start_byte", span.begin}});
            }
            const json::Value* observation = VKR_TRY(observation_of(origin_text.text));
            const json::Value* read = member_path(*observation, {"device_info", "observed_values", "model_identifiers"});
            if (read && read->is_array()) {
                for (const json::Value& model : read->as_array()) {
                    if (model.is_string()) models.insert(model.as_string());
                }
            }
        }
        if (candidates.size() != 1) one_identifier_each = false;
        incident_ids.insert(candidates.begin(), candidates.end());
        entries.emplace_back(json::Object{{"evidence", json::Value(std::move(evidence))},
                                          {"image_index", image_index},
                                          {"incident_candidates", json::json_array_from_string_set(candidates)}});
    }

    const bool merge_allowed = list.size() >= 2 && one_identifier_each && incident_ids.size() == 1 && models.size() <= 1;
    return json::Value(json::Object{
        {"evidence_level", "OCR_OBSERVATION"},
        {"identity_verified", false},
        {"images", json::Value(std::move(entries))},
        {"incident_ids", json::json_array_from_string_set(incident_ids)},
        {"merge_allowed", merge_allowed},
        {"models", json::json_array_from_string_set(models)},
        {"reason", merge_allowed ? "SAME_LITERAL_INCIDENT_NO_MODEL_CONFLICT" : "INCIDENT_MISSING_OR_CONFLICTING_VIEW_SEPARATELY"},
    });
}

}  // namespace

Result<json::Value> ocr_incident_identity(const json::Value& images, const recognition_db::PackSource& packs) {
    // Screenshots often carry the same text in several passes: each is observed once.
    ObservationCache cache(packs);
    return incident_identity(images, [&cache](std::string_view text) { return cache.observed(text); });
}

Result<json::Value> ocr_incident_identity_of_text(std::string_view text, const json::Value& observation) {
    const json::Value images = json::Array{json::Object{{"layout_text", json::Value(text)}}};
    return incident_identity(images, [&observation](std::string_view) -> Result<const json::Value*> {
        return &observation;
    });
}

}  // namespace vkr::ocr
