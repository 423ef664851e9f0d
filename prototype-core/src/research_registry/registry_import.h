#pragma once
// The known research batch: the records of the shipped knowledge pack taken into the
// registry as unverified case candidates, with the pack's sources and relations. A record
// keeps its research status; nothing here makes it verified or fit for guided use.
#include "base/error.h"
#include "json/value.h"
#include "knowledge/pack_records.h"
#include "store/connection.h"

namespace vkr::research {

// The registry's source record of a pack source: {`id`, `title`, `access_status`,
// `accessed_on`, `url`, `rights_note`, `notes`, `availability`, `pack_version`}.
json::Value source_record(const knowledge_loader::Source& source, std::string_view pack_version);

// The registry's candidate record of the pack's record at `index` (records and their
// outcomes share the index): its reported facts, the fields a search reads (`model`,
// `model_reported`, `dorer_signature`, `fault_domain`, `part`, `net`, `measurement`,
// `outcome`, `summary`), `verification_status` "UNVERIFIED" and `guided_eligible` false.
json::Value candidate_record(const knowledge::LoadedKnowledgePack& pack, std::size_t index);

// Adds every source, record and relation of the pack that the registry does not hold yet,
// in one transaction: importing the same pack again adds nothing. A row already held under
// the same id with other content is "RESEARCH_DUPLICATE_KEY" and nothing is written.
// Reply: {`imported_sources`, `imported_candidates`, `imported_relations`,
// `already_present`, `pack_version`}.
Result<json::Value> import_known_research(store::Connection& registry, const knowledge::LoadedKnowledgePack& pack);

}  // namespace vkr::research
