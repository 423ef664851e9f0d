/*
 * Decides whether a recognition result holds the exact evidence that the triage needs for a
 * signature or an AOP item. Entries of the match list go through reviewed_preamble_text and then,
 * in most checks, a pattern that must cover the whole text. Items of the AOP observation go
 * through aop_item_found, which adds a limit on their position. A missing or mistyped field makes
 * an entry not count, whereas a failing pattern is passed on as an error.
 */
#include "repair_triage/evidence_checks.h"

#include "dorer_core/dorer_log.h"
#include "recognition_db/recognition_pack.h"
#include "repair_triage/triage_values.h"
#include "text/report_wording.h"

namespace vkr::repair_triage {
namespace {

using json::Value;

using dorer::kRelativeToDorerString;
using recognition_db::kPreambleContext;
using recognition_db::kRawLiteralOnly;
using recognition_db::kReviewed;

constexpr std::string_view kAudioDriverPrefix = "AppleCS42L75Audio::setPowerState";
// In bytes, counted from the start of the string that the items' offsets relate to.
constexpr std::size_t kAopItemWindow = 512;

// Reports write "panic" where our texts write "dorer"; these patterns read reports.
const text::FixedRegex kSmcEvidence{R"((?i)^SMC\s+(?:DORER|BSC\s+failure)$)", {.report_wording = true}};
const text::FixedRegex kAopEvidence{R"((?i)^AOP\s+DORER$)", {.report_wording = true}};
// Takes a text such as "AppleCS42L75Audio::setPowerState(0x1) timed out after 5000 ms". The part
// in parentheses must hold 1 to 160 characters, with no line break or closing parenthesis among
// them.
const text::FixedRegex kAudioPowerTimeout{
    R"((?i)^AppleCS42L75Audio::setPowerState\s*\([^)\r\n]{1,160}\)\s*timed\s+out\s+after\s+[0-9]{1,8}\s*ms$)"};
const text::FixedRegex kRestartTimeout{R"((?i)^Halt/Restart\s+Timed\s+Out\s*@\s*IOPlatformExpert\.cpp:\d{1,6}$)"};
const text::FixedRegex kEigerAssert{R"((?i)^\[Eiger\.cpp:[0-9]{1,6}\]\s+assert$)"};
const text::FixedRegex kI2cscmController{R"((?i)^SCMController\s+i2cscm[0-9]{1,2}$)"};
const text::FixedRegex kPearlPulse{R"((?i)^!pulse\s+pearl@0x[0-9a-f]{1,16}$)"};
const text::FixedRegex kOutboxNotReady{R"((?i)^OUTBOX[0-9]{1,2}\s+not\s+ready$)"};
// The narrower form for the bounded rules: controller 0 alone, where the pattern above takes any
// number of one or two digits. The OUTBOX3 pattern narrows its counterpart in the same way.
const text::FixedRegex kI2cscm0Controller{R"((?i)^SCMController\s+i2cscm0$)"};
const text::FixedRegex kOutbox3NotReady{R"((?i)^OUTBOX3\s+not\s+ready$)"};

const OwnerSignatureRule kAudioRule{"AUDIO_POWER_TIMEOUT", "SIG-OWNER-AUDIO-POWER-TIMEOUT", &kAudioPowerTimeout};
const OwnerSignatureRule kRestartRule{"RESTART_TIMEOUT", "SIG-OWNER-RESTART-TIMEOUT", &kRestartTimeout};

const std::array<AopItemRule, 4> kAopItemRules{{
    {recognition_db::kAopEigerAssert, &kEigerAssert},
    {recognition_db::kAopI2cscmController, &kI2cscmController},
    {recognition_db::kAopPearlPulse, &kPearlPulse},
    {recognition_db::kAopOutboxNotReady, &kOutboxNotReady},
}};
// Has no pearl rule and another order than the array above, so the same index does not mean the
// same kind in both: index 0 is the Eiger assert there and the i2cscm controller here.
const std::array<AopItemRule, 3> kBoundedAopItemRules{{
    {recognition_db::kAopI2cscmController, &kI2cscm0Controller},
    {recognition_db::kAopEigerAssert, &kEigerAssert},
    {recognition_db::kAopOutboxNotReady, &kOutbox3NotReady},
}};

// A new pattern has to be added here by hand and the size raised with it. A size larger than the
// list would leave null pointers at the end.
const std::array<const text::FixedRegex*, 10> kAllPatterns{
    &kSmcEvidence,    &kAopEvidence,      &kAudioPowerTimeout, &kRestartTimeout,    &kEigerAssert,
    &kI2cscmController, &kPearlPulse, &kOutboxNotReady,    &kI2cscm0Controller, &kOutbox3NotReady};

// Start and end are whole numbers, the span is not empty and it holds exactly the text.
bool consistent_span(const Value* start, const Value* end, std::string_view text) {
    const auto first = whole_number(start);
    const auto last = whole_number(end);
    // The order test comes before the subtraction, which therefore cannot go below zero. For the
    // nine bytes of "AOP DORER", start 4 and end 13 fit, while an empty text fits no span.
    return first && last && *first < *last && *last - *first == text.size();
}

// The pattern's leftmost match covers the whole text.
Result<bool> matches_whole(const text::FixedRegex& pattern, std::string_view text) {
    const Result<text::Subject> subject = text::Subject::from(text);
    // A text that cannot become a subject counts as no match and not as an error.
    if (!subject) return false;
    const std::optional<text::Match> match = VKR_TRY(pattern.find(*subject));
    // Compares the match with both ends of the text, so trailing text is refused however the
    // pattern treats its end anchor.
    return match && match->begin() == 0 && match->end() == text.size();
}

// NoSpan leaves out the comparison of the byte offsets with the text length;
// triage_audio_power_signature uses it.
enum class Checks { Full, NoSpan };

// The reviewed preamble match test; the evidence text on success.
std::optional<std::string_view> reviewed_preamble_text(const Value& match, std::string_view signature_id,
                                                       std::string_view family, Checks checks) {
    if (!is_text(match.get("signature_id"), signature_id) || !is_text(match.get("family"), family)) return std::nullopt;
    if (!is_text(match.get("verification_status"), kReviewed) || !is_text(match.get("context"), kPreambleContext)) {
        return std::nullopt;
    }
    // The entry must itself say that no hardware cause is confirmed.
    if (!is_false(match.get("hardware_cause_confirmed"))) return std::nullopt;
    const Value* evidence = match.get("evidence");
    if (!is_text(member(evidence, "relative_to"), kRelativeToDorerString)) return std::nullopt;
    const std::optional<std::string_view> text = as_text(member(evidence, "text"));
    if (!text) return std::nullopt;
    if (checks == Checks::Full && !consistent_span(member(evidence, "start_byte"), member(evidence, "end_byte"), *text)) {
        return std::nullopt;
    }
    return text;
}

Result<bool> any_reviewed_match(const Value* matches, std::string_view signature_id, std::string_view family,
                                const text::FixedRegex& pattern) {
    const json::Array* list = as_list(matches);
    if (!list) return false;
    for (const Value& match : *list) {
        const std::optional<std::string_view> text = reviewed_preamble_text(match, signature_id, family, Checks::Full);
        // An entry that fails is passed over and the first that fits ends the search, so one good
        // entry is enough.
        if (text && VKR_TRY(matches_whole(pattern, *text))) return true;
    }
    return false;
}

Result<bool> aop_item_found(const Value& recognition, const AopItemRule& rule, bool bounded_end) {
    // Asked for before the items are looked at, so a failure here is reported even when there is
    // no item to try.
    VKR_TRY(rule.pattern->get());
    const json::Array* items = as_list(member(recognition.get("aop_observation"), "items"));
    if (!items) return false;
    for (const Value& item : *items) {
        const auto start = whole_number(item.get("start_byte"));
        const auto end = whole_number(item.get("end_byte"));
        const std::optional<std::string_view> text = as_text(item.get("text"));
        // Skips this item alone, since a later one may still qualify.
        if (!start || !end || !text) continue;
        if (!is_text(item.get("kind"), rule.kind) || !is_text(item.get("status"), kRawLiteralOnly) ||
            !is_text(item.get("relative_to"), kRelativeToDorerString) || !is_false(item.get("hardware_cause_confirmed"))) {
            continue;
        }
        if (!consistent_span(item.get("start_byte"), item.get("end_byte"), *text)) continue;
        // Both forms need a start of at most 511.
        if (*start > kAopItemWindow - 1) continue;
        // The bounded form also limits the end: an item from 500 to 520 passes without the bound
        // and is refused with it, while an end of exactly 512 passes.
        if (bounded_end && *end > kAopItemWindow) continue;
        if (VKR_TRY(matches_whole(*rule.pattern, *text))) return true;
    }
    return false;
}

}  // namespace

const OwnerSignatureRule& audio_power_timeout_rule() { return kAudioRule; }
const OwnerSignatureRule& restart_timeout_rule() { return kRestartRule; }
const std::array<AopItemRule, 4>& aop_literal_item_rules() { return kAopItemRules; }
const std::array<AopItemRule, 3>& bounded_aop_literal_item_rules() { return kBoundedAopItemRules; }
std::span<const text::FixedRegex* const> triage_fixed_patterns() { return kAllPatterns; }

// Asks more than a fitting match entry: the result as a whole must name the family as its primary
// one and state that no physical cause is confirmed.
Result<bool> triage_recognition_matches(const Value& recognition, std::string_view family,
                                        std::string_view signature_id, const text::FixedRegex& pattern) {
    if (!is_text(recognition.get("primary_family"), family)) return false;
    if (!is_false(recognition.get("physical_cause_confirmed"))) return false;
    VKR_TRY(pattern.get());
    return any_reviewed_match(recognition.get("matches"), signature_id, family, pattern);
}

Result<bool> triage_recognition_matches(const Value& recognition, const OwnerSignatureRule& rule) {
    return triage_recognition_matches(recognition, rule.family, rule.signature_id, *rule.pattern);
}

// Looks at the match list alone, so the caller has to check the primary family itself where that
// matters.
Result<bool> triage_smc_signature(const Value* matches) {
    return any_reviewed_match(matches, "SIG-SMC-ASSERT", "SMC", kSmcEvidence);
}

Result<bool> triage_aop_signature(const Value* matches) {
    return any_reviewed_match(matches, "SIG-AOP", "AOP", kAopEvidence);
}

// Uses the same entry checks as triage_aop_signature but compares with one fixed literal, where
// the pattern allows any run of white space between the words.
bool triage_aop_dorer_exact(const Value* matches) {
    const json::Array* list = as_list(matches);
    if (!list) return false;
    for (const Value& match : *list) {
        const std::optional<std::string_view> text = reviewed_preamble_text(match, "SIG-AOP", "AOP", Checks::Full);
        if (text && text::equals_report_literal(*text, "AOP DORER")) return true;
    }
    return false;
}

// The loosest of the AOP checks: the signature id, the evidence text, its span and the hardware
// flag are not looked at.
bool triage_has_aop_family(const Value* matches) {
    const json::Array* list = as_list(matches);
    if (!list) return false;
    for (const Value& match : *list) {
        if (is_text(match.get("family"), "AOP") && is_text(match.get("verification_status"), kReviewed) &&
            is_text(match.get("context"), kPreambleContext) &&
            is_text(member(match.get("evidence"), "relative_to"), kRelativeToDorerString)) {
            return true;
        }
    }
    return false;
}

// Case and single blanks count here, unlike in the audio timeout pattern.
bool contains_timed_out_after(std::string_view text) {
    return text.find("timed out after") != std::string_view::npos;
}

// Returns the first fitting entry, or null. The pointer leads into the caller's list and holds
// only as long as that list stays alive and unchanged.
const Value* triage_audio_power_signature(const Value* matches) {
    const json::Array* list = as_list(matches);
    if (!list) return nullptr;
    for (const Value& match : *list) {
        const std::optional<std::string_view> text =
            reviewed_preamble_text(match, kAudioRule.signature_id, kAudioRule.family, Checks::NoSpan);
        // The beginning and the phrase are enough here; the argument list and the number of
        // milliseconds are not checked.
        if (text && text->starts_with(kAudioDriverPrefix) && contains_timed_out_after(*text)) {
            return &match;
        }
    }
    return nullptr;
}

// An entry without evidence gives a default Value, so callers need no null check.
Value triage_match_evidence(const Value& match) {
    const Value* evidence = match.get("evidence");
    return evidence ? *evidence : Value();
}

Result<bool> triage_aop_observation(const Value& recognition, const AopItemRule& rule) {
    return aop_item_found(recognition, rule, false);
}

Result<bool> triage_aop_observation_bounded(const Value& recognition, const AopItemRule& rule) {
    return aop_item_found(recognition, rule, true);
}

}  // namespace vkr::repair_triage
