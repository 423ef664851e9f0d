#pragma once
// A reviewed rule (or an old keyword row) that matched one report, and the group that
// gathers the matches sharing a fault domain. The matcher builds the matches; this header
// only holds what grouping needs to read from them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vkr::dorer {

struct DorerRuleMatch {
    std::string signature_id;
    std::string name;
    std::string explanation;
    std::string confidence;  // "cao", "trung_binh", "thap" or another label
    std::vector<std::string> evidence;  // one excerpt per evidence hit
    std::vector<std::string> details;
    std::vector<std::string> parts;
    std::string fault_domain;  // the group key; old keyword hints carry "unknown"
    std::string status;
    std::optional<std::string> note;
    double score = 0.0;
};
using RuleMatch = DorerRuleMatch;

struct RuleMatchGroup {
    std::string fault_domain;
    std::string confidence;            // the best member's label
    std::vector<std::string> evidence; // members' excerpts, byte order, each once
    double score = 0.0;                // the best member's score
    std::uint64_t match_count = 0;     // never 0
};

// "cao" 2, "trung_binh" 1, every other label 0.
int confidence_rank(std::string_view label);

// Folds the matches of one group key, in the order the matcher produced them, into their
// group. The best member has the highest label rank, then the strictly higher score; among
// equals the earliest wins. An empty list is a caller fault and comes back as an error.
Result<RuleMatchGroup> group_rule_matches(std::string_view key,
                                          std::span<const DorerRuleMatch* const> matches);
Result<RuleMatchGroup> group_rule_matches(std::string_view key,
                                          std::span<const DorerRuleMatch> matches);

}  // namespace vkr::dorer
