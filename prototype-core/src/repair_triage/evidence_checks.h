#pragma once
// Narrow questions the triage asks of a recognition result. A yes means only that a line
// the recognition already found carries the recognition's own marks of a reviewed literal
// (reviewed status, preamble context, no confirmed hardware cause, evidence in the parsed
// panic string), with a self-consistent byte span, and reads as the expected literal. No
// check repairs a character or claims a cause.
//
// The fixed patterns are our own; one that cannot be used is a fault of the program and
// comes back as the error, never as a quiet "no".
#include <array>
#include <span>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "text/regex.h"

namespace vkr::repair_triage {

// An owner literal signature: the family the recognition must lead with, the signature id
// of the match, and the pattern its evidence line must match as a whole.
struct OwnerSignatureRule {
    std::string_view family;
    std::string_view signature_id;
    const text::FixedRegex* pattern;
};
const OwnerSignatureRule& audio_power_timeout_rule();
const OwnerSignatureRule& restart_timeout_rule();

// A literal line of the AOP observation: its kind and the pattern its text must match.
struct AopItemRule {
    std::string_view kind;
    const text::FixedRegex* pattern;
};
// Eiger assert, SCMController i2cscm, !pulse pearl, OUTBOX not ready.
const std::array<AopItemRule, 4>& aop_literal_item_rules();
// The narrower trio: SCMController i2cscm0, Eiger assert, OUTBOX3 not ready.
const std::array<AopItemRule, 3>& bounded_aop_literal_item_rules();

// Every fixed pattern of the triage, for the test that compiles them all.
std::span<const text::FixedRegex* const> triage_fixed_patterns();

// The recognition leads with `family`, claims no physical cause, and some match of
// `signature_id` passes the reviewed preamble test with evidence the pattern matches whole.
Result<bool> triage_recognition_matches(const json::Value& recognition, std::string_view family,
                                        std::string_view signature_id, const text::FixedRegex& pattern);
Result<bool> triage_recognition_matches(const json::Value& recognition, const OwnerSignatureRule& rule);

// Over the recognition's `matches` list (anything else answers no).
Result<bool> triage_smc_signature(const json::Value* matches);
Result<bool> triage_aop_signature(const json::Value* matches);
// The evidence is exactly the 9 bytes of "AOP DORER" as a report writes it.
bool triage_aop_dorer_exact(const json::Value* matches);
// Some match of the AOP family from the reviewed preamble (no id, cause or span test).
bool triage_has_aop_family(const json::Value* matches);
// True when the 15 bytes "timed out after" occur anywhere in the text (exact case and
// spacing).
bool contains_timed_out_after(std::string_view text);
// The first audio power-state time-out match (byte-exact driver prefix and "timed out
// after"), or null.
const json::Value* triage_audio_power_signature(const json::Value* matches);
// A copy of the match's `evidence`, null when it has none.
json::Value triage_match_evidence(const json::Value& match);

// Some AOP literal item of `kind` starts within the first 512 bytes and matches whole.
Result<bool> triage_aop_observation(const json::Value& recognition, const AopItemRule& rule);
// The same with the whole item within the first 512 bytes.
Result<bool> triage_aop_observation_bounded(const json::Value& recognition, const AopItemRule& rule);

}  // namespace vkr::repair_triage
