#include "diagnostic/session_ids.h"

#include <string_view>
#include <utility>

namespace vkr::diagnostic {

std::vector<std::string> collect_definition_ids(std::span<const Definition> definitions) {
    std::vector<std::string> ids;
    ids.reserve(definitions.size());
    for (const Definition& definition : definitions) ids.push_back(definition.id);
    return ids;
}

std::vector<std::string> collect_seed_ids(std::span<const HypothesisSeed> seeds) {
    std::vector<std::string> ids;
    ids.reserve(seeds.size());
    for (const HypothesisSeed& seed : seeds) ids.push_back(seed.id);
    return ids;
}

std::vector<std::string> clone_id_list(std::span<const std::string> ids) { return {ids.begin(), ids.end()}; }

std::set<std::string> collect_start_id_set_a(std::span<const Definition> definitions) {
    std::vector<std::string> ids = collect_definition_ids(definitions);
    return {std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end())};
}

std::set<std::string> collect_start_id_set_b(std::span<const HypothesisSeed> seeds) {
    std::vector<std::string> ids = collect_seed_ids(seeds);
    return {std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end())};
}

std::set<std::string> collect_hypothesis_id_set(std::span<const std::string> ids) { return {ids.begin(), ids.end()}; }

bool has_repeated_id(std::span<const std::string> ids) {
    std::set<std::string_view> seen;
    for (const std::string& id : ids) {
        if (!seen.insert(id).second) return true;
    }
    return false;
}

std::vector<Hypothesis> collect_seed_hypotheses(std::vector<HypothesisSeed> seeds) {
    std::vector<Hypothesis> hypotheses;
    hypotheses.reserve(seeds.size());
    for (HypothesisSeed& seed : seeds) {
        hypotheses.push_back(Hypothesis{.id = std::move(seed.id),
                                        .provenance = std::move(seed.provenance),
                                        .status = HypothesisStatus::Active,
                                        .evidence_log = {},
                                        .change_history = {}});
    }
    return hypotheses;
}

}  // namespace vkr::diagnostic
