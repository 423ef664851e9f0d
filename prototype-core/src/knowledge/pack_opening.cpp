/*
 * Turns a pack folder into a loaded pack, and a loaded pack into a JSON summary. Opening runs in a
 * fixed order: the manifest text is read once, parsed, then handed with its digest to the loader,
 * and a failure at any step ends the opening. The summary only reads the loaded pack, so it can be
 * built repeatedly from a shared one.
 */
#include "knowledge/pack_opening.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "knowledge/pack_file.h"
#include "knowledge/pack_loader.h"
#include "text/sha256.h"

namespace vkr::knowledge {
namespace {

constexpr std::string_view kManifestName = "manifest.json";

// Compares the status text exactly, so an unknown or differently spelled status counts as zero
// instead of failing.
std::uint64_t count_status(const LoadedKnowledgePack& pack, std::string_view status) {
    return static_cast<std::uint64_t>(std::count_if(pack.record_outcomes.begin(), pack.record_outcomes.end(),
                                                    [&](const RecordOutcome& o) { return o.status == status; }));
}

}  // namespace

Result<LoadedKnowledgePack> open_knowledge_pack(const std::filesystem::path& folder) {
    const std::string manifest = VKR_TRY(read_pack_file(folder, kManifestName));
    // The reader's own message is not passed on: a manifest either reads or it does not.
    auto pack = json::from_json_text<knowledge_loader::Pack>(manifest);
    if (!pack) return fail("KNOWLEDGE_SCHEMA_INVALID", pack.error().code);
    // The digest covers the text as read, not the parsed pack, so even blanks around the JSON
    // change it.
    return load_knowledge_pack(folder, std::move(*pack), text::sha256_hex(manifest));
}

json::Value research_pack_summary(const LoadedKnowledgePack& pack) {
    std::set<std::string> models;
    // The set drops repeated models and sorts the rest, which keeps the list independent of record
    // order.
    for (const RawFactExtraction& fact : pack.raw_fact_extractions) models.insert(fact.model);
    json::Array models_observed(models.begin(), models.end());
    // The zeros and the false below are constants, not counts taken from the pack.
    json::Object summary{
        {"pack_version", json::Value(pack.pack_version)},
        {"manifest_sha256", json::Value(pack.manifest_sha256)},
        {"input_records", json::Value(static_cast<std::uint64_t>(pack.record_outcomes.size()))},
        {"loaded_raw_fact_extractions", json::Value(static_cast<std::uint64_t>(pack.raw_fact_extractions.size()))},
        {"models_observed", json::Value(std::move(models_observed))},
        {"research_only", json::Value(count_status(pack, "RESEARCH_ONLY"))},
        {"quarantined", json::Value(count_status(pack, "QUARANTINED"))},
        {"duplicate", json::Value(count_status(pack, "DUPLICATE"))},
        {"source_relations", json::Value(static_cast<std::uint64_t>(pack.relations.size()))},
        {"official_matcher_signatures", json::Value(0u)},
        {"official_rules", json::Value(0u)},
        {"hardware_mappings", json::Value(0u)},
        {"verified_repair_outcomes", json::Value(0u)},
        {"hardware_guidance_enabled", json::Value(false)},
        {"distribution", json::Value("DEVELOPMENT_REFERENCE_ONLY_RIGHTS_NOT_CLEARED")},
    };
    return json::Value(std::move(summary));
}

}  // namespace vkr::knowledge
