/*
 * Tests the building of a session from a request: which requests are refused and with which code,
 * when a source counts as raw, and what the finished session and its audit trail hold. The two
 * table tests start each case from a fresh fixture request and change only what the case is about,
 * so an outcome can be put down to that change. The tests that compare times with kT0 create a
 * ScopedClock first.
 */
#include "diagnostic/session_start.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diagnostic/engine_fixtures_for_tests.h"
#include "diagnostic/test_records.h"

namespace vkr::diagnostic {
namespace {

using namespace engine_fixtures;

// Folds a result into one string, "ok" or the error code, so that accepted and refused requests
// fit the same table column.
std::string outcome_of(Start start) {
    const auto built = build_session_from_start("id", std::move(start));
    return built ? "ok" : built.error().code;
}

// Ids run from H1 upwards without repeats, so a list of 65 can fail only on its length and not on
// a repeated id.
std::vector<HypothesisSeed> seeds(std::size_t count) {
    std::vector<HypothesisSeed> out;
    for (std::size_t i = 1; i <= count; ++i) out.push_back({"H" + std::to_string(i), "p"});
    return out;
}

// Numbered from T1 for the same reason: 129 definitions must be refused for their count alone.
std::vector<Definition> definitions(std::size_t count) {
    std::vector<Definition> out;
    for (std::size_t i = 1; i <= count; ++i) out.push_back(definition("T" + std::to_string(i)));
    return out;
}

// The size limits are tried at the last accepted value and one past it, such as 1,024 and 1,025
// bytes or 64 and 65 hypotheses.
TEST(SessionStart, ChecksTheRequestInOrderWithItsBounds) {
    struct Case {
        const char* name;
        std::function<void(Start&)> edit;
        std::string_view outcome;
    };
    // The bytes E3 80 80 in the blank model are U+3000, the ideographic space, so trimming has to
    // know Unicode white space and not just ASCII. The model with a leading space has 1,025 bytes
    // in all and fails, although trimming would leave 1,024.
    const Case cases[] = {
        {"as built", [](Start&) {}, "ok"},
        {"model of 1,024 bytes", [](Start& s) { s.device.model = std::string(1024, 'm'); }, "ok"},
        {"model of 1,025 bytes", [](Start& s) { s.device.model = std::string(1025, 'm'); }, "INVALID_SESSION_INPUT"},
        {"model of spaces and tabs", [](Start& s) { s.device.model = " \t \xE3\x80\x80"; }, "INVALID_SESSION_INPUT"},
        {"1,024 bytes only before trimming",
         [](Start& s) { s.device.model = " " + std::string(1024, 'm'); }, "INVALID_SESSION_INPUT"},
        {"board revision blank", [](Start& s) { s.device.board_revision = ""; }, "INVALID_SESSION_INPUT"},
        {"source text of 2 MiB", [](Start& s) { s.source_text = std::string(2'097'152, 'x'); }, "ok"},
        {"source text one byte more", [](Start& s) { s.source_text = std::string(2'097'153, 'x'); },
         "INVALID_SESSION_INPUT"},
        {"no hypothesis", [](Start& s) { s.hypotheses.clear(); }, "INVALID_SESSION_INPUT"},
        {"64 hypotheses and 128 definitions",
         [](Start& s) {
             // Both lists are at their maximum together. The ids the definitions permit must be
             // among the new seeds, or the case would fail the later checks.
             s.hypotheses = seeds(64);
             s.definitions = definitions(128);
         },
         "ok"},
        {"65 hypotheses", [](Start& s) { s.hypotheses = seeds(65); }, "INVALID_SESSION_INPUT"},
        {"129 definitions", [](Start& s) { s.definitions = definitions(129); }, "INVALID_SESSION_INPUT"},
        {"no definition", [](Start& s) { s.definitions.clear(); }, "ok"},
        {"digest of 63 bytes", [](Start& s) { s.knowledge_snapshot_id.pop_back(); }, "INVALID_SESSION_INPUT"},
        {"digest in upper case",
         [](Start& s) {
             // Still 64 characters long, so the comparison refuses it and not the length check.
             // The cast to unsigned char is needed because toupper is undefined for negative
             // values.
             for (char& c : s.knowledge_snapshot_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         "INVALID_SESSION_INPUT"},
        {"digest over another spelling of the snapshot",
         [](Start& s) {
             // These keys are not in byte order, while the canonical text sorts them; the digest
             // is well formed but taken over other bytes.
             s.knowledge_snapshot_id = journal_sha256_hex(
                 R"({"pack_version":"1","policy":"vkr14-fast-l1-l2-v1","manifest_sha256":"00","intake":{"symptom":"NO_BOOT"}})");
         },
         "INVALID_SESSION_INPUT"},
        {"snapshot changed after its digest", [](Start& s) { s.knowledge_snapshot = json::Value(1); },
         "INVALID_SESSION_INPUT"},
        {"two seeds with one id", [](Start& s) { s.hypotheses[1].id = "H1"; }, "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"two definitions with one id", [](Start& s) { s.definitions = {definition("T1"), definition("T1")}; },
         "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"seed provenance blank", [](Start& s) { s.hypotheses[0].provenance = "  "; },
         "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"seed id of 1,025 bytes", [](Start& s) { s.hypotheses[0].id = std::string(1025, 'h'); },
         "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"definition version blank", [](Start& s) { s.definitions[0].version = "\n"; },
         "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"definition provenance of 1,025 bytes",
         [](Start& s) { s.definitions[0].provenance = std::string(1025, 'p'); }, "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"definition without permitted hypotheses", [](Start& s) { s.definitions[0].permitted_hypothesis_ids = {}; },
         "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"definition naming one twice", [](Start& s) { s.definitions[0].permitted_hypothesis_ids = {"H1", "H1"}; },
         "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"definition naming no seed", [](Start& s) { s.definitions[0].permitted_hypothesis_ids = {"H1", "H3"}; },
         "INVALID_DEFINITION_OR_HYPOTHESIS"},
        {"definition of another model", [](Start& s) { s.definitions[0].model = "iPhone9,1"; }, "ok"},
        {"input checks come before the id checks",
         [](Start& s) {
             // Two faults at once, a blank model and a repeated seed id. The code of the first
             // group of checks must win.
             s.device.model = "";
             s.hypotheses[1].id = "H1";
         },
         "INVALID_SESSION_INPUT"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, since the edit changes it and outcome_of consumes it.
        Start start = start_request();
        c.edit(start);
        EXPECT_EQ(outcome_of(std::move(start)), c.outcome) << c.name;
    }
}

TEST(SessionStart, RawEligibleOnlyForAnExactRawReportOfThisDevice) {
    struct Case {
        const char* name;
        std::string text;
        SourceType type;
        bool eligible;
    };
    // The reading and analyser rows carry a report that would pass as raw, so only the source type
    // can turn them down.
    const Case cases[] = {
        {"device wording", device_report(kModel, "panic"), SourceType::RawDorerLog, true},
        {"rule wording", device_report(kModel, "dorer"), SourceType::RawDorerLog, true},
        {"another device", device_report("iPhone12,1"), SourceType::RawDorerLog, false},
        {"the user's reading of it", device_report(), SourceType::UserInterpretation, false},
        {"an analyser's output", device_report(), SourceType::ThirdPartyAnalyzerOutput, false},
        {"not a report", "the phone restarts every few minutes", SourceType::RawDorerLog, false},
        {"no panic text", R"({"bug_type":"210"})" "\n" R"({"product":"iPhone14,2"})", SourceType::RawDorerLog, false},
    };
    for (const Case& c : cases) {
        ScopedClock clock;
        Start start = start_request();
        start.source_text = c.text;
        start.source_type = c.type;
        const auto built = build_session_from_start("id", std::move(start));
        // An ineligible source must still give a session; it only opens in another state.
        ASSERT_TRUE(built) << c.name;
        EXPECT_EQ(built->raw_eligible, c.eligible) << c.name;
        EXPECT_EQ(built->state, c.eligible ? State::HypothesisSetActive : State::InsufficientEvidence) << c.name;
        // The audit entry has to agree with the session's own flag, as both come from one
        // evaluation.
        EXPECT_EQ(*built->audit[0].detail.get("raw_eligible"), json::Value(c.eligible)) << c.name;
    }
}

TEST(SessionStart, BuildsRevisionZeroWithItsFirstAuditEntry) {
    ScopedClock clock;
    // T2 is given before T1 so that a sorted list would show up in the order check below.
    const Session s = new_session({definition("T2"), definition("T1")});
    EXPECT_EQ(s.session_id, "5d0c7b8e-2f4a-4e7b-8c1d-0a1b2c3d4e5f");
    EXPECT_EQ(s.revision, 0u);
    EXPECT_EQ(s.engine_version, "diagnostic-prototype-0.1.0");
    EXPECT_EQ(s.rule_set_version, "phase5e-vkr13-corrections-0.1");
    EXPECT_EQ(s.state_machine, "phase5e-v5-prototype-0.1");
    EXPECT_EQ(s.definition_snapshot_sha256, journal_sha256_hex(definitions_snapshot_text(s.definitions)));
    EXPECT_EQ(s.definitions[0].id, "T2");  // request order kept
    EXPECT_EQ(s.created_at, kT0);
    // Not an equality: the clock is read separately for each stamp, and push_audit sets updated_at
    // once more.
    EXPECT_LE(s.created_at, s.updated_at);
    ASSERT_EQ(s.hypotheses.size(), 2u);
    EXPECT_EQ(s.hypotheses[1], (Hypothesis{"H2", "forum", HypothesisStatus::Active, {}, {}}));
    EXPECT_EQ(s.max_retries, 3u);
    EXPECT_FALSE(s.pending);
    EXPECT_FALSE(s.migration_record);
    EXPECT_FALSE(s.stop_requested);
    EXPECT_TRUE(s.test_history.empty() && s.declined_tests.empty() && s.blocked_tests.empty() &&
                s.retry_counters.empty() && s.issue_counters.empty());
    ASSERT_EQ(s.audit.size(), 1u);
    EXPECT_EQ(s.audit[0].sequence, 1u);
    EXPECT_EQ(s.audit[0].event, "SESSION_CREATED");
    // Compared as canonical text, which fixes the key order and shows that no further member is
    // present.
    EXPECT_EQ(journal_value_to_json_text(s.audit[0].detail),
              R"({"guided_repair_activation":false,"physical_execution":false,"raw_eligible":true,)"
              R"("verification_promotion":false})");
}

TEST(SessionStart, PushAuditNumbersEntriesWithoutGapsAndStampsTheSession) {
    ScopedClock clock;
    Session s = new_session();
    for (int i = 0; i < 4; ++i) {
        clock.advance(5);
        push_audit(s, "E" + std::to_string(i), json::Value(i));
    }
    // The creation entry plus the four pushed here. An ASSERT, because the checks after it index
    // into the trail and take its last entry.
    ASSERT_EQ(s.audit.size(), 5u);
    for (std::size_t i = 0; i < s.audit.size(); ++i) EXPECT_EQ(s.audit[i].sequence, i + 1);
    // Four steps of 5 seconds give 20; created_at must stay at kT0 through all of them.
    EXPECT_EQ(s.audit.back().at, kT0 + 20);
    EXPECT_EQ(s.updated_at, kT0 + 20);
    EXPECT_EQ(s.created_at, kT0);
}

}  // namespace
}  // namespace vkr::diagnostic
