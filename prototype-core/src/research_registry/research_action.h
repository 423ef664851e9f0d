#pragma once
// The one entry of the research registry: "research_search", "research_import_known" and
// "research_review" on the registry database, opened by the caller for one command while
// it holds the data gate.
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "knowledge/pack_records.h"
#include "store/connection.h"

namespace vkr::research {

// The shipped knowledge pack, loaded and checked; asked for only by an import.
using KnownPack = std::function<Result<std::shared_ptr<const knowledge::LoadedKnowledgePack>>()>;

// At most this many entries of each list of a search reply; a cut list says so with
// "<list>_limit_reached": true beside it.
inline constexpr std::size_t kMaxListed = 200;
inline constexpr std::size_t kMaxQueryChars = 256;
inline constexpr std::size_t kMaxReviewerChars = 256;
inline constexpr std::size_t kMaxReasonChars = 4000;

// Codes: "RESEARCH_REQUIRED_FIELD", "INPUT_LIMIT", "RESEARCH_INVALID_STATUS", "NOT_FOUND",
// "RESEARCH_DUPLICATE_KEY", "RESEARCH_DATABASE_ERROR", "UNKNOWN_RESEARCH_ACTION", or the
// code of loading the pack.
Result<json::Value> research_action(store::Connection& registry, std::string_view action, const json::Value& data,
                                    const KnownPack& known_pack);

}  // namespace vkr::research
