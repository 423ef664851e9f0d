// The input checks around fast actions: a bundle id turned into a reference, a session's
// text held against its bundle, correction review, and the provenance every reply that
// names a session carries.
#include "input_runtime/session_input_links.h"

#include <gtest/gtest.h>

#include "input_runtime/correction_chain.h"
#include "input_runtime/input_fixtures_for_tests.h"
#include "input_runtime/input_store.h"
#include "shell/record_read.h"
#include "shell/test_support.h"

namespace vkr::input {
namespace {

using test_support::parse;
namespace fx = fixtures;

// Runs the checks against a real input store in a scratch directory, with the journal replaced by
// one session in memory. The environment variable leads the code under test to that directory, and
// `store` has to be the file input_store_path names there, since the tests write through the one
// and the checks read through the other. `scratch` must stay the first member: the initializers of
// `data_dir` and `store` use it.
class SessionInputLinks : public ::testing::Test {
protected:
    test_support::ScratchDir scratch;
    test_support::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", scratch.path().string()};
    std::filesystem::path store = scratch / "dorer-inputs-v1.sqlite";
    diagnostic::Session session;  // what the journal answers for "s1"

    // The null reference means no bundle, so the text check has nothing to compare until
    // refer_session_to is called.
    SessionInputLinks() {
        session.session_id = "s1";
        session.source_text = std::string(fx::kFullReport);
        session.knowledge_snapshot = parse(R"({"intake":{"input_bundle_ref":null}})");
    }
    // Copies `session` at each call, not when the loader is made, so a test can change the session
    // between two actions. It also checks that the data directory is the one handed down.
    SessionLoader loader() {
        return [this](const std::filesystem::path& dir, std::string_view id) -> Result<diagnostic::Session> {
            EXPECT_EQ(dir, scratch.path());
            if (id != session.session_id) return fail("SESSION_NOT_FOUND");
            return session;
        };
    }
    // Stores a draft as a bundle and answers its id, the value an action passes as
    // `input_bundle_id`.
    std::string save(const fx::DraftSpec& spec) {
        const json::Value bundle = *write_input_bundle(store, shell::read_record<Draft>(fx::draft(spec)).value(),
                                                       recognition_db::PackSource::compiled_in_only());
        return bundle.get("id")->as_string();
    }
    Result<std::optional<std::string>> resolve(std::string_view action, json::Value& data) {
        return resolve_session_input_reference(action, data, loader());
    }
    // Folds success and error code into one text, so that both fit the same column of a table.
    // `data` is taken by value: the changes made to it stay out of the caller's copy.
    std::string resolve_code(std::string_view action, json::Value data) {
        Result<std::optional<std::string>> resolved = resolve(action, data);
        return resolved ? std::string("resolved") : resolved.error().code;
    }
    // Alters the store behind the code's back. ASSERT_TRUE leaves only this function when it
    // fails; the calling test runs on.
    void run_outside(const std::string& sql) {
        auto connection = open_input_store(store).value();
        ASSERT_TRUE(connection.exec(sql)) << sql;
    }
    // Sets only the snapshot's reference and writes no link row, so by itself it exercises the
    // path on which the bundle is read by that reference.
    void refer_session_to(const std::string& bundle_id) {
        session.knowledge_snapshot = parse(R"({"intake":{"input_bundle_ref":")" + bundle_id + R"("}})");
    }
};

TEST_F(SessionInputLinks, GivenBundleBecomesTheReference) {
    const std::string id = save({});
    json::Value data = parse(R"({"raw_text":"","source_type":"RAW_DORER_LOG","symptom":"RESTART"})");
    // Replaces the empty text above; left empty, it would not equal the bundle's corrected text
    // and the id would be refused.
    data.as_object().insert("raw_text", std::string(fx::kFullReport));
    data.as_object().insert("input_bundle_id", id);
    const Result<std::optional<std::string>> resolved = resolve("fast_start", data);
    ASSERT_TRUE(resolved) << resolved.error().code;
    // The first star opens the Result, the second the optional id inside it.
    EXPECT_EQ(**resolved, id);
    EXPECT_FALSE(data.get("input_bundle_id"));
    EXPECT_EQ(*data.get("input_bundle_ref"), json::Value(id));
    EXPECT_EQ(*data.get("source_type"), json::Value("RAW_DORER_LOG"));  // a full log keeps the page's choice
}

// The text matches the bundle, so the only thing at stake is the source type: the page claims a
// raw log and the bundle's classification overwrites the claim.
TEST_F(SessionInputLinks, ScreenshotBundleForcesItsSourceType) {
    const std::string id = save(fx::image_draft());
    json::Value data = json::Object{{"raw_text", std::string(fx::kFullReport)},
                                    {"source_type", "RAW_DORER_LOG"},
                                    {"input_bundle_id", id}};
    ASSERT_TRUE(resolve("fast_start", data));
    EXPECT_EQ(*data.get("source_type"), json::Value("USER_INTERPRETATION"));
}

TEST_F(SessionInputLinks, RefusalsBeforeTheAction) {
    const std::string id = save({});
    const std::string report(fx::kFullReport);
    std::string changed = report;
    // Keeps the length the same, so only a comparison of content can notice the change.
    changed.back() = ' ';
    struct Case {
        std::string_view name;
        std::string_view action;
        json::Value data;
        std::string_view code;
    };
    // The two "s9" rows differ in the action alone: fast_issue gets through an empty correction
    // chain and fails at the loader, while fast_get never asks for the session. The row without a
    // text shows that a missing `raw_text` reads as null and so differs from the bundle's text.
    const Case cases[] = {
        {"reference from the page", "fast_preview", parse(R"({"input_bundle_ref":"x"})"),
         "INPUT_REFERENCE_IS_NATIVE_ONLY"},
        {"null reference from the page", "fast_list", parse(R"({"input_bundle_ref":null})"),
         "INPUT_REFERENCE_IS_NATIVE_ONLY"},
        {"text differs by one character", "fast_start",
         json::Object{{"raw_text", changed}, {"input_bundle_id", id}}, "INPUT_TEXT_MISMATCH"},
        {"no text", "fast_start", json::Object{{"input_bundle_id", id}}, "INPUT_TEXT_MISMATCH"},
        {"unknown bundle", "fast_start",
         json::Object{{"raw_text", report}, {"input_bundle_id", std::string(64, '0')}}, "INPUT_BUNDLE_NOT_FOUND"},
        {"bundle id not a text is dropped", "fast_start", parse(R"({"input_bundle_id":7})"), "resolved"},
        {"data not an object", "fast_start", parse("[1]"), "resolved"},
        {"unknown session", "fast_issue", parse(R"({"session_id":"s9"})"), "SESSION_NOT_FOUND"},
        {"reading action skips the session", "fast_get", parse(R"({"session_id":"s9"})"), "resolved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolve_code(c.action, c.data), c.code);
    }
}

// No link row exists here, so the bundle is found through the snapshot's reference. One added
// space in the session's text is enough for a refusal, while a reading action skips the
// comparison.
TEST_F(SessionInputLinks, SessionTextMustStillBeItsBundleText) {
    refer_session_to(save({}));
    EXPECT_EQ(resolve_code("fast_issue", parse(R"({"session_id":"s1"})")), "resolved");
    session.source_text += " ";
    EXPECT_EQ(resolve_code("fast_issue", parse(R"({"session_id":"s1"})")), "INPUT_TEXT_MISMATCH");
    EXPECT_EQ(resolve_code("fast_get", parse(R"({"session_id":"s1"})")), "resolved");
}

TEST_F(SessionInputLinks, CorrectedSessionTakesOnlyReadingActionsAndNotes) {
    // One correction is enough to require review, even for a session without a bundle.
    ASSERT_TRUE(append_input_correction(store, "s1", parse(R"({"note":"wrong"})")));
    // "fast_x" is no known action and is refused too: the check lists what may pass, not what is
    // blocked.
    for (std::string_view action : {"fast_issue", "fast_submit", "fast_skip", "fast_suspend", "fast_resume", "fast_x"}) {
        EXPECT_EQ(resolve_code(action, parse(R"({"session_id":"s1"})")), "INPUT_CORRECTION_REVIEW_REQUIRED") << action;
    }
    for (std::string_view action : {"fast_record_note", "fast_get", "fast_notes", "fast_audit"}) {
        EXPECT_EQ(resolve_code(action, parse(R"({"session_id":"s1"})")), "resolved") << action;
    }
    json::Value reply = parse(R"({"session_id":"s1","engine_state":"HYPOTHESIS_SET_ACTIVE","next_test":"T1"})");
    // Even a reading action's reply has its engine state and next test overridden while review is
    // required.
    ASSERT_TRUE(link_session_input_bundle(reply, "fast_get", std::nullopt));
    EXPECT_EQ(*reply.get("engine_state"), json::Value("MANUAL_REVIEW_REQUIRED"));
    EXPECT_TRUE(reply.get("next_test")->is_null());
    EXPECT_EQ(*reply.get("input_provenance")->get("manual_review_required"), json::Value(true));
    EXPECT_EQ(reply.get("input_provenance")->get("corrections")->as_array().size(), 1u);
}

TEST_F(SessionInputLinks, DamagedBundleAllowsOnlyTheReadingActions) {
    const std::string id = save({});
    refer_session_to(id);
    // With the link row in place, the damaged bundle is met while the correction chain is being
    // read.
    run_outside("INSERT INTO input_links VALUES('s1','" + id + "')");
    // Changes the stored payload but not the id, so the content no longer agrees with its hash.
    run_outside("DROP TRIGGER input_no_update; UPDATE input_bundles SET payload=replace(payload,'i2c2','i2c3')");
    // A note fails here although review would let it pass, because the chain is read before the
    // exemption for notes is looked at.
    for (std::string_view action : {"fast_issue", "fast_record_note"}) {
        EXPECT_EQ(resolve_code(action, parse(R"({"session_id":"s1"})")), "INPUT_BUNDLE_HASH_MISMATCH") << action;
    }
    EXPECT_EQ(resolve_code("fast_get", parse(R"({"session_id":"s1"})")), "resolved");
    json::Value reply = json::Object{{"session_id", "s1"}, {"next_test", "T1"}};
    // The call itself succeeds: the damage is reported inside the reply, which still reaches the
    // page.
    ASSERT_TRUE(link_session_input_bundle(reply, "fast_get", std::nullopt));
    EXPECT_EQ(*reply.get("input_provenance"),
              parse(R"({"bundle":null,"error":"INPUT_BUNDLE_HASH_MISMATCH","manual_review_required":true})"));
    EXPECT_EQ(*reply.get("engine_state"), json::Value("MANUAL_REVIEW_REQUIRED"));
}

TEST_F(SessionInputLinks, ProvenanceInItsThreeForms) {
    const std::string id = save({});
    const json::Value snapshot = parse(R"({"intake":{"input_bundle_ref":")" + id + R"("}})");
    const json::Value bundle = *read_input_bundle(store, id);

    // Normal: a new session linked at its start.
    json::Value started = json::Object{{"session_id", "s1"}, {"snapshot", snapshot}, {"next_test", "T1"}};
    // The link row is written before the provenance is read, so the bundle comes from the row and
    // no recovery flag appears.
    ASSERT_TRUE(link_session_input_bundle(started, "fast_start", id));
    EXPECT_EQ(*started.get("input_provenance"),
              json::Value(json::Object{{"bundle", bundle}, {"corrections", json::Array{}},
                                       {"manual_review_required", false}}));
    EXPECT_EQ(*started.get("next_test"), json::Value("T1"));
    EXPECT_FALSE(started.get("input_link_warning"));
    // A later reply of the same session finds the link row.
    json::Value later = json::Object{{"session_id", "s1"}, {"snapshot", snapshot}};
    // No bundle id is passed this time. Equality with the first reply also shows that the row was
    // used, since recovery through the snapshot would add a member.
    ASSERT_TRUE(link_session_input_bundle(later, "fast_get", std::nullopt));
    EXPECT_EQ(*later.get("input_provenance"), *started.get("input_provenance"));

    // Recovered: the link row could not be written, the snapshot still names the bundle.
    run_outside("CREATE TRIGGER no_links BEFORE INSERT ON input_links BEGIN SELECT RAISE(ABORT,'x');END;");
    json::Value unlinked = json::Object{{"session_id", "s2"}, {"snapshot", snapshot}};
    ASSERT_TRUE(link_session_input_bundle(unlinked, "fast_start", id));
    EXPECT_EQ(*unlinked.get("input_link_warning"), json::Value("LOOKUP_INDEX_NOT_WRITTEN_SNAPSHOT_REFERENCE_RETAINED"));
    EXPECT_EQ(*unlinked.get("input_provenance"),
              json::Value(json::Object{{"bundle", bundle}, {"corrections", json::Array{}},
                                       {"manual_review_required", false}, {"recovered_via_snapshot", true}}));

    // Without a reference in the reply: the chain as it is.
    json::Value plain = parse(R"({"session_id":"s3"})");
    // With no snapshot in the reply there is nothing to compare the chain with, and it is passed
    // on unchanged.
    ASSERT_TRUE(link_session_input_bundle(plain, "fast_get", std::nullopt));
    EXPECT_EQ(*plain.get("input_provenance"), parse(R"({"bundle":null,"corrections":[],"manual_review_required":false})"));

    // Error: the linked bundle is not the one the snapshot names.
    json::Value mismatched = json::Object{
        {"session_id", "s1"}, {"snapshot", parse(R"({"intake":{"input_bundle_ref":")" + std::string(64, 'e') + R"("}})")}};
    // The row written for "s1" above still names the real bundle, while this snapshot names
    // another one.
    ASSERT_TRUE(link_session_input_bundle(mismatched, "fast_get", std::nullopt));
    EXPECT_EQ(*mismatched.get("input_provenance"),
              parse(R"({"bundle":null,"error":"INPUT_REFERENCE_MISMATCH","manual_review_required":true})"));

    // A reply that names no session is left alone.
    json::Value list = parse(R"({"sessions":[]})");
    // Comparing the whole reply shows that no provenance was added either.
    ASSERT_TRUE(link_session_input_bundle(list, "fast_list", std::nullopt));
    EXPECT_EQ(list, parse(R"({"sessions":[]})"));
}

}  // namespace
}  // namespace vkr::input
