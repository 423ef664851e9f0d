/*
 * Checks the fast entry builders against exact JSON and follows preview entries on into session
 * seeds. Definitions and hypotheses are built by hand, so these tests need neither a knowledge
 * pack nor a readable report. Two tests compare compact text, which also fixes the order of keys,
 * and the others compare parsed values or single members.
 */
#include "fast_diagnosis/fast_entries.h"

#include <gtest/gtest.h>

#include "fast_diagnosis/fast_fixtures_for_tests.h"
#include "json/writer.h"

namespace vkr::fast {
namespace {

using diagnostic::HypothesisStatus;
using test_fixtures::parse;

// The second definition permits no hypotheses, so its "targets" must come out as an empty array
// and not as a missing key or null.
TEST(FastEntries, TestDetailsFromDefinitions) {
    diagnostic::Definition with_targets{.id = "PORT_HISTORY", .version = "v1", .permitted_hypothesis_ids = {"PORT_GROUP"},
                                        .provenance = "owner note"};
    diagnostic::Definition without_targets{.id = "T2", .version = "v2", .provenance = "p"};
    const json::Value details = fast_test_details(std::vector{with_targets, without_targets});
    EXPECT_EQ(json::compact_json_text(details),
              R"([{"goal":"REVIEW_EXISTING_OBSERVATION","level":"L2",)"
              R"("outcomes":["PRESENT","ABSENT","FAULT_PERSISTS","UNKNOWN","OL","CONFLICT"],"required_tools":[],)"
              R"("scope_limit":"OBSERVATION_NOT_PHYSICAL_CAUSE_CONFIRMATION","source":"owner note",)"
              R"("targets":["PORT_GROUP"],"test_id":"PORT_HISTORY","time_estimate_seconds":null,"version":"v1"},)"
              R"({"goal":"REVIEW_EXISTING_OBSERVATION","level":"L2",)"
              R"("outcomes":["PRESENT","ABSENT","FAULT_PERSISTS","UNKNOWN","OL","CONFLICT"],"required_tools":[],)"
              R"("scope_limit":"OBSERVATION_NOT_PHYSICAL_CAUSE_CONFIRMATION","source":"p",)"
              R"("targets":[],"test_id":"T2","time_estimate_seconds":null,"version":"v2"}])");
}

// The first three rows leave the evidence log empty and expect NOT_TESTED whatever the status. The
// other five add an entry and go through each row of the display table once.
TEST(FastEntries, DisplayStatusByStatusAndEvidence) {
    struct Case {
        HypothesisStatus status;
        bool tested;
        std::string_view display;
    };
    const Case cases[] = {
        {HypothesisStatus::Active, false, "NOT_TESTED"},
        {HypothesisStatus::Supported, false, "NOT_TESTED"},
        {HypothesisStatus::RuledOutWithEvidence, false, "NOT_TESTED"},
        {HypothesisStatus::Active, true, "TESTED_INCONCLUSIVE"},
        {HypothesisStatus::Supported, true, "SUPPORTED"},
        {HypothesisStatus::Weakened, true, "WEAKENED"},
        {HypothesisStatus::Unresolved, true, "UNRESOLVED"},
        {HypothesisStatus::RuledOutWithEvidence, true, "RULED_OUT_WITH_EVIDENCE"},
    };
    for (const Case& c : cases) {
        diagnostic::Hypothesis hypothesis{.id = "H", .provenance = "p", .status = c.status};
        // One entry is enough, as only the emptiness of the log is asked, not what the entry says.
        if (c.tested) hypothesis.evidence_log = {"e1"};
        // The temporary vector lives until the end of this statement, which covers the whole call
        // that reads it through a span.
        const json::Value entries = fast_hypothesis_entries(std::vector{hypothesis});
        EXPECT_EQ(*entries.as_array()[0].get("display_status"), json::Value(c.display));
    }
}

// The change and the log both name "e2", and the full text shows that the two lists land under
// their own keys with their order kept.
TEST(FastEntries, HypothesisEntryCopiesLogAndChanges) {
    diagnostic::Hypothesis hypothesis{
        .id = "PORT_GROUP",
        .provenance = "AI_INFERENCE: X",
        .status = HypothesisStatus::Weakened,
        .evidence_log = {"e1", "e2"},
        .change_history = {{.execution_id = "e2", .from = HypothesisStatus::Active, .to = HypothesisStatus::Weakened}}};
    EXPECT_EQ(json::compact_json_text(fast_hypothesis_entries(std::vector{hypothesis})),
              R"([{"change_history":[{"execution_id":"e2","from":"ACTIVE","to":"WEAKENED"}],)"
              R"("display_status":"WEAKENED","evidence_log":["e1","e2"],"id":"PORT_GROUP",)"
              R"("provenance":"AI_INFERENCE: X","status":"WEAKENED"}])");
}

// RESTART and UNKNOWN expect the same basis, which shows that the observation policy is the
// fallback and not tied to one symptom.
TEST(FastEntries, ObservationPolicyBySymptomAndSeedsFromIt) {
    struct Case {
        std::string_view symptom;
        std::string_view level;
        std::string_view reference;
    };
    const Case cases[] = {
        {"NO_CHARGE", "TECHNICIAN_PROPOSED_METHOD", "OWNER_VKR14_NO_CHARGE_ISOLATION"},
        {"RESTART", "AI_INFERENCE", "VKR_L1_L2_OBSERVATION_POLICY"},
        {"UNKNOWN", "AI_INFERENCE", "VKR_L1_L2_OBSERVATION_POLICY"},
    };
    constexpr std::string_view kIds[] = {"A_GROUP", "B_GROUP"};
    for (const Case& c : cases) {
        // The three symptoms run through the same checks, so the trace tells which one failed.
        SCOPED_TRACE(c.symptom);
        // The report text can be empty because the policy reads only the symptom.
        const json::Value entries = fast_observation_policy(kIds, test_fixtures::intake("", std::string(c.symptom)));
        // A fatal check, since the next one indexes the second entry.
        ASSERT_EQ(entries.as_array().size(), 2u);
        EXPECT_EQ(entries.as_array()[1],
                  parse(R"({"display_status":"NOT_TESTED","evidence_level":")" + std::string(c.level) +
                        R"(","id":"B_GROUP","physical_cause_confirmed":false,"reference":")" +
                        std::string(c.reference) + R"(","status":"ACTIVE"})"));
        // The seeds are made from the entries just built, not from hand-written JSON, so a key
        // renamed on one side only fails here. For NO_CHARGE the provenance reads
        // "TECHNICIAN_PROPOSED_METHOD: OWNER_VKR14_NO_CHARGE_ISOLATION".
        const std::vector<diagnostic::HypothesisSeed> seeds = fast_evidence_references(entries);
        ASSERT_EQ(seeds.size(), 2u);
        EXPECT_EQ(seeds[0].id, "A_GROUP");
        EXPECT_EQ(seeds[0].provenance, std::string(c.level) + ": " + std::string(c.reference));
    }
}

}  // namespace
}  // namespace vkr::fast
