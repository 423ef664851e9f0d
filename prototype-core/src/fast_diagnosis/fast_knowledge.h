#pragma once
// What the fast flow reads of the loaded research knowledge pack: its identity, its summary,
// its raw fact extractions, its research records in pack order and its sources. The pack
// is loaded once per process and shared read-only; this is the flow's fixed view of it,
// made once when the fast store opens, so every intake and view of the process reasons
// from the same pack.
#include <optional>
#include <string>
#include <vector>

#include "json/value.h"
#include "knowledge/pack_records.h"
#include "knowledge/research_record_kind.h"

namespace vkr::fast {

// One research record of the pack, as the flow reads it.
struct ResearchRecord {
    std::string id;
    knowledge_loader::ResearchRecordKind kind{};
    std::string source_id;
    std::string evidence_level;
    std::optional<std::string> model;
    json::Value original_record;  // as the pack's author wrote it
};

struct ResearchSource {
    std::string id;
    std::string url;
    std::string availability;
};

struct FastKnowledge {
    std::string pack_version;
    std::string manifest_sha256;
    json::Value summary;                  // the research pack summary
    std::vector<json::Value> raw_facts;   // fact-extraction objects, pack order
    std::vector<ResearchRecord> records;  // pack order
    std::vector<ResearchSource> sources;  // pack order
};

// The flow's view of a loaded pack: its summary, its raw facts in their JSON form, and
// copies of what the flow reads of its records and sources.
FastKnowledge fast_knowledge_of(const knowledge::LoadedKnowledgePack& pack);

}  // namespace vkr::fast
