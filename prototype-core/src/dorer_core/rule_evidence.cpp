#include "dorer_core/rule_evidence.h"

#include "dorer_core/match_text.h"
#include "text/regex.h"
#include "text/report_wording.h"
#include "text/unicode.h"

namespace vkr::dorer {
namespace {

Result<std::optional<std::string>> substring_evidence(std::string_view pattern, std::string_view text) {
    const std::string lowered = text::to_lower_full(pattern);
    if (text::trim_white_space(lowered).empty()) return fail("pattern rỗng");
    // Rules are written in our wording; a report writes "panic" where they write "dorer".
    const size_t start = text::find_report_literal(text, lowered);
    if (start == std::string_view::npos) return std::optional<std::string>();
    return std::optional<std::string>(evidence_excerpt(text, start, start + lowered.size()));
}

Result<std::optional<std::string>> regex_evidence(std::string_view pattern, std::string_view text) {
    // Rule patterns come from reviewed data and are compiled ignoring case (with Unicode case
    // folding, like every pattern here; "dorer" also reads "panic"), since the texts they
    // are tested against are lower-cased and a rule may spell a word in capitals. They are
    // compiled on every call: an item is tested against at most two texts, so a cache
    // would not pay for itself. They still come from outside the program, so the whole
    // search is budgeted: a pattern that fails slowly at every start cannot take hours.
    auto regex = text::Regex::compile(
        pattern, {.case_insensitive = true, .report_wording = true, .whole_search_budget = true});
    if (!regex) {
        return fail("regex không hợp lệ ('" + std::string(pattern) + "'): " + regex.error().detail);
    }
    auto found = regex->find(text);
    if (!found) {
        // The text is ours and valid, so this is a pattern that ran into the match limits.
        // Saying "no hit" would hide a runaway pattern; it is a fault of the rule instead.
        return fail("regex không hợp lệ ('" + std::string(pattern) + "'): match limit reached (" +
                    found.error().code + ")");
    }
    if (!*found) return std::optional<std::string>();
    return std::optional<std::string>(evidence_excerpt(text, (*found)->begin(), (*found)->end()));
}

}  // namespace

Result<std::optional<std::string>> match_rule_evidence(std::string_view pattern,
                                                       std::string_view pattern_type,
                                                       std::string_view text) {
    if (pattern_type.empty() || pattern_type == "substring") return substring_evidence(pattern, text);
    if (pattern_type == "regex") return regex_evidence(pattern, text);
    return fail("pattern_type không hợp lệ: " + std::string(pattern_type));
}

}  // namespace vkr::dorer
