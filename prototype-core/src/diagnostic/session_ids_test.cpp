#include "diagnostic/session_ids.h"

#include <gtest/gtest.h>

#include "diagnostic/fixtures_for_tests.h"

namespace vkr::diagnostic {
namespace {

TEST(SessionIds, SeedsBecomeActiveHypothesesAndListsKeepRepeats) {
    const std::vector<HypothesisSeed> seeds = {{"H1", "p"}, {"H1", "q"}};
    EXPECT_EQ(collect_seed_ids(seeds), (std::vector<std::string>{"H1", "H1"}));
    EXPECT_EQ(collect_start_id_set_b(seeds), (std::set<std::string>{"H1"}));
    const std::vector<Hypothesis> hypotheses = collect_seed_hypotheses(seeds);
    ASSERT_EQ(hypotheses.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(hypotheses[i].id, "H1");
        EXPECT_EQ(hypotheses[i].provenance, seeds[i].provenance);
        EXPECT_EQ(hypotheses[i].status, HypothesisStatus::Active);
        EXPECT_TRUE(hypotheses[i].evidence_log.empty() && hypotheses[i].change_history.empty());
    }
    EXPECT_TRUE(collect_seed_hypotheses({}).empty());
}

TEST(SessionIds, DefinitionAndHypothesisIdSets) {
    EXPECT_TRUE(collect_definition_ids({}).empty());
    EXPECT_TRUE(collect_start_id_set_a({}).empty());
    const std::vector<Definition> definitions = {test_fixtures::definition("T2"), test_fixtures::definition("T10"),
                                                 test_fixtures::definition("T2")};
    EXPECT_EQ(collect_definition_ids(definitions), (std::vector<std::string>{"T2", "T10", "T2"}));
    EXPECT_EQ(collect_start_id_set_a(definitions), (std::set<std::string>{"T10", "T2"}));
    const std::vector<std::string> ids = {"b", "a", "b", "\xC3\xA9", "Z"};
    EXPECT_EQ(clone_id_list(ids), ids);
    const std::set<std::string> set = collect_hypothesis_id_set(ids);
    // Byte order: upper case before lower case, non-ASCII last.
    EXPECT_EQ(std::vector<std::string>(set.begin(), set.end()), (std::vector<std::string>{"Z", "a", "b", "\xC3\xA9"}));
}

}  // namespace
}  // namespace vkr::diagnostic
