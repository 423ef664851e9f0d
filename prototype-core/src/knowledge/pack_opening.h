#pragma once
// How a research knowledge pack reaches the rest of the program: opened afresh from its
// folder (no cache between openings, so a changed file is seen at the next one), and
// condensed into the summary the fast diagnosis reports beside its raw facts.
#include <filesystem>

#include "base/error.h"
#include "json/value.h"
#include "knowledge/pack_records.h"

namespace vkr::knowledge {

// Reads "manifest.json" of `folder` safely, reads it as one manifest with nothing after it
// but JSON blanks, takes the digest of its bytes as read and loads the pack. Codes: those of
// read_pack_file ("SOURCE_UNAVAILABLE", "ARTIFACT_LIMIT", "UNSAFE_ARTIFACT_PATH"),
// "KNOWLEDGE_SCHEMA_INVALID" for any manifest that does not read, and those of
// load_knowledge_pack.
Result<LoadedKnowledgePack> open_knowledge_pack(const std::filesystem::path& folder);

// Counts by status, the models of the raw facts, and the fixed statement that a research
// pack supplies no rules, mappings, verified outcomes or hardware guidance.
json::Value research_pack_summary(const LoadedKnowledgePack& pack);

}  // namespace vkr::knowledge
