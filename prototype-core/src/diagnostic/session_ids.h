#pragma once
// The id lists the engine builds its id sets from when it checks a start request or a
// submission, and the hypotheses a new session starts with. The lists keep every id,
// repeats included, in list order; the sets sort them by bytes and keep one of each. What
// a repeat means is the engine's rule, not these steps'.
#include <set>
#include <span>
#include <string>
#include <vector>

#include "diagnostic/hypothesis_records.h"
#include "diagnostic/test_records.h"

namespace vkr::diagnostic {

std::vector<std::string> collect_definition_ids(std::span<const Definition> definitions);
std::vector<std::string> collect_seed_ids(std::span<const HypothesisSeed> seeds);
std::vector<std::string> clone_id_list(std::span<const std::string> ids);

// Sorted in byte order, each id once.
std::set<std::string> collect_start_id_set_a(std::span<const Definition> definitions);
std::set<std::string> collect_start_id_set_b(std::span<const HypothesisSeed> seeds);
std::set<std::string> collect_hypothesis_id_set(std::span<const std::string> ids);

// Whether some id stands in the list more than once (compared byte for byte).
bool has_repeated_id(std::span<const std::string> ids);

// One `ACTIVE` hypothesis per seed, in seed order, with empty logs; the seeds are not
// checked here.
std::vector<Hypothesis> collect_seed_hypotheses(std::vector<HypothesisSeed> seeds);

}  // namespace vkr::diagnostic
