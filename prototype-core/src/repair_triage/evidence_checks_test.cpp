/*
 * Runs the evidence checks on hand-built recognition JSON and pins which lines pass and which are
 * refused. Several tests start from a match that passes, then spoil one thing, so a refusal points
 * at that mark. Matches go in as a list, or inside a recognition object where the leading family
 * or the AOP items count. The expected byte offsets are literals, so changing a fixture text or
 * its start means recounting them.
 */
#include "repair_triage/evidence_checks.h"

#include <functional>

#include <gtest/gtest.h>

#include "repair_triage/triage_fixtures_for_tests.h"
#include "text/regex.h"

namespace vkr::repair_triage {
namespace {

using json::Value;
using test_support::aop_item;
using test_support::aop_recognition;
using test_support::recognition;
using test_support::reviewed_match;

// The loop prints the text of a pattern that does not compile, so a bad one is named here before
// some check returns it as an error.
TEST(EvidenceChecks, EveryFixedPatternCompiles) {
    for (const text::FixedRegex* pattern : triage_fixed_patterns()) EXPECT_TRUE(pattern->get()) << pattern->pattern();
    EXPECT_TRUE(text::compile_registered_fixed_regexes());
}

bool smc(const Value& match) {
    const Value list(json::Array{match});
    return triage_smc_signature(&list).value();
}

TEST(EvidenceChecks, SmcSignatureReadsTheWholeLineInEitherWording) {
    struct Case {
        std::string_view text;
        bool expected;
    };
    // Case and the number of blanks are free, but the line must match from end to end. The newline
    // row matters because in many regex dialects a dollar sign also matches just before a final
    // newline.
    const Case cases[] = {
        {"SMC PANIC", true},
        {"smc  dorer", true},
        {"smc bsc  FAILURE", true},
        {"SMC PANIC: ASSERT more", false},
        {"SMC PANIC\n", false},
        {"XSMC PANIC", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(smc(reviewed_match("SIG-SMC-ASSERT", "SMC", c.text)), c.expected);
    }
}

TEST(EvidenceChecks, ReviewedPreambleMarksAreAllRequired) {
    // The span rows rest on a match that starts at byte 100: SMC PANIC has 9 bytes, so the
    // exclusive end is 109, while 110 claims 10 bytes and 100 claims none. 109.0 has the right
    // value but is refused as a float, and a missing or textual cause flag is not read as false.
    const std::pair<std::string_view, std::function<void(json::Object&)>> breaks[] = {
        {"cause member absent", [](json::Object& m) { m.erase("hardware_cause_confirmed"); }},
        {"cause as text", [](json::Object& m) { m.insert("hardware_cause_confirmed", "false"); }},
        {"other status", [](json::Object& m) { m.insert("verification_status", "RESEARCH_ONLY"); }},
        {"other context", [](json::Object& m) { m.insert("context", "RESET_RECORD"); }},
        {"other family", [](json::Object& m) { m.insert("family", "AOP"); }},
        {"reset text", [](json::Object& m) { m["evidence"].as_object().insert("relative_to", "RESET_TEXT"); }},
        {"empty span", [](json::Object& m) { m["evidence"].as_object().insert("end_byte", 100u); }},
        {"span off by one", [](json::Object& m) { m["evidence"].as_object().insert("end_byte", 110u); }},
        {"float end", [](json::Object& m) { m["evidence"].as_object().insert("end_byte", 109.0); }},
        {"negative start", [](json::Object& m) { m["evidence"].as_object().insert("start_byte", -1); }},
        {"no evidence", [](json::Object& m) { m.erase("evidence"); }},
    };
    // The unspoiled match must pass first; otherwise the refusals below could have some other
    // reason than the row's change.
    ASSERT_TRUE(smc(reviewed_match("SIG-SMC-ASSERT", "SMC", "SMC PANIC")));
    for (const auto& [name, mutate] : breaks) {
        SCOPED_TRACE(name);
        // Built anew for each row, so one row's damage does not carry over to the next.
        Value match = reviewed_match("SIG-SMC-ASSERT", "SMC", "SMC PANIC");
        mutate(match.as_object());
        EXPECT_FALSE(smc(match));
    }
    // A two-byte character counts two bytes.
    EXPECT_FALSE(triage_aop_signature(nullptr).value());
    const Value accented(json::Array{reviewed_match("SIG-AOP", "AOP", "AOP  P\xC3\x81NIC")});
    EXPECT_FALSE(triage_aop_signature(&accented).value());
}

TEST(EvidenceChecks, AopFamilyNeedsOnlyFamilyStatusContextAndOrigin) {
    Value match = reviewed_match("ANY", "AOP", "whatever");
    match.as_object().erase("hardware_cause_confirmed");
    // An end of 1 breaks the span and the cause flag is already gone, yet the family test still
    // answers yes because it looks at neither.
    match.as_object()["evidence"].as_object().insert("end_byte", 1u);
    const Value list(json::Array{match});
    EXPECT_TRUE(triage_has_aop_family(&list));
    EXPECT_FALSE(triage_aop_dorer_exact(&list));
    const Value empty(json::Array{});
    EXPECT_FALSE(triage_has_aop_family(&empty));
}

TEST(EvidenceChecks, ExactAopLineIsNineBytes) {
    // Two blanks or lower case fail the byte comparison but pass the pattern; a trailing colon
    // fails both. std::tuple turns each literal into a char pointer, which gives rows of different
    // lengths one type.
    for (const auto& [text, exact, pattern] : {std::tuple{"AOP PANIC", true, true}, std::tuple{"AOP DORER", true, true},
                                               std::tuple{"AOP  PANIC", false, true}, std::tuple{"aop panic", false, true},
                                               std::tuple{"AOP PANIC:", false, false}}) {
        SCOPED_TRACE(text);
        const Value list(json::Array{reviewed_match("SIG-AOP", "AOP", text)});
        EXPECT_EQ(triage_aop_dorer_exact(&list), exact);
        EXPECT_EQ(triage_aop_signature(&list).value(), pattern);
    }
}

TEST(EvidenceChecks, OwnerSignatureNeedsTheLeadingFamilyAndNoCause) {
    const std::string line = "AppleCS42L75Audio::setPowerState(0x1, 2) timed out after 10001 ms";
    const Value audio = recognition("AUDIO_POWER_TIMEOUT", json::Array{reviewed_match(
                                                               "SIG-OWNER-AUDIO-POWER-TIMEOUT", "AUDIO_POWER_TIMEOUT", line)});
    EXPECT_TRUE(triage_recognition_matches(audio, audio_power_timeout_rule()).value());
    // The audio match stays in the list, so this shows that its presence alone is not enough.
    Value led_by_other = audio;
    led_by_other.as_object().insert("primary_family", "SMC");
    EXPECT_FALSE(triage_recognition_matches(led_by_other, audio_power_timeout_rule()).value());
    Value cause_claimed = audio;
    // Erasing the flag is enough for a no: silence about a physical cause does not count as a
    // denial.
    cause_claimed.as_object().erase("physical_cause_confirmed");
    EXPECT_FALSE(triage_recognition_matches(cause_claimed, audio_power_timeout_rule()).value());

    const Value restart = recognition(
        "RESTART_TIMEOUT",
        json::Array{reviewed_match("SIG-OWNER-RESTART-TIMEOUT", "RESTART_TIMEOUT",
                                   "Halt/Restart Timed Out @ IOPlatformExpert.cpp:123456")});
    EXPECT_TRUE(triage_recognition_matches(restart, restart_timeout_rule()).value());
    EXPECT_FALSE(triage_recognition_matches(restart, audio_power_timeout_rule()).value());
}

TEST(EvidenceChecks, AudioPowerSignatureIsLooserThanTheOwnerPattern) {
    const Value loose = reviewed_match("SIG-OWNER-AUDIO-POWER-TIMEOUT", "AUDIO_POWER_TIMEOUT",
                                       "AppleCS42L75Audio::setPowerState(x) timed out after");
    Value no_span = loose;
    no_span.as_object()["evidence"].as_object().insert("end_byte", 3u);
    const Value lower = reviewed_match("SIG-OWNER-AUDIO-POWER-TIMEOUT", "AUDIO_POWER_TIMEOUT",
                                       "applecs42l75audio::setPowerState(x) timed out after");
    // The order carries the test: the lower-case line is passed over for its driver prefix, the
    // one with the broken span is taken, and the intact one after it shows that the first hit
    // wins.
    const Value list(json::Array{lower, no_span, loose});
    const Value* found = triage_audio_power_signature(&list);
    ASSERT_NE(found, nullptr);
    // Comparing addresses shows that the result points into the caller's list, so it is usable
    // only while that list lives.
    EXPECT_EQ(found, &list.as_array()[1]);
    EXPECT_EQ(triage_match_evidence(*found), *no_span.get("evidence"));
    json::Object without_evidence = no_span.as_object();
    without_evidence.erase("evidence");
    EXPECT_TRUE(triage_match_evidence(Value(without_evidence)).is_null());
    EXPECT_EQ(triage_match_evidence(Value(json::Object{{"evidence", 7}})), Value(7));
    const Value empty(json::Array{});
    EXPECT_EQ(triage_audio_power_signature(&empty), nullptr);
}

TEST(EvidenceChecks, TimedOutAfterIsAnExactByteSearch) {
    struct Case {
        std::string_view text;
        bool found;
    };
    // The last near miss is one letter short, 14 bytes against 15, and empty text is a plain no.
    const Case cases[] = {
        {"timed out after", true},
        {"AppleCS42L75Audio::setPowerState timed out after 10 s", true},
        {"setPowerState(0x1) timed out after", true},
        {"Timed Out After", false},
        {"timed  out after", false},
        {"timed out afte", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(contains_timed_out_after(c.text), c.found) << c.text;
}

TEST(EvidenceChecks, AopItemsMustStartOrLieWithinTheFirst512Bytes) {
    const AopItemRule& outbox = aop_literal_item_rules()[3];
    const AopItemRule& outbox3 = bounded_aop_literal_item_rules()[2];
    struct Case {
        std::uint64_t start;
        std::string_view text;
        bool started, bounded;
    };
    // OUTBOX3 not ready is 17 bytes: from 495 it ends at 512 and is still inside, from 500 it ends
    // at 517 and only its start is. The OUTBOX4 row ends at 118, well within the window, so there
    // it is the narrower pattern that refuses.
    const Case cases[] = {
        {100, "OUTBOX3 not ready", true, true},
        {495, "OUTBOX3 not ready", true, true},  // ends at 512
        {500, "OUTBOX3 not ready", true, false},
        {511, "OUTBOX3 not ready", true, false},
        {512, "OUTBOX3 not ready", false, false},
        {100, "OUTBOX4  not ready", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        const Value result = aop_recognition(json::Array{aop_item("OUTBOX_NOT_READY", c.text, c.start)});
        EXPECT_EQ(triage_aop_observation(result, outbox).value(), c.started);
        EXPECT_EQ(triage_aop_observation_bounded(result, outbox3).value(), c.bounded);
    }
    // The text alone would match, so the refusal comes from the kind.
    Value wrong_kind = aop_recognition(json::Array{aop_item("EIGER_ASSERT", "OUTBOX3 not ready", 1)});
    EXPECT_FALSE(triage_aop_observation(wrong_kind, outbox).value());
    EXPECT_FALSE(triage_aop_observation(aop_recognition(json::Array{}), outbox).value());
}

}  // namespace
}  // namespace vkr::repair_triage
