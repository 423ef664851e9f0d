#pragma once
// Signature rows tested against one parsed report: the matches with their confidence
// labels, warnings for rows that cannot be evaluated, and the three summaries the log
// analysis draws from the matches (diagnosis status, localisation, recommended parts).
// Pure functions: nothing is read or kept between calls.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dorer_core/dorer_log.h"
#include "dorer_core/rule.h"
#include "dorer_core/rule_match.h"

namespace vkr::dorer {

// The texts of one report that rows are tested against, lower-cased once per call.
struct MatchingContext {
    std::string panic_text;
    std::string_view headline;  // a prefix of panic_text
    std::string kext_text;      // entries joined with " \x01 "
    std::optional<std::string> device;
    std::string_view panic_line;  // a line of panic_text, untrimmed

    explicit MatchingContext(const ParsedDorerLog& log);
    MatchingContext(const MatchingContext&) = delete;  // the views point into this object
    MatchingContext& operator=(const MatchingContext&) = delete;
};

// (text name, text) pairs an evidence field selects, or "field/match_field không hợp lệ: F".
using NamedText = std::pair<std::string_view, std::string_view>;
Result<std::vector<NamedText>> rule_field_texts(std::string_view field, const MatchingContext& context);

std::string_view score_confidence_label(double score);
std::string_view status_confidence_cap(std::string_view status);
std::string_view min_confidence(std::string_view a, std::string_view b);

struct RuleMatchResult {
    std::vector<RuleMatch> matches;
    std::vector<std::string> warnings;
};

RuleMatchResult match_dorer_rules(const ParsedDorerLog& log, std::span<const SignatureRow> rows);

// The selections the summaries start from; each keeps list order and never copies a match.
std::vector<const RuleMatch*> collect_reviewed_rule_matches(std::span<const RuleMatch> matches);
std::vector<const RuleMatch*> collect_low_confidence_matches(std::span<const RuleMatch> matches);
std::vector<const RuleMatch*> collect_confident_matches(std::span<const RuleMatch> matches);
std::vector<std::string> collect_group_evidence_texts(std::span<const RuleMatch* const> members);
std::vector<std::string> collect_lowercase_strings(std::span<const std::string> texts);

// Matches gathered by fault domain, then ordered by label rank and score (highest first),
// domains in byte order among ties.
std::vector<RuleMatchGroup> group_matches_by_domain(std::span<const RuleMatch* const> matches);

// "insufficient_evidence", "diagnosed" or "ambiguous".
std::string diagnosis_status_from_groups(std::span<const RuleMatch> matches);

struct RuleLocalization {
    std::string status;      // "localized", "ambiguous" or "unknown"
    std::string confidence;  // a label or "unknown"
    std::optional<std::string> component;
    std::vector<RuleMatchGroup> groups;  // only when ambiguous
};
RuleLocalization localize_from_groups(std::span<const RuleMatch> matches);

std::vector<std::string> recommended_parts_from_matches(std::span<const RuleMatch> matches,
                                                        const RuleLocalization& localization);

}  // namespace vkr::dorer
