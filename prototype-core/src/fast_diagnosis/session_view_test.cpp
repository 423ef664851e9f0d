/*
 * Exercises the fast session view on sessions that are started through the shared fixtures and
 * then altered in memory. The fixture holds one scratch database and a context pointing at it; a
 * test takes a session, changes its fields, the context or the stored notes, builds the view and
 * compares members of the JSON answer. A large table covers how gates, next test, stage and retry
 * flag follow from the session, and the remaining tests cover the copied facts, a swapped pack,
 * the notes read and snapshots that cannot be previewed again.
 */
#include "fast_diagnosis/session_view.h"

#include <gtest/gtest.h>

#include "base/scratch_dir_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "fast_diagnosis/fast_fixtures_for_tests.h"
#include "fast_diagnosis/research_notes.h"
#include "json/writer.h"

namespace vkr::fast {
namespace {

using diagnostic::HypothesisStatus;
using diagnostic::Session;
using diagnostic::State;
using test_fixtures::intake;
using test_fixtures::ips_report;
using test_fixtures::parse;

class SessionViewTest : public ::testing::Test {
protected:
    SessionViewTest() : context_(test_fixtures::context(dir_ / "fast.sqlite")) {
        // With the notes table in place, a session without notes reads as an empty array, which
        // SessionFactsLaidOverThePreview expects.
        store::Connection connection = *store::Connection::open(context_.database_path.string());
        EXPECT_TRUE(connection.exec(kResearchNotesSchema));
    }
    // `danger` goes into the intake before the session starts, because the view rebuilds its
    // preview from the intake stored in the snapshot. The other states are reached by changing the
    // returned session afterwards.
    Session session(std::string symptom = "RESTART", bool danger = false) {
        diagnostic::Intake in = intake(ips_report(), std::move(symptom));
        in.danger = danger;
        return test_fixtures::started_session(in, context_);
    }
    json::Value view(const Session& s) {
        return ::vkr::test_support::value_or_stop(fast_session_view(context_, s), "fast_session_view");
    }
    // With the defaults this is a result that completes its test. A partial or a quarantined one
    // leaves the gate of that test open.
    static diagnostic::Record result_for(std::string test_id, diagnostic::Tev tev = diagnostic::Tev::Valid,
                                         bool quarantined = false) {
        diagnostic::Record record;
        record.evidence.test_definition_id = std::move(test_id);
        record.tev = tev;
        record.quarantined = quarantined;
        return record;
    }

    // Must stay declared before `context_`: members are initialised in declaration order, and the
    // context's path is made from this directory.
    test_support::ScratchDir dir_;
    FastContext context_;
};

// Joins the gates in view order, one word and one blank each, with "-" for a null reason. Two open
// gates give "- - " and a view without gates gives "", so the trailing blank belongs in the
// expected strings.
std::string gate_reasons(const json::Value& view) {
    std::string reasons;
    for (const json::Value& gate : view.get("safety_gates")->as_array()) {
        const json::Value& reason = *gate.get("blocked_reason");
        reasons += (reason.is_null() ? std::string("-") : reason.as_string()) + " ";
    }
    return reasons;
}

TEST_F(SessionViewTest, GatesNextTestStageAndRetryFlag) {
    struct Case {
        std::string_view name;
        std::string_view symptom;
        bool danger;
        // A plain function pointer, so the lambdas of the table cannot capture; whatever they need
        // must be reachable from the session.
        void (*change)(Session&);
        std::string_view gates;
        std::string_view next_test;  // empty: null
        std::string_view stage;
        bool retry = false;
    };
    // RESTART brings two tests, SYMPTOM_HISTORY before EXTERNAL_OBSERVATION, and NO_CHARGE brings
    // three, which fixes the number of words in `gates`. Several rows set two causes at once to
    // pin which reason wins; danger, for example, hides RAW_LOG_REQUIRED. The row where only the
    // engine state says that no cause was identified changes the stage alone: its gates stay open
    // and a next test is still named.
    const Case cases[] = {
        {"fresh", "RESTART", false, [](Session&) {}, "- - ", "SYMPTOM_HISTORY", "EXTERNAL_FAULT_ISOLATION"},
        {"all ruled out", "RESTART", false,
         [](Session& s) {
             for (auto& h : s.hypotheses) h.status = HypothesisStatus::RuledOutWithEvidence;
             // A stop request alone would read SESSION_STOPPED, as a later row shows. Here it is
             // set to prove that ruling out every hypothesis takes precedence.
             s.stop_requested = true;
         },
         "CAUSE_NOT_IDENTIFIED CAUSE_NOT_IDENTIFIED ", "", "CAUSE_NOT_IDENTIFIED"},
        {"engine says cause not identified", "RESTART", false, [](Session& s) { s.state = State::CauseNotIdentified; },
         "- - ", "SYMPTOM_HISTORY", "CAUSE_NOT_IDENTIFIED"},
        {"snapshot without a digest", "RESTART", false,
         [](Session& s) { s.knowledge_snapshot.as_object().erase("manifest_sha256"); },
         "KNOWLEDGE_SNAPSHOT_CHANGED KNOWLEDGE_SNAPSHOT_CHANGED ", "", "NO_SAFE_USEFUL_TEST"},
        {"another family", "RESTART", false, [](Session& s) { s.device.model = "iPad13,4"; },
         "UNSUPPORTED_DEVICE_FAMILY UNSUPPORTED_DEVICE_FAMILY ", "", "NO_SAFE_USEFUL_TEST"},
        {"model with a trailing blank", "RESTART", false, [](Session& s) { s.device.model = "iPhone14,2 "; },
         "UNSUPPORTED_DEVICE_FAMILY UNSUPPORTED_DEVICE_FAMILY ", "", "NO_SAFE_USEFUL_TEST"},
        {"unknown model", "RESTART", false, [](Session& s) { s.device.model = "UNKNOWN"; }, "- - ", "SYMPTOM_HISTORY",
         "EXTERNAL_FAULT_ISOLATION"},
        {"manual review", "RESTART", false, [](Session& s) { s.state = State::ManualReviewRequired; },
         "SESSION_STOPPED SESSION_STOPPED ", "", "NO_SAFE_USEFUL_TEST"},
        {"stop requested", "RESTART", false, [](Session& s) { s.stop_requested = true; },
         "SESSION_STOPPED SESSION_STOPPED ", "", "NO_SAFE_USEFUL_TEST"},
        {"not raw-eligible", "RESTART", false, [](Session& s) { s.raw_eligible = false; },
         "RAW_LOG_REQUIRED RAW_LOG_REQUIRED ", "", "NO_SAFE_USEFUL_TEST"},
        {"danger and not raw-eligible", "RESTART", true, [](Session& s) { s.raw_eligible = false; },
         "SAFETY_STOP SAFETY_STOP ", "", "NO_SAFE_USEFUL_TEST"},
        {"suspended is not stopped", "RESTART", false, [](Session& s) { s.state = State::SessionSuspended; }, "- - ",
         "SYMPTOM_HISTORY", "EXTERNAL_FAULT_ISOLATION"},
        {"declined and blocked", "RESTART", false,
         [](Session& s) {
             s.declined_tests = {"SYMPTOM_HISTORY"};
             // SYMPTOM_HISTORY is both declined and blocked and reads DECLINED, so the refusal
             // wins. EXTERNAL_OBSERVATION is only blocked and reads RETRY_LIMIT.
             s.blocked_tests = {"SYMPTOM_HISTORY", "EXTERNAL_OBSERVATION"};
         },
         "DECLINED RETRY_LIMIT ", "", "NO_SAFE_USEFUL_TEST"},
        {"issued as often as allowed", "RESTART", false,
         [](Session& s) { s.issue_counters = {{"SYMPTOM_HISTORY", 3}, {"EXTERNAL_OBSERVATION", 2}}; },
         "RETRY_LIMIT - ", "EXTERNAL_OBSERVATION", "EXTERNAL_FAULT_ISOLATION", true},
        {"issued before, something pending", "RESTART", false,
         [](Session& s) {
             // One earlier issue is below the limit, so the gate stays open. In the row above, the
             // next test was issued twice with nothing pending and the retry flag is true; here
             // the pending execution keeps it false.
             s.issue_counters = {{"SYMPTOM_HISTORY", 1}};
             s.pending = diagnostic::Execution{.id = "e1", .definition_id = "SYMPTOM_HISTORY"};
         },
         "- - ", "SYMPTOM_HISTORY", "EXTERNAL_FAULT_ISOLATION", false},
        {"completed, quarantined and partial", "RESTART", false,
         [](Session& s) {
             // Only the valid, unquarantined result closes a gate. EXTERNAL_OBSERVATION has two
             // records, one partial and one valid but quarantined, and is still offered as the
             // next test.
             s.test_history = {result_for("SYMPTOM_HISTORY"), result_for("EXTERNAL_OBSERVATION", diagnostic::Tev::Partial),
                               result_for("EXTERNAL_OBSERVATION", diagnostic::Tev::Valid, true)};
         },
         "ALREADY_COMPLETED - ", "EXTERNAL_OBSERVATION", "EXTERNAL_FAULT_ISOLATION"},
        {"equal priorities keep definition order", "RESTART", false,
         [](Session& s) {
             // With every priority tied at 5, only the position in `definitions` can decide.
             // Swapping the first two therefore makes EXTERNAL_OBSERVATION the next test instead
             // of SYMPTOM_HISTORY.
             for (auto& d : s.definitions) d.priority = 5;
             std::swap(s.definitions[0], s.definitions[1]);
         },
         "- - ", "EXTERNAL_OBSERVATION", "EXTERNAL_FAULT_ISOLATION"},
        {"all tests done, mainboard open", "NO_CHARGE", false,
         [](Session& s) {
             // A valid result for each definition leaves no test to offer, so the stage depends on
             // whether the mainboard hypothesis is still open.
             for (const auto& d : s.definitions) s.test_history.push_back(result_for(d.id));
         },
         "ALREADY_COMPLETED ALREADY_COMPLETED ALREADY_COMPLETED ", "", "MAINBOARD_REVIEW_CANDIDATE"},
        {"all tests done, mainboard ruled out", "NO_CHARGE", false,
         [](Session& s) {
             for (const auto& d : s.definitions) s.test_history.push_back(result_for(d.id));
             // Index 2 is the mainboard hypothesis of the NO_CHARGE set, so this row depends on
             // the order in which the hypotheses are created. Ruling it out removes the review
             // candidate and leaves NO_SAFE_USEFUL_TEST.
             s.hypotheses[2].status = HypothesisStatus::RuledOutWithEvidence;
         },
         "ALREADY_COMPLETED ALREADY_COMPLETED ALREADY_COMPLETED ", "", "NO_SAFE_USEFUL_TEST"},
        {"all tests done, danger", "NO_CHARGE", true,
         [](Session& s) {
             // The same history as two rows above, but the danger flag replaces ALREADY_COMPLETED
             // with SAFETY_STOP and also keeps the stage from reaching the mainboard review.
             for (const auto& d : s.definitions) s.test_history.push_back(result_for(d.id));
         },
         "SAFETY_STOP SAFETY_STOP SAFETY_STOP ", "", "NO_SAFE_USEFUL_TEST"},
        {"no definitions, mainboard open", "NO_CHARGE", false, [](Session& s) { s.definitions.clear(); }, "", "",
         "MAINBOARD_REVIEW_CANDIDATE"},
        {"no definitions, no mainboard", "RESTART", false, [](Session& s) { s.definitions.clear(); }, "", "",
         "NO_SAFE_USEFUL_TEST"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a newly started session, so a change made by one row cannot reach the
        // next.
        Session s = session(std::string(c.symptom), c.danger);
        c.change(s);
        const json::Value v = view(s);
        EXPECT_EQ(gate_reasons(v), c.gates);
        EXPECT_EQ(*v.get("next_test"), c.next_test.empty() ? json::Value() : json::Value(c.next_test));
        EXPECT_EQ(*v.get("stage"), json::Value(c.stage));
        EXPECT_EQ(*v.get("retry_confirmation_required"), json::Value(c.retry));
    }
}

TEST_F(SessionViewTest, SessionFactsLaidOverThePreview) {
    Session s = session("NO_CHARGE");
    s.revision = 4;
    // One evidence entry on a hypothesis that is not ruled out is what turns its display status
    // into TESTED_INCONCLUSIVE, checked below.
    s.hypotheses[0].evidence_log = {"e1"};
    const json::Value v = view(s);
    EXPECT_EQ(*v.get("session_id"), json::Value(s.session_id));
    EXPECT_EQ(*v.get("revision"), json::Value(4u));
    EXPECT_EQ(*v.get("engine_state"), json::Value("HYPOTHESIS_SET_ACTIVE"));
    EXPECT_EQ(*v.get("engine_version"), json::Value("diagnostic-prototype-0.1.0"));
    EXPECT_EQ(*v.get("knowledge_snapshot_id"), json::Value(s.knowledge_snapshot_id));
    EXPECT_EQ(*v.get("snapshot"), s.knowledge_snapshot);
    EXPECT_EQ(*v.get("source_text"), json::Value(s.source_text));
    EXPECT_EQ(*v.get("persisted"), json::Value(true));
    EXPECT_TRUE(v.get("pending")->is_null());
    EXPECT_EQ(*v.get("history"), json::Value::empty_array());
    EXPECT_EQ(*v.get("audit"), json::Value::empty_array());
    EXPECT_EQ(*v.get("research_notes"), json::Value::empty_array());
    EXPECT_EQ(v.get("test_details")->as_array().size(), 3u);
    EXPECT_EQ(*v.get("hypotheses")->as_array()[0].get("display_status"), json::Value("TESTED_INCONCLUSIVE"));
    EXPECT_EQ(*v.get("board_assessment")->get("reported"), parse(R"({"model":"iPhone14,2","revision":null})"));
    // The preview's own keys stay.
    EXPECT_EQ(*v.get("missing"), json::Value::empty_array());
    // The inventory is there only while the knowledge is not blocked; ReplacedPackBlocksEveryTest
    // shows the short form that takes its place.
    EXPECT_TRUE(v.get("knowledge")->get("inventory"));
    EXPECT_EQ(*v.get("model"), json::Value("iPhone14,2"));
}

TEST_F(SessionViewTest, ReplacedPackBlocksEveryTest) {
    // The session has to start before the pack is swapped, so that its snapshot carries the digest
    // of the first pack.
    const Session s = session();
    FastKnowledge other = test_fixtures::small_pack();
    other.manifest_sha256 = std::string(64, 'c');
    // The database path is kept and only the pack changes, so the blocked gates can come from
    // nothing but the differing digest.
    context_ = test_fixtures::context(context_.database_path, other);
    const json::Value v = view(s);
    EXPECT_EQ(gate_reasons(v), "KNOWLEDGE_SNAPSHOT_CHANGED KNOWLEDGE_SNAPSHOT_CHANGED ");
    // The whole member is compared: a blocked view gives the reason, the pack version and the
    // session's own snapshot id, and no other knowledge.
    EXPECT_EQ(*v.get("knowledge"), parse(R"({"blocked":"KNOWLEDGE_SNAPSHOT_CHANGED","pack_version":"1.0.0",)"
                                         R"("snapshot_id":")" + s.knowledge_snapshot_id + R"("})"));
}

TEST_F(SessionViewTest, NotesOfTheSessionOrTheReadError) {
    const Session s = session();
    ASSERT_TRUE(record_research_note(context_.database_path, s.session_id, R"({"note":"a"})", "d1"));
    // A note under another session id, which must not appear in this session's list.
    ASSERT_TRUE(record_research_note(context_.database_path, "other", R"({"note":"b"})", "d2"));
    EXPECT_EQ(*view(s).get("research_notes"), parse(R"([{"note":"a"}])"));

    store::Connection connection = *store::Connection::open(context_.database_path.string());
    // Written by direct SQL to store a payload that is not valid JSON. One unreadable row replaces
    // the whole list with the error, including the good note stored before it.
    ASSERT_TRUE(connection.exec("INSERT INTO fast_research_notes(session_id,payload,sha256) VALUES('" +
                                s.session_id + "','{','d3')"));
    const json::Value v = view(s);
    EXPECT_EQ(*v.get("research_notes"), parse(R"({"error":"RESEARCH_NOTES_READ_ERROR"})"));
    // The failed notes read stays inside its own member; the next test is still worked out.
    EXPECT_EQ(*v.get("next_test"), json::Value("SYMPTOM_HISTORY"));

    // A database file that does not exist gives the same error member, and the view as a whole
    // still succeeds.
    context_.database_path = dir_ / "absent.sqlite";
    EXPECT_EQ(*view(s).get("research_notes"), parse(R"({"error":"RESEARCH_NOTES_READ_ERROR"})"));
}

TEST_F(SessionViewTest, StoredIntakeThatCannotBeRebuiltIsAnIntegrityFailure) {
    struct Case {
        std::string_view name;
        void (*change)(Session&);
    };
    // Each row damages one input of the rebuild. The first four touch the stored snapshot: a
    // missing intake, a snapshot of the wrong kind, an unknown key and a symptom in the wrong
    // case. The last touches the session's own `source_text`, with 2,097,153 blanks, one more than
    // 2 * 1024 * 1024.
    const Case cases[] = {
        {"no intake", [](Session& s) { s.knowledge_snapshot.as_object().erase("intake"); }},
        {"snapshot not an object", [](Session& s) { s.knowledge_snapshot = json::Value("x"); }},
        {"intake with a stray key",
         [](Session& s) { s.knowledge_snapshot.as_object()["intake"].as_object().insert("admin", true); }},
        {"intake with a bad symptom",
         [](Session& s) { s.knowledge_snapshot.as_object()["intake"].as_object().insert("symptom", "restart"); }},
        {"text over the limit", [](Session& s) { s.source_text.assign(2'097'153, ' '); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s = session();
        c.change(s);
        const Result<json::Value> built = fast_session_view(context_, s);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error().code, "SESSION_INTEGRITY_FAILED");
    }
}

}  // namespace
}  // namespace vkr::fast
