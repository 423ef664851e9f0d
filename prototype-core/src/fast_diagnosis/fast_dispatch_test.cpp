/*
 * Drives the dispatcher by action name against a database file in a scratch directory, then checks
 * replies and error codes, and the tables themselves where a reply cannot prove what was stored.
 * Requests are built from the view in an earlier reply, which supplies the session id and
 * revision, so a chain of actions must pass on the newest view. Sessions normally begin with
 * fast_start; those with an odd snapshot or device model are started directly through the engine.
 * Some tests alter the file or reopen it with another research pack to reach the refusals.
 */
#include "fast_diagnosis/fast_dispatch.h"

#include <gtest/gtest.h>

#include "base/scratch_dir_for_tests.h"
#include "base/stop_test_for_tests.h"
#include "diagnostic/diagnostic_action.h"
#include "diagnostic/journal_store.h"
#include "fast_diagnosis/fast_fixtures_for_tests.h"
#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::fast {
namespace {

using test_fixtures::intake;
using test_fixtures::ips_report;
using test_fixtures::parse;

// An intake that preview and start both accept; the refusal tests change one thing in it. With
// danger set to true the session would start without a next test.
json::Value intake_data(std::string symptom = "RESTART", std::string report = ips_report()) {
    return json::Object{{"raw_text", std::move(report)},
                        {"source_type", "RAW_DORER_LOG"},
                        {"symptom", std::move(symptom)},
                        {"danger", false}};
}

// Each test gets its own directory and store, so row counts start at zero and no test sees
// another's sessions.
class FastDispatch : public ::testing::Test {
protected:
    // A fatal assertion macro returns from its function and cannot be used in a constructor or in
    // a function with a result. value_or_stop takes that role here and in ok_call.
    FastDispatch() {
        store_ = test_support::value_or_stop(open_fast_store(test_fixtures::context(dir_ / "fast.sqlite")),
                                             "open_fast_store");
    }
    // Goes through store_ at every call, so a test that puts another store there sends its later
    // calls to the new one.
    Result<json::Value> call(std::string_view action, const json::Value& data, bool owner = false) {
        return fast_action_dispatch(*store_, action, data, owner);
    }
    json::Value ok_call(std::string_view action, const json::Value& data, bool owner = false) {
        return ::vkr::test_support::value_or_stop(call(action, data, owner), action);
    }
    // Success becomes the text "ok", which lets a table hold accepted and refused cases in one
    // column.
    std::string code_of(std::string_view action, const json::Value& data, bool owner = false) {
        Result<json::Value> reply = call(action, data, owner);
        return reply ? std::string("ok") : reply.error().code;
    }
    json::Value start(std::string symptom = "RESTART") { return ok_call("fast_start", intake_data(std::move(symptom))); }
    // The session id goes in after `extra`, which must be the text of a JSON object.
    static json::Value with_session(const json::Value& view, std::string_view extra = "{}") {
        json::Value data = parse(extra);
        data.as_object().insert("session_id", *view.get("session_id"));
        return data;
    }
    // The view's revision replaces any expected_revision in `extra`; a test that wants a wrong one
    // has to use with_session.
    static json::Value at_revision(const json::Value& view, std::string_view extra = "{}") {
        json::Value data = with_session(view, extra);
        data.as_object().insert("expected_revision", *view.get("revision"));
        return data;
    }
    // A complete, observed "PRESENT" for the issued test, its envelope naming the pending
    // execution.
    static json::Value answer_to(const json::Value& issued) {
        // Needs a view with a pending test, since its members are read unchecked; callers assert
        // that "pending" is an object first.
        const json::Value& pending = *issued.get("pending");
        // With the method OBSERVATION the metadata is complete although compatible and
        // known_good_verified are false and the reference is empty. Only the known-good method
        // depends on those three.
        json::Value data = at_revision(issued, R"({"observation":"seen","result":"PRESENT","conditions_confirmed":true,
            "method":"OBSERVATION","compatible":false,"known_good_verified":false,"condition_ref":""})");
        // Every id is copied from the pending test, so the evidence matches what was issued, and
        // the reported hypotheses are exactly the permitted ones.
        data.as_object().insert("envelope", json::Object{
            {"session_id", *issued.get("session_id")},
            {"test_execution_id", *pending.get("id")},
            {"test_definition_id", *pending.get("definition_id")},
            {"test_definition_version", *pending.get("definition_version")},
            {"permitted_hypothesis_ids", *pending.get("permitted_hypothesis_ids")},
            {"reported_hypothesis_ids", *pending.get("permitted_hypothesis_ids")}});
        return data;
    }
    // Counts over a connection of its own, independent of the store's. `table` is pasted after
    // FROM, so it may carry a WHERE clause, as the schema test does.
    std::int64_t rows(std::string_view table) {
        store::Connection c = *store::Connection::open((dir_ / "fast.sqlite").string());
        return *c.query_int64("SELECT count(*) FROM " + std::string(table));
    }
    // A journal session started through the engine with a snapshot of our choosing.
    std::string start_with_snapshot(const std::function<void(json::Value&)>& change) {
        return start_with([&](diagnostic::Start& request) { change(request.knowledge_snapshot); });
    }
    // Builds the request fast_start would build, lets `change` alter it and sends it straight to
    // the engine. This yields stored sessions that the flow itself would not create, such as one
    // without a policy.
    std::string start_with(const std::function<void(diagnostic::Start&)>& change) {
        const diagnostic::Intake in = intake();
        diagnostic::Start request = build_fast_start_request(
            *fast_intake(store_->knowledge(), in, store_->context().recognition), in);
        change(request);
        // The id is the SHA-256 of the snapshot's JSON text, so it is computed after the change;
        // the earlier id would belong to the unaltered snapshot.
        request.knowledge_snapshot_id =
            text::sha256_hex(diagnostic::journal_value_to_json_text(request.knowledge_snapshot));
        const json::Value session = *diagnostic::diagnostic_action(
            store_->journal(), "diagnostic_start", diagnostic::start_request_to_json_value(request));
        return session.get("session_id")->as_string();
    }

    // Declared before store_ and so destroyed after it: the store lets go of its file while the
    // directory still exists.
    test_support::ScratchDir dir_;
    std::shared_ptr<FastStore> store_;
};

TEST(FastStoreOpening, RefusesAForeignDatabaseAndCreatesNothingInIt) {
    test_support::ScratchDir dir;
    const std::filesystem::path path = dir / "fast.sqlite";
    {
        // The block closes this connection before the store tries to open the same file.
        store::Connection other = *store::Connection::open(path.string());
        // An application id of its own and a table mark the file as another program's database.
        ASSERT_TRUE(other.exec("PRAGMA application_id=7; CREATE TABLE t(x);"));
    }
    const Result<std::shared_ptr<FastStore>> refused = open_fast_store(test_fixtures::context(path));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, "FOREIGN_DATABASE_REJECTED");
    store::Connection check = *store::Connection::open(path.string());
    // A refusal must come before the schema is created: not one object with the flow's prefix may
    // be left in the other program's file.
    EXPECT_EQ(*check.query_int64("SELECT count(*) FROM sqlite_master WHERE name LIKE 'fast_%'"), 0);
}

TEST_F(FastDispatch, OpeningTwiceKeepsTheSchema) {
    // The fixture's store is still open, so this is a second opening of a file that already has
    // its schema.
    EXPECT_TRUE(open_fast_store(test_fixtures::context(dir_ / "fast.sqlite")));
    // Four names, four rows: the second opening neither failed on the existing objects nor removed
    // one.
    EXPECT_EQ(rows("sqlite_master WHERE name IN ('fast_research_notes','fast_notes_no_update',"
                   "'fast_notes_no_delete','diagnostic_journal')"),
              4);
}

TEST_F(FastDispatch, OnlyFastSessionsLoad) {
    // The control: an unaltered snapshot loads by this route too, so the refusals below come from
    // the change alone.
    const std::string plain = start_with_snapshot([](json::Value&) {});
    EXPECT_TRUE(load_fast_session(*store_, plain));
    struct Case {
        std::string_view name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(json::Value&);
    };
    // The policy is compared exactly, without trimming or case folding, and a snapshot that is not
    // an object has no policy at all.
    const Case cases[] = {
        {"trailing blank", [](json::Value& s) { s.as_object().insert("policy", "vkr14-fast-l1-l2-v1 "); }},
        {"upper case", [](json::Value& s) { s.as_object().insert("policy", "VKR14-FAST-L1-L2-V1"); }},
        {"no policy", [](json::Value& s) { s.as_object().erase("policy"); }},
        {"null snapshot", [](json::Value& s) { s = json::Value(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = start_with_snapshot(c.change);
        EXPECT_EQ(load_fast_session(*store_, id).error().code, "FAST_SCOPE_REJECTED");
        // The dispatcher must pass on the loader's code unchanged.
        EXPECT_EQ(code_of("fast_get", parse(R"({"session_id":")" + id + R"("})")), "FAST_SCOPE_REJECTED");
    }
    // A session that does not exist has a code of its own, apart from one that exists but is not a
    // fast session.
    EXPECT_EQ(code_of("fast_get", parse(R"({"session_id":"nope"})")), "SESSION_NOT_FOUND");
}

TEST_F(FastDispatch, AFirstLevelSessionFromStartToFinish) {
    const json::Value preview = ok_call("fast_preview", intake_data());
    EXPECT_EQ(*preview.get("persisted"), json::Value(false));
    // The table itself is counted, since the "persisted" member is only what the reply says of
    // itself.
    EXPECT_EQ(rows("diagnostic_journal"), 0);

    const json::Value started = start();
    EXPECT_EQ(*started.get("persisted"), json::Value(true));
    EXPECT_EQ(*started.get("next_test"), json::Value("SYMPTOM_HISTORY"));
    // Reading a session does not add a revision.
    EXPECT_EQ(*ok_call("fast_get", with_session(started)).get("revision"), *started.get("revision"));

    // From here each step takes the view of the step before it, because every engine action
    // appends a revision and the next request must name it.
    const json::Value issued = ok_call("fast_issue", at_revision(started));
    ASSERT_TRUE(issued.get("pending")->is_object());
    json::Value submission = answer_to(issued);
    submission.as_object().insert("observation", "restarts every few minutes on battery");
    const json::Value submitted = ok_call("fast_submit", submission);
    ASSERT_TRUE(submitted.is_object());
    ASSERT_EQ(submitted.get("history")->as_array().size(), 1u);
    const json::Value& evidence = *submitted.get("history")->as_array()[0].get("evidence");
    EXPECT_EQ(*evidence.get("outcome"), json::Value("POSITIVE"));
    EXPECT_EQ(*evidence.get("direction"), json::Value("POSITIVE"));
    EXPECT_EQ(*evidence.get("raw")->get("evidence_level"), json::Value("SOURCE_CLAIM"));

    const json::Value second = ok_call("fast_issue", at_revision(submitted));
    ASSERT_TRUE(second.get("pending")->is_object());
    // With the history answered, the flow moves on to the next definition instead of offering the
    // same test again.
    EXPECT_EQ(*second.get("pending")->get("definition_id"), json::Value("EXTERNAL_OBSERVATION"));
    const json::Value skipped = ok_call("fast_skip", at_revision(second));
    ASSERT_TRUE(skipped.is_object());
    // A skipped test is not simply dropped: the view shows its gate, the second one, as blocked
    // because it was declined.
    EXPECT_EQ(*skipped.get("safety_gates")->as_array()[1].get("blocked_reason"), json::Value("DECLINED"));
    const json::Value suspended = ok_call("fast_suspend", at_revision(skipped));
    EXPECT_EQ(*suspended.get("engine_state"), json::Value("SESSION_SUSPENDED"));
    // Resumed first, so that fast_finish acts on a running session and its suspended state is not
    // left over from the step before.
    const json::Value resumed = ok_call("fast_resume", at_revision(suspended));
    const json::Value finished = ok_call("fast_finish", at_revision(resumed));
    EXPECT_EQ(*finished.get("engine_state"), json::Value("SESSION_SUSPENDED"));

    // Listing needs no data, so null will do. The update time comes from the clock and cannot be
    // written as a literal; it is read from the stored session, which only the owner's audit
    // returns.
    EXPECT_EQ(*ok_call("fast_list", json::Value()).get("sessions"),
              json::Value(json::Array{json::Object{{"model", "iPhone14,2"},
                                                   {"session_id", *finished.get("session_id")},
                                                   {"updated_at", *ok_call("fast_audit", with_session(finished), true)
                                                                       .get("updated_at")}}}));
}

// The technician's answer as evidence: outcome and direction by result, method and the
// completeness of the metadata; refusals store nothing and leave the test pending.
TEST_F(FastDispatch, SubmissionBecomesEvidence) {
    struct Case {
        std::string_view name;
        std::string_view answer;  // members over a complete observation
        std::string_view outcome;  // empty: refused with "INVALID_FAST_RESULT"
        std::string_view direction = "";
        bool complete = true;
    };
    // Exactly the longest observation allowed, so every accepted case below also proves that the
    // bound is inclusive.
    const std::string long_observation(4'000, 'o');
    // Outcome and direction are separate. A persisting fault gives no direction when merely
    // observed, but NEGATIVE once a verified, compatible known-good part was used. With a blank
    // reference the metadata is incomplete, so the outcome of ABSENT stays NEGATIVE while its
    // direction falls back to NEUTRAL.
    const Case cases[] = {
        {"present", R"({"result":"PRESENT"})", "POSITIVE", "POSITIVE"},
        {"absent", R"({"result":"ABSENT"})", "NEGATIVE", "NEGATIVE"},
        {"ol", R"({"result":"OL"})", "OL", "NEUTRAL"},
        {"unknown", R"({"result":"UNKNOWN"})", "NORMAL", "NEUTRAL"},
        {"conflict", R"({"result":"CONFLICT"})", "CONFLICT", "AMBIGUOUS"},
        {"fault persists, observed", R"({"result":"FAULT_PERSISTS"})", "FAULT_PERSISTS", "NEUTRAL"},
        {"fault persists, known good",
         R"({"result":"FAULT_PERSISTS","method":"PRIOR_KNOWN_GOOD","compatible":true,"known_good_verified":true,)"
         R"("condition_ref":"bench PSU"})",
         "FAULT_PERSISTS", "NEGATIVE"},
        {"known good with a blank reference",
         R"({"result":"ABSENT","method":"PRIOR_KNOWN_GOOD","compatible":true,"known_good_verified":true,)"
         R"("condition_ref":"  "})",
         "NEGATIVE", "NEUTRAL", false},
        {"conditions not confirmed", R"({"result":"PRESENT","conditions_confirmed":false})", "POSITIVE", "NEUTRAL",
         false},
        {"null envelope", R"({"result":"PRESENT","envelope":null})", "", ""},
        {"envelope an array", R"({"result":"PRESENT","envelope":[]})", ""},
        {"result lower case", R"({"result":"present"})", ""},
        {"unknown method", R"({"result":"PRESENT","method":"MEASUREMENT"})", ""},
        {"blank observation", R"({"result":"PRESENT","observation":" \t"})", ""},
        {"stray key", R"({"result":"PRESENT","admin":true})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case, so the test is freshly pending and the history holds just
        // the one entry read below.
        const json::Value issued = ok_call("fast_issue", at_revision(start()));
        ASSERT_TRUE(issued.get("pending")->is_object());
        json::Value data = answer_to(issued);
        json::Object& d = data.as_object();
        d.insert("observation", long_observation);
        const json::Value answer = parse(c.answer);
        // The case's members go in last and replace the defaults, including the long observation
        // where a case brings its own.
        for (const json::Member& member : answer.as_object()) d.insert(member.key, member.value);
        const Result<json::Value> reply = call("fast_submit", data);
        if (c.outcome.empty() && c.name != "null envelope") {
            ASSERT_FALSE(reply);
            EXPECT_EQ(reply.error().code, "INVALID_FAST_RESULT");
            // The refusal used nothing up: the same test is still waiting for an answer.
            EXPECT_TRUE(ok_call("fast_get", with_session(issued)).get("pending")->is_object());
            continue;
        }
        if (c.name == "null envelope") {
            // The engine has nothing to match the evidence against; the refusal is its own.
            ASSERT_FALSE(reply);
            continue;
        }
        ASSERT_TRUE(reply) << reply.error().code;
        const json::Value& evidence = *reply->get("history")->as_array()[0].get("evidence");
        EXPECT_EQ(*evidence.get("outcome"), json::Value(c.outcome));
        EXPECT_EQ(*evidence.get("direction"), json::Value(c.direction));
        EXPECT_EQ(*evidence.get("metadata_complete"), json::Value(c.complete));
        // The answer carries neither of these two members; the conversion sets them alike for
        // every accepted result.
        EXPECT_EQ(*evidence.get("powered_off"), json::Value(true));
        EXPECT_EQ(*evidence.get("raw")->get("prior_to_tool_supported"), json::Value(true));
    }
    // One byte over the observation bound.
    const json::Value issued = ok_call("fast_issue", at_revision(start()));
    // 4'001 bytes, one more than the length every accepted case above was sent with.
    json::Value over = at_revision(issued, R"({"envelope":{},"result":"OL","conditions_confirmed":true,)"
                                           R"("method":"OBSERVATION","compatible":false,"known_good_verified":false,)"
                                           R"("condition_ref":""})");
    over.as_object().insert("observation", long_observation + "o");
    EXPECT_EQ(code_of("fast_submit", over), "INVALID_FAST_RESULT");
}

TEST_F(FastDispatch, NotesDuplicatesKindsAndBounds) {
    const json::Value view = start();
    struct Case {
        std::string_view name;
        json::Value extra;
        std::string_view code;
    };
    const std::string max_note(8'000, 'n');
    // The order matters for the count below. The first note is row 1, its repeat adds none, and
    // the same text as a proposal is row 2. The note "x" is row 3 for a null kind, and the numeric
    // kind falls back to the same default and adds none. The longest note is row 4.
    const Case cases[] = {
        {"a note", parse(R"({"note":"  swapped the port flex  "})"), "ok"},
        {"the same again", parse(R"({"note":"  swapped the port flex  "})"), "ok"},
        {"the same as a proposal", parse(R"({"note":"  swapped the port flex  ","kind":"BOARD_PROPOSAL"})"), "ok"},
        {"kind null", parse(R"({"note":"x","kind":null})"), "ok"},
        {"kind a number", parse(R"({"note":"x","kind":3})"), "ok"},
        {"longest note", json::Object{{"note", max_note}}, "ok"},
        {"one byte more", json::Object{{"note", max_note + "n"}}, "INVALID_FAST_RESULT"},
        {"blank note", parse(R"({"note":" \n\t"})"), "INVALID_FAST_RESULT"},
        {"note not a text", parse(R"({"note":5})"), "INVALID_FAST_RESULT"},
        {"kind lower case", parse(R"({"note":"y","kind":"board_proposal"})"), "INVALID_FAST_RESULT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // at_revision takes text, so the extra members are written out and parsed again.
        json::Value data = at_revision(view, json::compact_json_text(c.extra));
        EXPECT_EQ(code_of("fast_record_note", data), c.code);
    }
    const json::Value notes = *ok_call("fast_notes", with_session(view)).get("notes");
    ASSERT_EQ(notes.as_array().size(), 4u);  // the duplicate and the kind-less repeat add nothing
    const json::Value& first = notes.as_array()[0];
    // The blanks around the note survive: trimming is used only to find out whether a note is
    // blank.
    EXPECT_EQ(*first.get("note"), json::Value("  swapped the port flex  "));
    EXPECT_EQ(*first.get("kind"), json::Value("REPAIR_FEEDBACK"));
    EXPECT_EQ(*first.get("evidence_level"), json::Value("AUTHOR_REPORTED_OUTCOME"));
    EXPECT_EQ(*notes.as_array()[1].get("evidence_level"), json::Value("TECHNICIAN_PROPOSED_METHOD"));
    // The notes above did not move the session, so the first view's revision is still the current
    // one.
    EXPECT_EQ(*first.get("session_revision"), *view.get("revision"));
    EXPECT_EQ(*first.get("consent_to_upload"), json::Value(false));
    EXPECT_EQ(ok_call("fast_record_note", at_revision(view, R"({"note":"z"})")),
              parse(R"({"saved":true,"uploaded":false,"verification":"UNVERIFIED"})"));
    // Four rows from the table and the "z" just recorded. The session view carries the notes as
    // well, not only fast_notes.
    EXPECT_EQ(ok_call("fast_get", with_session(view)).get("research_notes")->as_array().size(), 5u);

    // Built with with_session so that the wrong revision is not replaced. The session stands at
    // revision 0, so "0" and 0.0 have the right value but the wrong type and are still stale.
    for (std::string_view stale : {R"({"note":"x","expected_revision":"0"})", R"({"note":"x","expected_revision":0.0})",
                                   R"({"note":"x","expected_revision":-1})", R"({"note":"x"})"}) {
        EXPECT_EQ(code_of("fast_record_note", with_session(view, stale)), "STALE_SESSION_REVISION") << stale;
    }
}

TEST_F(FastDispatch, ActionNamesAndGuards) {
    const json::Value view = start();
    // Near misses of a real name: case, a trailing blank, an extra letter, a mere prefix and
    // nothing. None is matched loosely.
    for (std::string_view name : {"FAST_GET", "fast_get ", "fast_gets", "fast_", ""}) {
        // Without a session id an unknown name is not called unknown; the missing id is reported
        // first.
        EXPECT_EQ(code_of(name, parse("{}")), "SESSION_ID_REQUIRED") << name;
        EXPECT_EQ(code_of(name, with_session(view)), "UNKNOWN_FAST_ACTION") << name;
    }
    EXPECT_EQ(code_of("fast_audit", with_session(view)), "ADMIN_REQUIRED");
    // The caller is not the owner here either, but loading comes first, so the missing session is
    // what is reported.
    EXPECT_EQ(code_of("fast_audit", parse(R"({"session_id":"missing"})")), "SESSION_NOT_FOUND");
    EXPECT_EQ(*ok_call("fast_audit", with_session(view), true).get("session_id"), *view.get("session_id"));
    EXPECT_EQ(code_of("fast_get", parse(R"({"session_id":7})")), "SESSION_ID_REQUIRED");

    // A session of another device family takes only the reading actions, notes and stops.
    const std::string ipad = start_with([](diagnostic::Start& request) {
        // The device and every definition change together, so the request stays consistent and the
        // engine accepts it. fast_start would refuse this family.
        request.device.model = "iPad13,4";
        for (auto& d : request.definitions) d.model = "iPad13,4";
    });
    // One object serves every action below; 0 is the revision of a session that has just been
    // started.
    const json::Value ipad_data = parse(R"({"session_id":")" + ipad + R"(","expected_revision":0,"note":"n"})");
    // "fast_x" is no action at all, yet the model guard answers before the name is called unknown.
    for (std::string_view name : {"fast_issue", "fast_submit", "fast_skip", "fast_resume", "fast_x"}) {
        EXPECT_EQ(code_of(name, ipad_data), "UNSUPPORTED_DEVICE_FAMILY") << name;
    }
    // fast_suspend has to stay last: it appends a revision, after which a note naming revision 0
    // would be stale.
    for (std::string_view name : {"fast_get", "fast_notes", "fast_record_note", "fast_suspend"}) {
        EXPECT_EQ(code_of(name, ipad_data), "ok") << name;
    }
    EXPECT_EQ(code_of("fast_audit", ipad_data, true), "ok");
    // The pack in force changed: engine actions are refused, reading goes on.
    FastKnowledge replaced = store_->knowledge();
    // The same knowledge under another manifest, which is the only thing the guard compares with
    // the session's snapshot.
    replaced.manifest_sha256 = std::string(64, 'd');
    Result<std::shared_ptr<FastStore>> reopened =
        open_fast_store(test_fixtures::context(dir_ / "fast.sqlite", replaced));
    ASSERT_TRUE(reopened);
    // From here the calls run against the changed pack, while the session in the file still holds
    // the old manifest.
    store_ = *reopened;
    // Suspend and finish are refused as well, although they are allowed for any model, and the
    // unknown name again hears the guard first.
    for (std::string_view name : {"fast_issue", "fast_skip", "fast_suspend", "fast_finish", "fast_resume", "fast_x"}) {
        EXPECT_EQ(code_of(name, at_revision(view)), "KNOWLEDGE_SNAPSHOT_CHANGED") << name;
    }
    // Reading still succeeds, and the view itself says why the session cannot go on.
    EXPECT_EQ(*ok_call("fast_get", with_session(view)).get("knowledge")->get("blocked"),
              json::Value("KNOWLEDGE_SNAPSHOT_CHANGED"));
}

TEST_F(FastDispatch, TamperedJournalRowsAreRefusedAndLeftOutOfTheList) {
    // Started first, so the altered session is the newer one and would head the list if it were
    // not left out.
    const json::Value kept = start();
    const json::Value tampered = start();
    {
        store::Connection c = *store::Connection::open((dir_ / "fast.sqlite").string());
        // Swaps a letter inside a text value, so the payload remains well-formed JSON and the
        // alteration has to be found by the integrity check.
        ASSERT_TRUE(c.exec("UPDATE diagnostic_journal SET payload=replace(payload,'thermalmonitord','thermalmonitorX') "
                           "WHERE session_id='" + tampered.get("session_id")->as_string() + "'"));
    }
    // Every session action loads the session first, so reading and note taking are refused like
    // issuing.
    for (std::string_view action : {"fast_get", "fast_notes", "fast_issue", "fast_record_note"}) {
        EXPECT_EQ(code_of(action, at_revision(tampered, R"({"note":"n"})")), "SESSION_INTEGRITY_FAILED") << action;
    }
    EXPECT_EQ(*ok_call("fast_list", json::Value()).get("sessions")->as_array()[0].get("session_id"),
              *kept.get("session_id"));
    EXPECT_EQ(ok_call("fast_list", json::Value()).get("sessions")->as_array().size(), 1u);
    EXPECT_EQ(*ok_call("fast_get", with_session(kept)).get("revision"), *kept.get("revision"));
}

TEST_F(FastDispatch, StartRefusals) {
    // The family comes from the report itself; nothing else in the intake was changed.
    EXPECT_EQ(code_of("fast_start", intake_data("RESTART", ips_report("iPad13,4"))), "UNSUPPORTED_DEVICE_FAMILY");
    json::Value mismatch = intake_data();
    // The report names iPhone14,2, so a confirmed model of iPhone14,5 contradicts it.
    mismatch.as_object().insert("model_override", "iPhone14,5");
    EXPECT_EQ(code_of("fast_start", mismatch), "DEVICE_INFORMATION_CONFLICT");
    json::Value danger = intake_data();
    danger.as_object().insert("danger", true);
    // Danger does not refuse the start: the session is stored, but no test is offered.
    const json::Value stopped = ok_call("fast_start", danger);
    EXPECT_TRUE(stopped.get("next_test")->is_null());
    // Refused by the dispatcher's own check of the view, before the engine is asked to issue
    // anything.
    EXPECT_EQ(code_of("fast_issue", at_revision(stopped)), "NO_SAFE_USEFUL_TEST");
    // The third input gives the fields by position, a form that is refused because only objects
    // are read; the last has a key the intake does not know.
    for (std::string_view bad : {"[]", "null", R"(["x","RAW_DORER_LOG","RESTART",null,null,false])",
                                 R"({"raw_text":"x","source_type":"RAW_DORER_LOG","symptom":"RESTART","danger":false,"admin":1})"}) {
        EXPECT_EQ(code_of("fast_start", parse(bad)), "INVALID_FAST_INPUT") << bad;
        EXPECT_EQ(code_of("fast_preview", parse(bad)), "INVALID_FAST_INPUT") << bad;
    }
    // The one row is the session with the danger flag. Neither the refused starts nor the refused
    // issue wrote anything.
    EXPECT_EQ(rows("diagnostic_journal"), 1);
}

}  // namespace
}  // namespace vkr::fast
