/*
 * Copies what the fast flow needs out of a loaded knowledge pack into plain structs. Raw facts and
 * original records are converted to the flow's own JSON values on the way, while ids and other
 * text are taken over field by field.
 */
#include "fast_diagnosis/fast_knowledge.h"

#include "json/record.h"
#include "json/value_ops.h"
#include "knowledge/pack_opening.h"

namespace vkr::fast {

FastKnowledge fast_knowledge_of(const knowledge::LoadedKnowledgePack& pack) {
    FastKnowledge view;
    view.pack_version = pack.pack_version;
    view.manifest_sha256 = pack.manifest_sha256;
    view.summary = knowledge::research_pack_summary(pack);
    // The three loops below filter nothing and keep the pack's order, so a list's size and
    // positions match the pack's.
    view.raw_facts.reserve(pack.raw_fact_extractions.size());
    for (const knowledge::RawFactExtraction& fact : pack.raw_fact_extractions) {
        view.raw_facts.push_back(json::to_json_value(fact));
    }
    view.records.reserve(pack.records.size());
    for (const knowledge_loader::Record& record : pack.records) {
        view.records.push_back({.id = record.id,
                                .kind = record.kind,
                                .source_id = record.source_id,
                                .evidence_level = record.evidence_level,
                                .model = record.model,
                                .original_record = json::json_value_to_value(record.original_record)});
    }
    view.sources.reserve(pack.sources.size());
    for (const knowledge_loader::Source& source : pack.sources) {
        view.sources.push_back({.id = source.id, .url = source.url, .availability = source.availability});
    }
    return view;
}

}  // namespace vkr::fast
