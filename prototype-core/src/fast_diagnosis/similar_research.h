#pragma once
// Community cases of the research pack shown beside a report as similar research: a case
// reported for the same commercial model and the same panic text (and the same iOS
// version when both say one). They are unverified source claims matched on the name the
// reporter gave, never a hardware mapping or a rule, and every entry says so.
#include <optional>
#include <string_view>

#include "fast_diagnosis/fast_knowledge.h"
#include "json/value.h"

namespace vkr::fast {

inline constexpr std::size_t kMaxSimilarResearch = 20;

// The two keys a record is compared on: the device's commercial model name without any
// Unicode white space, lower-cased; the report's panic text, lower-cased.
struct SimilarResearchKeys {
    std::string_view name_key;
    std::string_view text_key;
};

// The entry of one research record, or nothing when it is not such a case. `device_info`:
// the report's device facts (its `ios_version` is read).
std::optional<json::Value> similar_research_entry(const ResearchRecord& record, const SimilarResearchKeys& keys,
                                                  const json::Value& device_info, const FastKnowledge& pack);

// The first 20 entries over the pack's records, in pack order; none when the device facts
// carry no text `commercial_model_name`.
json::Value find_similar_research(const FastKnowledge& pack, const json::Value& device_info,
                                  std::string_view dorer_string);

// `text` with every Unicode white-space character removed, then lower-cased.
std::string name_comparison_key(std::string_view text);

}  // namespace vkr::fast
