/*
 * Tests signature rows against the lower-cased texts of one report and turns the hits into
 * labelled matches, then sums those up. match_dorer_rules builds one MatchingContext, sends each
 * active row to the rule or the keyword evaluator, and turns a failed Result into a warning for
 * that row alone. Keyword hints are dropped only after every row has been tried, and the rest is
 * sorted best first. The summaries work on such a finished list: they select matches, group them
 * by fault domain and compare the two leading groups. The localisation result is then an input to
 * the choice of parts.
 */
#include "dorer_core/rule_matcher.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/ordering.h"
#include "dorer_core/match_text.h"
#include "dorer_core/rule_evidence.h"
#include "text/take_chars.h"
#include "text/unicode.h"

namespace vkr::dorer {
namespace {

// The control character keeps a plain substring from matching across the end of one kext entry and
// the start of the next.
constexpr std::string_view kKextSeparator = " \x01 ";
constexpr std::size_t kHintLineChars = 240;
// Two leading groups of the same label closer than this are too close to call.
constexpr double kAmbiguousScoreMargin = 0.15;

// Returns a view into text, so the text must outlive it. The line comes back untrimmed, and the
// result is empty when all lines are blank. A '\r' is dropped only in front of a '\n', so a last
// line without a newline keeps its own.
std::string_view first_non_blank_line(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        if (!text::trim_white_space(line).empty()) return line;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return {};
}

// Labels are compared exactly: "Cao" or "cao " does not count as confident.
bool is_confident(const RuleMatch& match) {
    return match.confidence == "cao" || match.confidence == "trung_binh";
}

std::string row_warning(std::string_view id, std::string_view message) {
    return "Chữ ký " + std::string(id) + " bị bỏ qua: " + std::string(message);
}

// What one row came to: a match (a hint for keyword rows), nothing, or a failure message.
struct RowOutcome {
    // Empty when the row simply does not apply, which is not a failure and gives no warning.
    std::optional<RuleMatch> match;
    bool direct_hit = false;  // a rule whose required evidence hits the panic line itself
    bool hint = false;
};

// Copies what the row itself states. The evaluators must still fill in explanation, confidence,
// evidence and fault_domain, which depend on how the row was hit.
RuleMatch match_from_row(const SignatureRow& row) {
    RuleMatch match;
    match.signature_id = row.id;
    match.name = row.id;
    match.details = row.details;
    match.parts = row.parts;
    match.status = row.status;
    match.note = row.note;
    match.score = row.score;
    return match;
}

// Fields whose text can contain the panic line. "kext" is left out, so that a kext pattern is
// never tried on the panic line when direct hits are determined.
bool is_panic_text_field(std::string_view field) {
    return field == "dorer_string" || field == "dorer_preamble" || field == "any";
}

// Checks run in the order device, excluded, required, optional, and the first one that rules the
// row out ends the evaluation. A broken pattern after that point is therefore not reported.
// row.rule_json is dereferenced unchecked, so the row must have one.
Result<RowOutcome> evaluate_rule_row(const SignatureRow& row, const MatchingContext& context) {
    const DorerRule rule = VKR_TRY(read_dorer_rule(*row.rule_json));
    RowOutcome none;
    // An empty device list means the rule applies to every device. With a list, a report that
    // names no device cannot match. context.device is already lower-cased, so only the listed name
    // is converted here.
    if (!rule.applicable_devices.empty()) {
        if (!context.device) return none;
        const bool listed = std::ranges::any_of(rule.applicable_devices, [&](const std::string& device) {
            return text::to_lower_full(device) == *context.device;
        });
        if (!listed) return none;
    }
    // A single excluded hit in any selected text rejects the row, before required evidence is
    // looked at.
    for (const DorerRuleEvidence& item : rule.excluded) {
        for (const auto& [name, text] : VKR_TRY(rule_field_texts(item.field, context))) {
            if (VKR_TRY(match_rule_evidence(item.pattern, item.pattern_type, text))) return none;
        }
    }
    std::vector<std::string> evidence;
    bool required_hit_in_panic_text = false;
    // Every required item must hit at least one of its texts. The loop does not stop at the first
    // hit, so an "any" item found in both texts adds two excerpts.
    for (const DorerRuleEvidence& item : rule.required) {
        bool hit = false;
        for (const auto& [name, text] : VKR_TRY(rule_field_texts(item.field, context))) {
            if (auto excerpt = VKR_TRY(match_rule_evidence(item.pattern, item.pattern_type, text))) {
                evidence.push_back(std::move(*excerpt));
                hit = true;
                // rule_field_texts also gives the headline the name "dorer_string", so a
                // "dorer_preamble" hit counts as panic text too.
                if (name == "dorer_string") required_hit_in_panic_text = true;
            }
        }
        if (!hit) return none;
    }
    std::int64_t optional_hits = 0;
    for (const DorerRuleEvidence& item : rule.optional) {
        bool hit = false;
        for (const auto& [name, text] : VKR_TRY(rule_field_texts(item.field, context))) {
            if (auto excerpt = VKR_TRY(match_rule_evidence(item.pattern, item.pattern_type, text))) {
                evidence.push_back(std::move(*excerpt));
                hit = true;
            }
        }
        // Counted once per item, even if both texts of an "any" item hit: one matching item cannot
        // satisfy a minimum of 2.
        if (hit) ++optional_hits;
    }
    if (optional_hits < rule.min_optional_matches) return none;

    std::string_view label = score_confidence_label(row.score);
    // A high score earned only in the kext list is not enough for the top label.
    if (label == "cao" && !required_hit_in_panic_text) label = "trung_binh";
    RowOutcome outcome;
    outcome.match = match_from_row(row);
    outcome.match->explanation = row.summary;
    // The weaker of the two labels wins: score 0.95 gives "cao", but status "reviewed" caps it at
    // "trung_binh".
    outcome.match->confidence = std::string(min_confidence(status_confidence_cap(row.status), label));
    outcome.match->evidence = std::move(evidence);
    outcome.match->fault_domain = rule.fault_domain;
    // Tries the required patterns again on the panic line alone, since the hits above may lie
    // elsewhere in the text. One is enough, and a failed test counts as no hit. hide_hints relies
    // on this flag.
    for (const DorerRuleEvidence& item : rule.required) {
        if (!is_panic_text_field(item.field)) continue;
        auto hit = match_rule_evidence(item.pattern, item.pattern_type, context.panic_line);
        if (hit && *hit) {
            outcome.direct_hit = true;
            break;
        }
    }
    return outcome;
}

// A hit is always labelled "thap" with domain "unknown", whatever the row's score and status. That
// keeps hints out of the confident, reviewed and low-confidence selections, so they cannot sway a
// summary.
Result<RowOutcome> evaluate_keyword_row(const SignatureRow& row, const MatchingContext& context) {
    RowOutcome none;
    if (row.match_field == "kext") {
        // Tested so that a broken row is reported, but a kext hit says nothing about the
        // panic line the hint speaks of.
        VKR_TRY(match_rule_evidence(row.keyword, row.pattern_type, context.kext_text));
        return none;
    }
    if (row.match_field != "any" && row.match_field != "dorer_string") {
        return fail("field/match_field không hợp lệ: " + row.match_field);
    }
    // Both accepted fields are tested on the panic line only, not on the whole text or the kext
    // list.
    if (!VKR_TRY(match_rule_evidence(row.keyword, row.pattern_type, context.panic_line))) return none;
    RowOutcome outcome;
    outcome.hint = true;
    outcome.match = match_from_row(row);
    outcome.match->explanation = "Gợi ý từ khoá cũ (chưa xác minh): dòng panic chính có \"" +
                                 std::string(text::trim_white_space(row.keyword)) +
                                 "\" -- chưa đủ bằng chứng để kết luận nguyên nhân hay linh kiện.";
    outcome.match->confidence = "thap";
    outcome.match->fault_domain = "unknown";
    const std::string_view line = text::trim_white_space(context.panic_line);
    std::string entry = text::take_chars(line, kHintLineChars);
    // The ellipsis is added only when something was cut: a line of 240 characters stays whole, one
    // of 241 loses its last.
    if (entry.size() < line.size()) entry += "…";
    outcome.match->evidence.push_back(std::move(entry));
    return outcome;
}

// Hints repeat what a reviewed rule already said about the same panic line; they are
// dropped then, so that they are not read as more evidence.
void hide_hints(std::vector<std::pair<RuleMatch, std::int64_t>>& matches, const std::vector<std::string>& hint_ids,
                const std::vector<std::string>& direct_hit_ids, std::vector<std::string>& warnings) {
    if (hint_ids.empty() || matches.empty() || direct_hit_ids.empty()) return;
    const auto listed = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::ranges::find(ids, id) != ids.end();
    };
    // The rule must name a known domain, carry a reviewed or verified status and keep a confident
    // label. A direct hit without these leaves the hints in place.
    const bool reviewed_direct_hit = std::ranges::any_of(matches, [&](const auto& entry) {
        const RuleMatch& m = entry.first;
        return listed(direct_hit_ids, m.signature_id) && m.fault_domain != "unknown" &&
               (m.status == "reviewed" || m.status == "verified") && is_confident(m);
    });
    if (!reviewed_direct_hit) return;
    std::vector<std::string> removed;
    // Ids decide, not the kind of row, so a rule that shares its id with a hint is removed as
    // well. The list of removed ids is captured by reference, so copies of the predicate still
    // fill the same one.
    std::erase_if(matches, [&](const auto& entry) {
        if (!listed(hint_ids, entry.first.signature_id)) return false;
        removed.push_back(entry.first.signature_id);
        return true;
    });
    if (removed.empty()) return;
    // Sorted so that the warning does not depend on row order. Duplicate ids stay and are counted.
    sort_strings(removed);
    std::string joined;
    for (const std::string& id : removed) joined += (joined.empty() ? "" : ", ") + id;
    warnings.push_back("Đã ẩn " + std::to_string(removed.size()) + " gợi ý từ khoá cũ chưa xác minh (" + joined +
                       ") vì quy tắc đã duyệt đã khớp trực tiếp dòng panic; các gợi ý này không phải bằng chứng thêm.");
}

bool too_close_to_call(const std::vector<RuleMatchGroup>& groups) {
    return groups.size() >= 2 && groups[0].confidence == groups[1].confidence &&
           std::fabs(groups[0].score - groups[1].score) <= kAmbiguousScoreMargin;
}

}  // namespace

MatchingContext::MatchingContext(const ParsedDorerLog& log) {
    MatchingContext& context = *this;
    context.panic_text = text::to_lower_full(log.dorer_string);
    for (size_t i = 0; i < log.loaded_kexts.size(); ++i) {
        if (i > 0) context.kext_text += kKextSeparator;
        context.kext_text += text::to_lower_full(log.loaded_kexts[i]);
    }
    // The headline and the panic line are views into panic_text, so that string must be complete
    // first and must not change afterwards.
    context.headline = dorer_headline(context.panic_text);
    context.panic_line = first_non_blank_line(context.panic_text);
    if (log.device_identifier) context.device = text::to_lower_full(*log.device_identifier);
}

// The returned texts are views into the context and must not outlive it. Field names are matched
// exactly; an unknown one such as "kexts" is a failure, not an empty list.
Result<std::vector<NamedText>> rule_field_texts(std::string_view field, const MatchingContext& context) {
    const std::string_view panic_text = context.panic_text;
    const std::string_view headline = context.headline;
    if (field == "dorer_string") return std::vector<NamedText>{{"dorer_string", panic_text}};
    if (field == "dorer_preamble") return std::vector<NamedText>{{"dorer_string", headline}};
    if (field == "kext") return std::vector<NamedText>{{"kext", context.kext_text}};
    if (field == "any") return std::vector<NamedText>{{"dorer_string", panic_text}, {"kext", context.kext_text}};
    return fail("field/match_field không hợp lệ: " + std::string(field));
}

// The bounds are inclusive: 0.8 is already "cao" and 0.5 already "trung_binh".
std::string_view score_confidence_label(double score) {
    if (score >= 0.8) return "cao";
    if (score >= 0.5) return "trung_binh";
    return "thap";  // NaN lands here too
}

// Exact comparison again: "Verified" or "draft" falls through to the lowest cap.
std::string_view status_confidence_cap(std::string_view status) {
    if (status == "verified") return "cao";
    if (status == "reviewed") return "trung_binh";
    return "thap";
}

// Returns one of the two views it was given, and a on a tie.
std::string_view min_confidence(std::string_view a, std::string_view b) {
    return confidence_rank(b) < confidence_rank(a) ? b : a;
}

RuleMatchResult match_dorer_rules(const ParsedDorerLog& log, std::span<const SignatureRow> rows) {
    const MatchingContext context(log);
    RuleMatchResult result;
    std::vector<std::pair<RuleMatch, std::int64_t>> matches;  // with the row's order key
    std::vector<std::string> hint_ids;
    std::vector<std::string> direct_hit_ids;
    for (const SignatureRow& row : rows) {
        // Skipped before any parsing, so broken JSON in an inactive row gives no warning.
        if (!row.active) continue;
        auto outcome = is_rule_row(row) ? evaluate_rule_row(row, context) : evaluate_keyword_row(row, context);
        if (!outcome) {
            result.warnings.push_back(row_warning(row.id, outcome.error().code));
            continue;
        }
        if (!outcome->match) continue;
        if (outcome->direct_hit) direct_hit_ids.push_back(row.id);
        if (outcome->hint) hint_ids.push_back(row.id);
        matches.emplace_back(std::move(*outcome->match), row.order_key);
    }
    // Has to wait until all rows are evaluated, because a later rule can hide an earlier hint.
    hide_hints(matches, hint_ids, direct_hit_ids, result.warnings);
    // Scores may be NaN; the comparison then says "equal", which stable_sort_by survives.
    stable_sort_by(matches, [](const auto& a, const auto& b) {
        const int rank_a = confidence_rank(a.first.confidence);
        const int rank_b = confidence_rank(b.first.confidence);
        if (rank_a != rank_b) return rank_a > rank_b;
        // Scores are compared in both directions so that ties, NaN included, fall through to the
        // order key, where the smaller key comes first.
        if (a.first.score > b.first.score) return true;
        if (b.first.score > a.first.score) return false;
        return a.second < b.second;
    });
    result.matches.reserve(matches.size());
    for (auto& entry : matches) result.matches.push_back(std::move(entry.first));
    return result;
}

// The pointers refer to the caller's matches, which must outlive them. Status is not looked at
// here; for matches from match_dorer_rules the status cap already keeps other statuses below a
// confident label.
std::vector<const RuleMatch*> collect_reviewed_rule_matches(std::span<const RuleMatch> matches) {
    std::vector<const RuleMatch*> out;
    for (const RuleMatch& m : matches) {
        if (is_confident(m) && m.fault_domain != "unknown") out.push_back(&m);
    }
    return out;
}

std::vector<const RuleMatch*> collect_low_confidence_matches(std::span<const RuleMatch> matches) {
    std::vector<const RuleMatch*> out;
    for (const RuleMatch& m : matches) {
        if (m.confidence == "thap" && m.fault_domain != "unknown") out.push_back(&m);
    }
    return out;
}

// Unlike the reviewed selection this keeps the "unknown" domain, so a report can be "diagnosed"
// while its localisation stays "unknown".
std::vector<const RuleMatch*> collect_confident_matches(std::span<const RuleMatch> matches) {
    std::vector<const RuleMatch*> out;
    for (const RuleMatch& m : matches) {
        if (is_confident(m)) out.push_back(&m);
    }
    return out;
}

std::vector<std::string> collect_group_evidence_texts(std::span<const RuleMatch* const> members) {
    std::vector<std::string> out;
    for (const RuleMatch* m : members) out.insert(out.end(), m->evidence.begin(), m->evidence.end());
    return out;
}

std::vector<std::string> collect_lowercase_strings(std::span<const std::string> texts) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(text::to_lower_full(t));
    return out;
}

std::vector<RuleMatchGroup> group_matches_by_domain(std::span<const RuleMatch* const> matches) {
    // The map yields domains in byte order, and the stable sort below keeps that order among ties.
    std::map<std::string, std::vector<const RuleMatch*>, std::less<>> by_domain;
    for (const RuleMatch* m : matches) by_domain[m->fault_domain].push_back(m);
    std::vector<RuleMatchGroup> groups;
    for (const auto& [domain, members] : by_domain) {
        // Never empty, so grouping cannot fail here.
        if (auto group = group_rule_matches(domain, std::span<const RuleMatch* const>(members))) {
            groups.push_back(std::move(*group));
        }
    }
    stable_sort_by(groups, [](const RuleMatchGroup& a, const RuleMatchGroup& b) {
        const int rank_a = confidence_rank(a.confidence);
        const int rank_b = confidence_rank(b.confidence);
        if (rank_a != rank_b) return rank_a > rank_b;
        return a.score > b.score;
    });
    return groups;
}

// Low-confidence matches play no part: with nothing else the result is "insufficient_evidence".
std::string diagnosis_status_from_groups(std::span<const RuleMatch> matches) {
    const auto confident = collect_confident_matches(matches);
    if (confident.empty()) return "insufficient_evidence";
    return too_close_to_call(group_matches_by_domain(confident)) ? "ambiguous" : "diagnosed";
}

// Works in two tiers: low-confidence matches are consulted only when no confident match names a
// domain.
RuleLocalization localize_from_groups(std::span<const RuleMatch> matches) {
    RuleLocalization out{"unknown", "unknown", std::nullopt, {}};
    const auto reviewed = collect_reviewed_rule_matches(matches);
    if (!reviewed.empty()) {
        auto groups = group_matches_by_domain(reviewed);
        if (too_close_to_call(groups)) return {"ambiguous", "unknown", std::nullopt, std::move(groups)};
        return {"localized", groups[0].confidence, groups[0].fault_domain, {}};
    }
    const auto low = collect_low_confidence_matches(matches);
    if (!low.empty()) {
        auto groups = group_matches_by_domain(low);
        // No score margin applies in this tier: two low-confidence domains are ambiguous however
        // far apart their scores are.
        if (groups.size() == 1) return {"localized", "thap", groups[0].fault_domain, {}};
        return {"ambiguous", "unknown", std::nullopt, std::move(groups)};
    }
    return out;
}

// Parts come from the first verified "cao" match in list order for the localised domain; parts of
// further matches are not merged in. An ambiguous or unknown localisation gives none.
std::vector<std::string> recommended_parts_from_matches(std::span<const RuleMatch> matches,
                                                        const RuleLocalization& localization) {
    if (localization.status != "localized" || !localization.component) return {};
    for (const RuleMatch& m : matches) {
        if (m.confidence == "cao" && m.status == "verified" && m.fault_domain == *localization.component) {
            return m.parts;
        }
    }
    return {};
}

}  // namespace vkr::dorer
