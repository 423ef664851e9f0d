/*
 * Picks the research records that report the same commercial model and panic text as a device
 * report and turns each into a JSON entry marked as an unverified claim. The list function
 * computes the two comparison keys once, then passes every record through the single-record check
 * until the limit is reached. That check returns nothing at the first condition that fails, so an
 * entry is only built for a record that passed them all.
 */
#include "fast_diagnosis/similar_research.h"

#include <string>

#include "json/value_ops.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace vkr::fast {
namespace {

// Counted in UTF-8 bytes, not characters. A shorter signature such as "the" would occur in many
// unrelated panic texts.
constexpr std::size_t kMinSignatureBytes = 4;

// A member of another JSON kind counts as absent.
const json::String* text_member(const json::Value& object, std::string_view key) {
    const json::Value* member = object.get(key);
    return member ? member->if_string() : nullptr;
}

// An absent member becomes null, so every entry has the same keys.
json::Value copy_or_null(const json::Value* member) {
    return member ? json::json_value_to_value(*member) : json::Value();
}

// The pointer refers into `pack.sources` and holds only while that list is unchanged.
const ResearchSource* source_named(const FastKnowledge& pack, std::string_view id) {
    for (const ResearchSource& source : pack.sources) {
        if (source.id == id) return &source;
    }
    return nullptr;
}

}  // namespace

std::string name_comparison_key(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const auto& [offset, value, length] : text::Utf8Scalars(text)) {
        if (!text::is_white_space(value)) kept.append(text.substr(offset, length));
    }
    return text::to_lower_full(kept);
}

std::optional<json::Value> similar_research_entry(const ResearchRecord& record, const SimilarResearchKeys& keys,
                                                  const json::Value& device_info, const FastKnowledge& pack) {
    const json::Value& original = record.original_record;
    const auto* kind = text_member(original, "record_kind");
    if (!kind || *kind != "CASE") return std::nullopt;

    const auto* reported_model = text_member(original, "model_reported");
    if (!reported_model || name_comparison_key(*reported_model) != keys.name_key) return std::nullopt;

    // White space is removed from the model name only: a signature must occur as written.
    const auto* signature = text_member(original, "dorer_signature");
    if (!signature || signature->size() < kMinSignatureBytes) return std::nullopt;
    // Only the signature is lower-cased here; `text_key` must already be, or matches are missed.
    if (keys.text_key.find(text::to_lower_full(*signature)) == std::string_view::npos) return std::nullopt;

    const auto* case_ios = text_member(original, "ios_version");
    const auto* device_ios = text_member(device_info, "ios_version");
    // The versions are compared as plain text, so "16.1" and "16.1.1" differ. A version missing or
    // not a text on either side excludes nothing.
    if (case_ios && device_ios && *case_ios != *device_ios) return std::nullopt;

    const ResearchSource* source = source_named(pack, record.source_id);
    // An entry cites its source's address and availability, so a record whose source is not in the
    // pack is left out.
    if (!source) return std::nullopt;

    return json::Value(json::Object{
        {"hardware_applicability_confirmed", false},
        {"level", "SOURCE_CLAIM"},
        {"missing_evidence", copy_or_null(original.get("missing_evidence"))},
        {"official_rule", false},
        {"record_id", record.id},
        {"reported_model", *reported_model},
        {"reported_outcome", copy_or_null(original.get("reported_outcome"))},
        {"scope", "REPORTED_COMMERCIAL_NAME_ONLY"},
        {"signature", *signature},
        {"source_availability", source->availability},
        {"source_id", record.source_id},
        {"source_url", source->url},
        {"verification", "UNVERIFIED"},
    });
}

json::Value find_similar_research(const FastKnowledge& pack, const json::Value& device_info,
                                  std::string_view dorer_string) {
    json::Array entries;
    const auto* commercial_name = text_member(device_info, "commercial_model_name");
    if (!commercial_name) return entries;
    const std::string name_key = name_comparison_key(*commercial_name);
    const std::string text_key = text::to_lower_full(dorer_string);
    // The keys are views into the two strings above, which must outlive the loop.
    const SimilarResearchKeys keys{name_key, text_key};
    for (const ResearchRecord& record : pack.records) {
        // Counts entries, not records: records that do not qualify use up none of the limit.
        if (entries.size() == kMaxSimilarResearch) break;
        if (std::optional<json::Value> entry = similar_research_entry(record, keys, device_info, pack)) {
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

}  // namespace vkr::fast
