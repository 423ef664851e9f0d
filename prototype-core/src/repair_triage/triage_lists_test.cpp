/*
 * Pins the edge cases of the list and text helpers: order and repeats among cited sources, blank
 * replacement from the left, and case folding that stops at ASCII. One test goes through
 * audio_subsystem_target instead and checks which recognition matches it keeps as evidence. Each
 * test builds its own input, so the order they run in does not matter.
 */
#include "repair_triage/triage_lists.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "repair_triage/investigation_targets.h"

namespace vkr::repair_triage {
namespace {

TEST(TriageLists, SourceReferencesFollowRegistryOrder) {
    const std::vector<Source> sources = {{"S1", "https://one", "BODY_READ", "a"},
                                         {"S2", "https://two", "LISTED", "b"},
                                         {"S3", "https://three", "BODY_READ", "c"},
                                         {"S3", "https://three-bis", "BODY_READ", "d"}};
    Candidate candidate;
    // S1 is cited twice and S9 names no source, while two sources share S3: the result is S1 and
    // both S3 entries, three in all.
    candidate.source_ids = {"S3", "S1", "S9", "S1"};
    const std::vector<json::Value> references = collect_triage_values(sources, candidate);
    ASSERT_EQ(references.size(), 3u);
    EXPECT_EQ(json::compact_json_text(references[0]),
              R"({"id":"S1","independence":"NOT_ESTABLISHED","scope":"a","url":"https://one"})");
    EXPECT_EQ(*references[1].get("url"), json::Value("https://three"));
    EXPECT_EQ(*references[2].get("url"), json::Value("https://three-bis"));
    EXPECT_TRUE(collect_triage_values(sources, Candidate{}).empty());
}

TEST(TriageLists, AudioTargetCopiesOnlyTheExactOwnerMatchesWhole) {
    // The second item differs in case and the third is a bare string, so just the items at 0 and 3
    // come through, with their extra members.
    const json::Value matches(json::Array{
        json::Object{{"signature_id", "SIG-OWNER-AUDIO-POWER-TIMEOUT"}, {"n", 1}},
        json::Object{{"signature_id", "sig-owner-audio-power-timeout"}},
        json::Value("SIG-OWNER-AUDIO-POWER-TIMEOUT"),
        json::Object{{"signature_id", "SIG-OWNER-AUDIO-POWER-TIMEOUT"}, {"n", 3}},
    });
    const json::Value target = audio_subsystem_target(&matches, json::Value("check"), "RAW_TEXT");
    const json::Value* evidence = target.get("recognition_evidence");
    ASSERT_TRUE(evidence != nullptr && evidence->is_array());
    ASSERT_EQ(evidence->as_array().size(), 2u);
    EXPECT_EQ(evidence->as_array()[0], matches.as_array()[0]);
    EXPECT_EQ(evidence->as_array()[1], matches.as_array()[3]);
}

TEST(TriageLists, EscapedBlanksBecomeOneBlankScanningFromTheLeft) {
    // The input ends in two backslashes and an n: the pattern first fits at the second backslash,
    // so the first one stays.
    EXPECT_EQ(str_replace_triage("a\\nb\\\\n", "\\n"), "a b\\ ");
    EXPECT_EQ(str_replace_triage("plain", "\\n"), "plain");
    EXPECT_EQ(str_replace_triage("", "\\n"), "");
}

TEST(TriageLists, CaseBlindOnlyForAsciiAndOnlyAtEqualLength) {
    EXPECT_TRUE(ascii_eq_ignore_case("DORER", "dorer"));
    // The two letters differ in their second byte, 0x89 against 0xA9, and neither byte is an ASCII
    // letter, so nothing folds.
    EXPECT_FALSE(ascii_eq_ignore_case("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(ascii_eq_ignore_case("Prs0", "Prs0 "));
    const json::Array list{json::Value(1), json::Value("PRS0"), json::Value("Prs0 ")};
    EXPECT_TRUE(text_in_json_list("prs0", list));
    EXPECT_FALSE(text_in_json_list("Prs0x", list));
    EXPECT_FALSE(text_in_json_list("x", json::Array{}));
    // The item is a prefix of the text, 5 bytes against 6, and a prefix is not a match.
    EXPECT_FALSE(text_in_json_list("Prs0 x", json::Array{json::Value("Prs0 ")}));
}

}  // namespace
}  // namespace vkr::repair_triage
