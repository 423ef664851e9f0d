/*
 * Folds matches into one group in two passes: the first picks the best match and totals the
 * excerpts, the second copies them into storage reserved once. The overload taking values builds a
 * list of pointers and hands it to the one taking pointers, so the choice is made in one place.
 */
#include "dorer_core/rule_match.h"

#include <algorithm>

#include "base/ordering.h"

namespace vkr::dorer {

int confidence_rank(std::string_view label) {
    if (label == "cao") return 2;
    if (label == "trung_binh") return 1;
    return 0;
}

Result<RuleMatchGroup> group_rule_matches(std::string_view key,
                                          std::span<const DorerRuleMatch* const> matches) {
    // This must come before front(), which is undefined on an empty span.
    if (matches.empty()) return fail("group always has at least one match");
    const DorerRuleMatch* best = matches.front();
    size_t excerpt_count = 0;
    for (const DorerRuleMatch* match : matches) {
        excerpt_count += match->evidence.size();
        const int rank = confidence_rank(match->confidence);
        const int best_rank = confidence_rank(best->confidence);
        // Rank outweighs score: "cao" at 0.6 replaces "trung_binh" at 0.9, and the group then
        // shows 0.6.
        if (rank > best_rank || (rank == best_rank && match->score > best->score)) best = match;
    }
    RuleMatchGroup group;
    group.fault_domain = std::string(key);
    group.confidence = best->confidence;
    group.score = best->score;
    group.match_count = matches.size();
    group.evidence.reserve(excerpt_count);
    for (const DorerRuleMatch* match : matches) {
        group.evidence.insert(group.evidence.end(), match->evidence.begin(), match->evidence.end());
    }
    // std::unique drops only adjacent repeats, hence the sort first.
    sort_strings(group.evidence);
    group.evidence.erase(std::unique(group.evidence.begin(), group.evidence.end()), group.evidence.end());
    return group;
}

Result<RuleMatchGroup> group_rule_matches(std::string_view key, std::span<const DorerRuleMatch> matches) {
    // The pointers refer to the caller's elements and are used only during this call; the group
    // holds copies.
    std::vector<const DorerRuleMatch*> pointers;
    pointers.reserve(matches.size());
    for (const DorerRuleMatch& match : matches) pointers.push_back(&match);
    return group_rule_matches(key, std::span<const DorerRuleMatch* const>(pointers));
}

}  // namespace vkr::dorer
