// The research registry on a real database file: the known batch imported once whatever
// the number of imports, searches ranked and bounded, reviews appended without touching
// verification, and every code the view shows.
#include "research_registry/research_action.h"

#include <gtest/gtest.h>

#include <string>

#include "base/scratch_dir_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "json/writer.h"
#include "research_registry/registry_store.h"

namespace vkr::research {
namespace {

using knowledge_loader::ResearchRecordKind;

// Builds one pack record from the parts the tests vary. The evidence level follows the kind:
// CommunityRepairClaim gets SOURCE_CLAIM, any other kind AI_INFERENCE. The source is fixed to
// "notes", so a record from another source has to be re-pointed afterwards.
knowledge_loader::Record record(std::string id, ResearchRecordKind kind, std::string model, json::Value original) {
    return {.id = std::move(id),
            .kind = kind,
            .source_id = "notes",
            .evidence_level = kind == ResearchRecordKind::CommunityRepairClaim ? "SOURCE_CLAIM" : "AI_INFERENCE",
            .model = std::move(model),
            .artifact_path = std::nullopt,
            .artifact_sha256 = std::nullopt,
            .original_record = std::move(original)};
}

// Copies id, source and kind from the record as it stands, so call it only once those are final; a
// later change to the record would leave its outcome disagreeing with it. The digest is a filler
// of the right length, 64 characters, the same for every record.
knowledge::RecordOutcome outcome_of(const knowledge_loader::Record& r) {
    return {.record_id = r.id, .source_id = r.source_id, .status = "RESEARCH_ONLY", .reasons = {},
            .content_sha256 = std::string(64, 'a'), .kind = r.kind};
}

// A small pack: a field case, a hypothesis and a raw report, two sources, one relation.
knowledge::LoadedKnowledgePack small_pack() {
    knowledge::LoadedKnowledgePack pack;
    pack.pack_version = "0.1.0";
    // The import test reads the reply's sources by position and expects BODY_READ first,
    // SNIPPET_ONLY second.
    pack.sources = {
        {"raw-report", "https://source-unavailable.invalid/", "LOCAL_SNAPSHOT", "reports/a.ips", std::string(64, 'b'),
         "Synthetic"},
        {"notes", "https://source-unavailable.invalid/", "METADATA_ONLY", std::nullopt, std::nullopt, "Notes"},
    };
    // The wording is chosen so that search terms tell the records apart: "charging" stands in the
    // outcome of the case but in the part of the hypothesis, and "watchdog" only in the raw
    // report.
    pack.records = {
        record("case-13pro", ResearchRecordKind::CommunityRepairClaim, "iPhone14,2",
               json::Object{{"record_kind", "CASE"},
                            {"model_reported", "iPhone 13 Pro"},
                            {"dorer_signature", "SMC PANIC - ASSERTION"},
                            {"reported_outcome", "Hết khởi động lại sau khi thay charging flex (cáp sạc)"}}),
        record("hypothesis-prs0", ResearchRecordKind::ResearchHypothesis, "iPhone11,8",
               json::Object{{"hypothesis", "Missing Prs0 is discussed with the charging port flex"},
                            {"part", "charging port flex"}}),
        record("raw-watchdog", ResearchRecordKind::DorerSignatureExtraction, "iPhone12,1",
               json::Object{{"about", "watchdog timeout"}}),
    };
    // Must precede the loop below, which copies the source id into the outcomes; it also makes the
    // record agree with its extraction, which names "raw-report".
    pack.records[2].source_id = "raw-report";
    for (const auto& r : pack.records) pack.record_outcomes.push_back(outcome_of(r));
    // Tied to its record by record_id. The record's own JSON holds no panic text, so the preamble
    // here is what the import test expects back as the candidate's signature.
    pack.raw_fact_extractions = {{.record_id = "raw-watchdog",
                                  .source_id = "raw-report",
                                  .artifact_sha256 = std::string(64, 'b'),
                                  .model = "iPhone12,1",
                                  .dorer_string_sha256 = std::string(64, 'c'),
                                  .dorer_preamble = "panic(cpu 0 caller 0x1): userspace watchdog timeout",
                                  .family = "watchdog"}};
    pack.relations = {{"rel-1", "notes", "raw-report", "DERIVED_FROM", "notes read the report", false, std::nullopt,
                       std::nullopt}};
    return pack;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own directory, an
// empty registry and an unedited pack, and may change pack_ freely before importing.
class Registry : public ::testing::Test {
protected:
    Result<json::Value> act(std::string_view action, const json::Value& data) {
        return research_action(db_, action, data, [this]() -> Result<std::shared_ptr<const knowledge::LoadedKnowledgePack>> {
            ++pack_loads_;
            // Copies pack_ at the moment of the call: an edit made between two imports is seen by
            // the second, while a pack already handed out stays as it was.
            return std::make_shared<const knowledge::LoadedKnowledgePack>(pack_);
        });
    }
    // The reply of a search that must succeed; a failure stops the test (its callers read
    // the reply's members).
    json::Value search(std::string_view query) {
        return test_support::value_or_stop(act("research_search", json::Object{{"query", query}}), "research_search");
    }
    // The code of an action that must fail; "ok" when it succeeded.
    std::string refusal(std::string_view action, const json::Value& data) {
        return test_support::code_or_ok(act(action, data));
    }
    // Joins the candidate ids in reply order, each followed by a space, so one string comparison
    // checks both which candidates matched and their rank. Expected strings therefore end in a
    // space, and no match gives "".
    static std::string ids(const json::Value& reply) {
        std::string out;
        for (const json::Value& c : reply.get("candidates")->as_array()) out += c.get("id")->as_string() + " ";
        return out;
    }
    // The defaults are acceptable values, so a refusal case spells out only the argument it is
    // about.
    json::Value review(std::string candidate, std::string decision, std::string reviewer = "Owner",
                       std::string reason = "Needs an original log") {
        return json::Object{{"candidate_id", std::move(candidate)}, {"decision", std::move(decision)},
                            {"reason", std::move(reason)}, {"reviewer", std::move(reviewer)}};
    }

    // Must be declared before db_, whose initializer asks it for the file path. Members are
    // destroyed in reverse order, so the connection also goes before the directory.
    test_support::ScratchDir scratch_;
    store::Connection db_ = open_registry_db(scratch_.file(kRegistryFileName)).value();
    knowledge::LoadedKnowledgePack pack_ = small_pack();
    // Counts loads made through act() only; a test that passes its own loader to research_action
    // leaves it alone.
    int pack_loads_ = 0;
};

TEST_F(Registry, TheKnownBatchIsImportedOnceAsUnverifiedCandidates) {
    // The reply is a temporary, so the pointer to its stats may be used only within this one
    // expression.
    EXPECT_EQ(json::compact_json_text(*search("").get("stats")),
              R"({"case_candidates":0,"guided_eligible":0,"source_count":0,"verified_repairs":0})");
    const json::Value first = act("research_import_known", json::Object{}).value();
    EXPECT_EQ(json::compact_json_text(first),
              R"({"already_present":0,"imported_candidates":3,"imported_relations":1,"imported_sources":2,"pack_version":"0.1.0"})");
    const json::Value again = act("research_import_known", json::Object{}).value();
    // Sources, candidates and relations are counted together: 2 + 3 + 1 = 6.
    EXPECT_EQ(again.get("already_present")->get_u64(), 6u);
    EXPECT_EQ(again.get("imported_candidates")->get_u64(), 0u);

    const json::Value all = search("");
    EXPECT_EQ(ids(all), "case-13pro hypothesis-prs0 raw-watchdog ");
    // All three records count as case candidates, the hypothesis and the raw report included.
    EXPECT_EQ(json::compact_json_text(*all.get("stats")),
              R"({"case_candidates":3,"guided_eligible":0,"source_count":2,"verified_repairs":0})");
    const json::Value& field_case = all.get("candidates")->as_array()[0];
    // The pack called this record SOURCE_CLAIM; the view shows its own scale instead.
    EXPECT_EQ(field_case.get("evidence_level")->as_string(), "C_FIELD_REPORT");
    EXPECT_EQ(field_case.get("record_kind")->as_string(), "CASE");
    EXPECT_EQ(field_case.get("verification_status")->as_string(), "UNVERIFIED");
    const json::Value& raw = all.get("candidates")->as_array()[2];
    EXPECT_EQ(raw.get("evidence_level")->as_string(), "D_HYPOTHESIS");
    // The original record of the raw report carries no record_kind, unlike the field case above,
    // whose "CASE" is in its JSON.
    EXPECT_EQ(raw.get("record_kind")->as_string(), "METHOD_REFERENCE");
    EXPECT_EQ(raw.get("dorer_signature")->as_string(), "panic(cpu 0 caller 0x1): userspace watchdog timeout");
    EXPECT_EQ(raw.get("model_reported")->as_string(), "iPhone12,1");
    EXPECT_EQ(all.get("sources")->as_array()[0].get("access_status")->as_string(), "BODY_READ");
    EXPECT_EQ(all.get("sources")->as_array()[1].get("access_status")->as_string(), "SNIPPET_ONLY");
    EXPECT_EQ(all.get("relations")->as_array().size(), 1u);

    // A pack that now says something else under a held id is refused whole.
    pack_.records[0].original_record.as_object().insert("reported_outcome", "changed");
    // This source conflicts with nothing held, so it would show up if the import kept the
    // acceptable part of a pack.
    pack_.sources.push_back({"new-source", "https://source-unavailable.invalid/", "UNAVAILABLE", std::nullopt,
                             std::nullopt, "R"});
    EXPECT_EQ(refusal("research_import_known", json::Object{}), "RESEARCH_DUPLICATE_KEY");
    // Still 2 and not 3: the new source was dropped along with the conflicting record.
    EXPECT_EQ(search("").get("stats")->get("source_count")->get_u64(), 2u);
}

TEST_F(Registry, SearchMatchesEveryTermInTheNamedFieldsRankedByTheStrongestField) {
    ASSERT_TRUE(act("research_import_known", json::Object{}));
    struct Case {
        const char* query;
        const char* ids;
    };
    // Every term must match somewhere, so "charging nothing-here" finds nothing although
    // "charging" alone finds two. That query also reverses the unfiltered order, which shows the
    // ranking at work. A query of blanks acts like an empty one.
    const Case cases[] = {
        {"", "case-13pro hypothesis-prs0 raw-watchdog "},
        {"IPHONE14,2", "case-13pro "},            // model, any case
        {"iphone 13", "case-13pro "},             // every term, reported model
        {"smc panic", "case-13pro "},             // panic text
        {"watchdog", "raw-watchdog "},            // preamble and fault domain
        {"charging", "hypothesis-prs0 case-13pro "},  // part outranks outcome
        {"cáp SẠC", "case-13pro "},                 // outcome, Vietnamese capitals folded
        {"charging nothing-here", ""},
        {"   ", "case-13pro hypothesis-prs0 raw-watchdog "},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(search(c.query)), c.ids) << c.query;
    EXPECT_EQ(refusal("research_search", json::Object{{"query", std::string(257, 'q')}}), "INPUT_LIMIT");
    // A query of the wrong type is refused, not converted to text.
    EXPECT_EQ(refusal("research_search", json::Object{{"query", 5}}), "RESEARCH_REQUIRED_FIELD");
    // Together with the 257 above this pins the bound: 256 is the longest query accepted, and
    // finding nothing is still a success.
    EXPECT_TRUE(act("research_search", json::Object{{"query", std::string(256, 'q')}}));
}

TEST_F(Registry, ListsAreBoundedAndSaySo) {
    // The inclusive bound adds kMaxListed + 1 records to the three of small_pack, which gives the
    // kMaxListed + 4 expected below.
    for (std::size_t i = 0; i <= kMaxListed; ++i) {
        auto r = record("case-" + std::to_string(i), ResearchRecordKind::CommunityRepairClaim, "iPhone14,2",
                        json::Object{});
        // The outcome is taken before the record is moved from on the next line.
        pack_.record_outcomes.push_back(outcome_of(r));
        pack_.records.push_back(std::move(r));
    }
    ASSERT_TRUE(act("research_import_known", json::Object{}));
    const json::Value all = search("");
    EXPECT_EQ(all.get("candidates")->as_array().size(), kMaxListed);
    EXPECT_EQ(*all.get("candidates_limit_reached"), json::Value(true));
    // The stats count what is stored, not what is listed, so they exceed the length of the capped
    // list.
    EXPECT_EQ(all.get("stats")->get("case_candidates")->get_u64(), kMaxListed + 4);
    // Below its limit a list has no flag at all: the key is absent rather than false.
    EXPECT_EQ(all.get("sources_limit_reached"), nullptr);
    const json::Value few = search("13");
    EXPECT_EQ(few.get("candidates_limit_reached"), nullptr);
}

TEST_F(Registry, ReviewsAreAppendedAndNeverVerify) {
    ASSERT_TRUE(act("research_import_known", json::Object{}));
    struct Case {
        json::Value data;
        const char* code;
    };
    // Blank text counts as missing, whether a space or a line break. Decisions are matched
    // exactly, so "hold" fails, and VERIFIED is no decision a reviewer can give.
    const Case cases[] = {
        {json::Value("x"), "RESEARCH_REQUIRED_FIELD"},
        {review("", "HOLD"), "RESEARCH_REQUIRED_FIELD"},
        {review("case-13pro", "HOLD", " "), "RESEARCH_REQUIRED_FIELD"},
        {review("case-13pro", "HOLD", "Owner", "\n"), "RESEARCH_REQUIRED_FIELD"},
        {review("case-13pro", "HOLD", std::string(257, 'r')), "INPUT_LIMIT"},
        {review("case-13pro", "HOLD", "Owner", std::string(4001, 'r')), "INPUT_LIMIT"},
        {review("case-13pro", "VERIFIED"), "RESEARCH_INVALID_STATUS"},
        {review("case-13pro", "hold"), "RESEARCH_INVALID_STATUS"},
        {review("no-such-case", "HOLD"), "NOT_FOUND"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal("research_review", c.data), c.code) << c.code;
    // None of the nine refusals above left an event behind.
    EXPECT_TRUE(search("").get("events")->as_array().empty());

    const json::Value saved = act("research_review", review("case-13pro", "QUARANTINE", " Owner ")).value();
    EXPECT_EQ(saved.get("verification_status")->as_string(), "UNVERIFIED");
    ASSERT_TRUE(act("research_review", review("case-13pro", "REJECT", "Owner", "Outcome not independently seen")));
    const json::Value after = search("");
    // An assertion, not an expectation, because the lines below index both events.
    ASSERT_EQ(after.get("events")->as_array().size(), 2u);
    EXPECT_EQ(after.get("events")->as_array()[0].get("decision")->as_string(), "REJECT");  // newest first
    // The empty search lists case-13pro first, so index 0 is the reviewed candidate.
    const json::Value& candidate = after.get("candidates")->as_array()[0];
    EXPECT_EQ(candidate.get("latest_review")->get("decision")->as_string(), "REJECT");
    EXPECT_EQ(candidate.get("verification_status")->as_string(), "UNVERIFIED");
    EXPECT_EQ(after.get("events")->as_array()[1].get("reviewer")->as_string(), " Owner ");  // kept as typed
    EXPECT_EQ(after.get("stats")->get("verified_repairs")->get_u64(), 0u);
    // The journal refuses any change of a stored row.
    EXPECT_FALSE(db_.exec("UPDATE research_review_events SET data='{}'"));
    // The import filled this table, so the statement has rows to delete and its failure means
    // something.
    EXPECT_FALSE(db_.exec("DELETE FROM research_candidates"));
}

TEST_F(Registry, UnknownActionsAndPackFailuresWriteNothing) {
    EXPECT_EQ(refusal("research_list", json::Object{}), "UNKNOWN_RESEARCH_ACTION");
    // Stands in for a pack that cannot be loaded; its code is expected to reach the caller
    // unchanged.
    const auto failing = []() -> Result<std::shared_ptr<const knowledge::LoadedKnowledgePack>> {
        return fail("KNOWLEDGE_SNAPSHOT_MISMATCH");
    };
    EXPECT_EQ(test_support::code_or_ok(research_action(db_, "research_import_known", json::Object{}, failing)),
              "KNOWLEDGE_SNAPSHOT_MISMATCH");
    EXPECT_EQ(search("").get("stats")->get("case_candidates")->get_u64(), 0u);
    // The unknown action and the search went through act(), whose loader would have counted a
    // call.
    EXPECT_EQ(pack_loads_, 0);  // only an import asks for the pack
}

// Needs no fixture, since the file under test must not be a registry.
TEST(RegistryStore, AForeignDatabaseIsRefusedAndLeftAsItWas) {
    test_support::ScratchDir scratch;
    {
        // The inner block closes this connection before the registry tries the same file.
        store::Connection other = store::Connection::open(scratch.file("other.sqlite")).value();
        ASSERT_TRUE(other.exec("CREATE TABLE t(x)"));
    }
    EXPECT_EQ(test_support::code_or_ok(open_registry_db(scratch.file("other.sqlite"))), "FOREIGN_DATABASE_REJECTED");
    store::Connection again = store::Connection::open(scratch.file("other.sqlite")).value();
    // The one row is table t; anything the registry had created would raise the count.
    EXPECT_EQ(again.query_int64("SELECT count(*) FROM sqlite_master").value(), 1);
}

}  // namespace
}  // namespace vkr::research
