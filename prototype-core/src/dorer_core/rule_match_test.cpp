/*
 * Checks which match gives a group its label and score, how excerpts are merged, and that an empty
 * list is an error. The tests pass values, so they run through the forwarding overload as well as
 * the grouping itself.
 */
#include "dorer_core/rule_match.h"

#include <gtest/gtest.h>

#include <vector>

namespace vkr::dorer {
namespace {

// The domain is fixed because grouping never reads it: the group takes its domain from the key
// argument, which is why "k" works below.
DorerRuleMatch match(std::string confidence, double score, std::vector<std::string> evidence) {
    DorerRuleMatch m;
    m.fault_domain = "audio";
    m.confidence = std::move(confidence);
    m.score = score;
    m.evidence = std::move(evidence);
    return m;
}

TEST(GroupRuleMatches, TakesTheBestRankedLabelWithItsOwnScore) {
    // The lower label has the higher score, so taking the highest score on its own would give 0.9
    // and fail.
    const std::vector<DorerRuleMatch> matches{match("trung_binh", 0.9, {"b"}), match("cao", 0.6, {"a"})};
    auto group = group_rule_matches("audio", matches);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->fault_domain, "audio");
    EXPECT_EQ(group->confidence, "cao");
    EXPECT_EQ(group->score, 0.6);
    EXPECT_EQ(group->match_count, 2u);
}

TEST(GroupRuleMatches, AmongEqualsTheEarliestWinsAndOnlyAHigherScoreReplacesIt) {
    struct Case {
        std::vector<DorerRuleMatch> matches;
        std::string confidence;
        double score;
    };
    const Case cases[] = {
        {{match("cao", 0.7, {}), match("cao", 0.7, {})}, "cao", 0.7},
        {{match("cao", 0.5, {}), match("cao", 0.8, {})}, "cao", 0.8},
        // Labels other than the two known ones rank equally, so the score decides.
        {{match("thap", 0.2, {}), match("unknown", 0.4, {}), match("other", 0.3, {})}, "unknown", 0.4},
        {{match("trung_binh", 0.1, {}), match("thap", 0.99, {})}, "trung_binh", 0.1},
    };
    for (const Case& c : cases) {
        auto group = group_rule_matches("k", c.matches);
        ASSERT_TRUE(group);
        EXPECT_EQ(group->confidence, c.confidence);
        EXPECT_EQ(group->score, c.score);
    }
}

TEST(GroupRuleMatches, GathersEvidenceInByteOrderEachOnce) {
    // "beta" stands in both matches but comes out once. Capital "A" sorts before small letters,
    // and "ä" starts with a byte above 0x7F in UTF-8, so it follows "zeta".
    const std::vector<DorerRuleMatch> matches{match("cao", 1, {"zeta", "Alpha", "beta"}), match("thap", 0, {"beta", "ä"})};
    auto group = group_rule_matches("k", matches);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->evidence, (std::vector<std::string>{"Alpha", "beta", "zeta", "ä"}));
}

TEST(GroupRuleMatches, RefusesAnEmptyGroup) {
    // Naming the span's type selects the overload; a bare {} would fit both.
    auto group = group_rule_matches("k", std::span<const DorerRuleMatch>());
    ASSERT_FALSE(group);
    EXPECT_EQ(group.error().code, "group always has at least one match");
}

}  // namespace
}  // namespace vkr::dorer
