/*
 * Decides whether several screenshots may be treated as views of one incident, and reports the
 * readings behind that decision. Both public functions reduce their input to a list of texts per
 * image and pass it to the incident_identity template, together with a way to get the observation
 * of a text. The template gathers incident identifiers per image and across images, adds the
 * observed models, and allows a merge only when they agree. The texts are views, so the JSON or
 * string they come from must outlive the call.
 */
#include "ocr_observation/incident_identity.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ocr_observation/observation_cache.h"
#include "ocr_observation/observation_json.h"
#include "ocr_observation/regex_cache.h"
#include "ocr_observation/text_observation.h"
#include "record_lists/capped_list.h"
#include "text/utf8.h"

namespace vkr::ocr {
namespace {

struct OriginText {
    std::string origin;
    std::string_view text;
};

std::string_view layout_of(const json::Value& value) {
    // A null result becomes an empty text, so callers need no separate case for it.
    const auto* layout = string_member(value, "layout_text");
    return layout ? std::string_view(*layout) : std::string_view();
}

std::vector<OriginText> texts_of(const json::Value& image) {
    std::vector<OriginText> texts{{"SELECTED", layout_of(image)}};
    const json::Value* passes = image.get("passes");
    if (passes && passes->is_array()) {
        for (std::size_t i = 0; i < passes->as_array().size(); ++i) {
            // A pass without text still gets an entry, which keeps the number in PASS_i equal to
            // its index in `passes`.
            texts.push_back({"PASS_" + std::to_string(i), layout_of(passes->as_array()[i])});
        }
    }
    return texts;
}

// The first kMaxListedIncidentValues members, with the flag beside them when there were more.
void insert_listed(json::Object& object, std::string_view key, const std::set<std::string>& values) {
    records::insert_capped_texts(object, key, values, kMaxListedIncidentValues);
}

// `images`: the texts of each screenshot, read where they stand. `observation_of(text)`: the
// literal observation of a text, read only for its models.
template <typename ObservationOf>
Result<json::Value> incident_identity(const std::vector<std::vector<OriginText>>& images, ObservationOf&& observation_of) {
    const SharedRegex pattern = VKR_TRY(cached_regex(kIncidentPattern));
    json::Array entries;
    std::set<std::string> incident_ids;
    std::set<std::string> models;
    bool one_identifier_each = true;

    for (std::size_t image_index = 0; image_index < images.size(); ++image_index) {
        std::set<std::string> candidates;
        records::CappedArray evidence(kMaxIncidentEvidence);
        for (const OriginText& origin_text : images[image_index]) {
            const text::Subject subject = VKR_TRY(text::Subject::from(origin_text.text));
            text::MatchIterator matches = pattern->matches(subject);
            while (std::optional<text::Match> match = VKR_TRY(matches.next())) {
                // The dereference relies on group 1 taking part in every match of the pattern.
                const text::ByteSpan span = *match->group_span(1);
                // Upper case makes readings that differ only in ASCII letter case one candidate.
                // This runs before the evidence cap is asked, so a match left out of the list
                // still counts in the decision.
                candidates.insert(text::ascii_upper(match->group(1)));
                if (!evidence.admits()) continue;
                evidence.push_back(json::Object{{"confidence", "OCR_UNVERIFIED"},
                                                   {"end_byte", span.end},
                                                   {"origin", origin_text.origin},
                                                   {"raw", match->group(1)},
                                                   {"start_byte", span.begin}});
            }
            const json::Value* observation = VKR_TRY(observation_of(origin_text.text));
            const json::Value* read = member_path(*observation, {"device_info", "observed_values", "model_identifiers"});
            if (read && read->is_array()) {
                for (const json::Value& model : read->as_array()) {
                    // Models from all images share one set, so two different models block the
                    // merge even when both come from the same screenshot.
                    if (model.is_string()) models.insert(model.as_string());
                }
            }
        }
        // No identifier is as bad as two. If one image gives X and another gives none,
        // incident_ids still holds one member, and only this flag stops the merge.
        if (candidates.size() != 1) one_identifier_each = false;
        incident_ids.insert(candidates.begin(), candidates.end());
        json::Object entry;
        records::insert_capped(entry, "evidence", std::move(evidence));
        entry.insert("image_index", image_index);
        insert_listed(entry, "incident_candidates", candidates);
        entries.emplace_back(std::move(entry));
    }

    // Uses the full sets, not the capped lists in the output. Having no model at all is accepted,
    // since only two different ones conflict.
    const bool merge_allowed = images.size() >= 2 && one_identifier_each && incident_ids.size() == 1 && models.size() <= 1;
    json::Object identity;
    identity.insert("evidence_level", "OCR_OBSERVATION");
    // Stays false even when a merge is allowed: matching readings are still only readings.
    identity.insert("identity_verified", false);
    identity.insert("images", json::Value(std::move(entries)));
    insert_listed(identity, "incident_ids", incident_ids);
    identity.insert("merge_allowed", merge_allowed);
    insert_listed(identity, "models", models);
    identity.insert("reason",
                    merge_allowed ? "SAME_LITERAL_INCIDENT_NO_MODEL_CONFLICT" : "INCIDENT_MISSING_OR_CONFLICTING_VIEW_SEPARATELY");
    return json::Value(std::move(identity));
}

}  // namespace

Result<json::Value> ocr_incident_identity(const json::Value& images, const recognition_db::PackSource& packs) {
    std::vector<std::vector<OriginText>> texts;
    // Input that is not an array leaves `texts` empty, which gives an empty `images` list and no
    // merge.
    if (const json::Array* list = images.if_array()) {
        for (const json::Value& image : *list) texts.push_back(texts_of(image));
    }
    // Screenshots often carry the same text in several passes: each is observed once.
    ObservationCache cache(packs);
    return incident_identity(texts, [&cache](std::string_view text) { return cache.observed(text); });
}

Result<json::Value> ocr_incident_identity_of_text(std::string_view text, const json::Value& observation) {
    // The pasted text is read where it stands, as the selected text of one screenshot.
    const std::vector<std::vector<OriginText>> texts{{{"SELECTED", text}}};
    return incident_identity(texts, [&observation](std::string_view) -> Result<const json::Value*> {
        // There is only one text, so the argument is ignored; the caller must pass the observation
        // made from that same text. With one image, merge_allowed is always false here.
        return &observation;
    });
}

}  // namespace vkr::ocr
