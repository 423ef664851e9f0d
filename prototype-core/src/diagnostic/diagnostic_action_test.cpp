/*
 * Drives diagnostic_action end to end against a real journal file, checking both the reply and the
 * number of stored rows. One test walks a session through its operations, two cover names and
 * refused requests, and the last two store sessions the engine itself would not have produced: one
 * under other rule versions and one with broken contents. Each step builds its request from the
 * latest reply, because an older reply names an outdated revision and would be refused. Row counts
 * are the evidence that a refusal or a get wrote nothing.
 */
#include "diagnostic/diagnostic_action.h"

#include <gtest/gtest.h>

#include <string>

#include "base/stop_test_for_tests.h"
#include "diagnostic/engine_fixtures_for_tests.h"
#include "diagnostic/evidence_records.h"
#include "json/reader.h"

namespace vkr::diagnostic {
namespace {

using namespace engine_fixtures;

// For requests whose spelling matters, such as 0.0 or extra blanks; text that does not parse stops
// the test instead of passing for a refused request.
json::Value parsed(std::string_view text) {
    return test_support::value_or_stop(json::json_value_from_str(text), text);
}

// One journal with its clock and connection, new for each test or loop pass. Member order matters:
// the connection is opened from the file, so the file must be constructed before it and is
// destroyed after it.
struct Entry {
    ScopedClock clock;
    JournalFile file;
    store::Connection connection = file.open();

    Result<json::Value> call(std::string_view action, json::Value request) {
        return diagnostic_action(connection, action, std::move(request));
    }
    // Folds a reply into one string, "ok" or the error text, so that tables can compare successes
    // and failures in the same way.
    std::string outcome(std::string_view action, json::Value request) {
        const auto reply = call(action, std::move(request));
        return reply ? "ok" : reply.error().code;
    }
    // A new session's reply.
    json::Value start(Start request = start_request()) {
        return test_support::value_or_stop(call("diagnostic_start", start_request_to_json_value(request)),
                                           "diagnostic_start");
    }
    // Takes the id and revision from the given reply, so passing an older reply yields a stale
    // request. Operation-specific keys such as "evidence" come in through `more`, which is a copy
    // and can be extended here.
    json::Value request(const json::Value& session, json::Object more = {}) {
        more.insert("session_id", *session.get("session_id"));
        more.insert("expected_revision", *session.get("revision"));
        return more;
    }
};

// Start stores revision 0 and each of the seven changing calls adds one: issue 1, submit 2, issue
// 3, two recurrences 4 and 5, suspend 6, resume 7. The row count therefore stays one above the
// revision.
TEST(DiagnosticAction, RunsASessionThroughTheJournal) {
    Entry entry;
    json::Value s = entry.start();
    EXPECT_EQ(s.get("revision")->unsigned_value(), 0u);
    EXPECT_EQ(s.get("session_id")->as_string().size(), 36u);
    // In the 36-character form index 19 is the first character of the fourth group, which carries
    // the UUID variant. Index 14, checked below on the execution id, is the version digit.
    EXPECT_EQ(s.get("session_id")->as_string()[19], '8');
    // Pins the number of members in the reply, so adding or dropping a session member means
    // changing this number too.
    EXPECT_EQ(s.as_object().size(), 27u);
    EXPECT_EQ(entry.file.rows(), 1);

    s = *entry.call("diagnostic_issue", entry.request(s));
    EXPECT_EQ(s.get("revision")->unsigned_value(), 1u);
    const std::string execution_id = s.get("pending")->get("id")->as_string();
    EXPECT_EQ(execution_id.size(), 36u);
    EXPECT_EQ(execution_id[14], '4');

    // "diagnostic_get" writes nothing and ignores `expected_revision`.
    const json::Value got = *entry.call("diagnostic_get", json::Object{{"session_id", *s.get("session_id")},
                                                                      {"expected_revision", "junk"}});
    EXPECT_EQ(got, s);
    EXPECT_EQ(entry.file.rows(), 2);

    Session session = *session_from_json_value(s);
    // The evidence has to answer the pending test: the execution id comes from the issue's reply,
    // the definition and the permitted hypotheses are those of the fixture's test, and the
    // reported H1 is one of the permitted two.
    Evidence e;
    e.session_id = session.session_id;
    e.test_execution_id = execution_id;
    e.test_definition_id = "T1";
    e.test_definition_version = "v1";
    e.permitted_hypothesis_ids = {"H1", "H2"};
    e.reported_hypothesis_ids = {"H1"};
    e.outcome = Outcome::Positive;
    e.direction = Direction::Positive;
    e.metadata_complete = e.polarity_correct = e.contact_valid = e.powered_off = true;
    s = *entry.call("diagnostic_submit", entry.request(s, {{"evidence", evidence_to_json_value(e)}}));
    EXPECT_EQ(s.get("revision")->unsigned_value(), 2u);
    EXPECT_EQ(*s.get("state"), json::Value("HYPOTHESIS_SET_ACTIVE"));

    // The only test is done: the issue still stores a revision, without a pending test.
    s = *entry.call("diagnostic_issue", entry.request(s));
    EXPECT_EQ(s.get("revision")->unsigned_value(), 3u);
    EXPECT_TRUE(s.get("pending")->is_null());
    EXPECT_EQ(*s.get("state"), json::Value("MANUAL_REVIEW_REQUIRED"));

    // Without a note the audit entry keeps a null detail; with one, the note is stored as the JSON
    // value it was, not as text.
    s = *entry.call("diagnostic_recurrence", entry.request(s));
    EXPECT_TRUE(s.get("audit")->as_array().back().get("detail")->is_null());
    s = *entry.call("diagnostic_recurrence", entry.request(s, {{"note", json::Object{{"text", "came back"}}}}));
    EXPECT_EQ(journal_value_to_json_text(*s.get("audit")->as_array().back().get("detail")), R"({"text":"came back"})");
    // The recurrences left the session in manual review, so this pair shows that suspending and
    // resuming brings back the earlier state.
    s = *entry.call("diagnostic_suspend", entry.request(s));
    s = *entry.call("diagnostic_resume", entry.request(s));
    EXPECT_EQ(*s.get("state"), json::Value("MANUAL_REVIEW_REQUIRED"));
    EXPECT_EQ(s.get("revision")->unsigned_value(), 7u);
    EXPECT_EQ(entry.file.rows(), 8);
    // A last read from the journal equals the last reply, so what callers are told is what was
    // stored.
    EXPECT_EQ(*entry.call("diagnostic_get", json::Object{{"session_id", *s.get("session_id")}}), s);
}

TEST(DiagnosticAction, ActionNamesAreWholeAndExact) {
    EXPECT_EQ(find_diagnostic_action("diagnostic_get")->operation, DiagnosticOperation::Get);
    EXPECT_EQ(find_diagnostic_action("diagnostic_recurrence")->operation, DiagnosticOperation::Recurrence);
    // Near misses of one real name: other case, a blank on either side, one letter short, one
    // letter extra, and empty.
    for (std::string_view name : {"Diagnostic_get", "DIAGNOSTIC_GET", "diagnostic_get ", " diagnostic_get",
                                  "diagnostic_ge", "diagnostic_gett", ""}) {
        EXPECT_EQ(find_diagnostic_action(name), nullptr) << name;
    }
    // The name has 14 characters, and the explicit length 15 takes in the zero byte after them.
    // Without the length the view would end at that byte and match.
    EXPECT_EQ(find_diagnostic_action(std::string_view("diagnostic_get\0", 15)), nullptr);
}

// A request whose canonical text is exactly `size` bytes: {"pad":"...","session_id":...}.
json::Value request_of_size(std::size_t size, json::Object base) {
    // Measures the text with an empty pad, then fills the gap; the letter p needs no escape, so
    // each one adds exactly one byte. With an empty base {"pad":""} is 10 bytes, so a size of
    // 3,145,729 takes 3,145,719 letters. The size must not be below the measured length, or the
    // unsigned subtraction wraps.
    base.insert("pad", "");
    const std::size_t with_empty_pad = journal_value_to_json_text(base).size();
    base.insert("pad", std::string(size - with_empty_pad, 'p'));
    // Checks the helper itself, so a size that is off by one shows up here and not as a puzzling
    // result at the bound.
    EXPECT_EQ(journal_value_to_json_text(base).size(), size);
    return base;
}

TEST(DiagnosticAction, HostileRequestsGetTheirCodeAndWriteNothing) {
    Entry entry;
    const json::Value s = entry.start();
    const json::Value id = *s.get("session_id");
    Session stored = *session_from_json_value(s);

    struct Case {
        const char* name;
        std::string_view action;
        json::Value request;
        std::string outcome;
    };
    // Revision 0 is the one the started session has, so this request passes the revision check and
    // reaches the evidence reader.
    json::Object evidence_null{{"session_id", id}, {"expected_revision", 0}, {"evidence", nullptr}};
    Evidence large;
    // As a JSON string the 65,535 letters gain two quotes and take 65,537 bytes, one more than
    // 65,536.
    large.raw = std::string(65'536 - 1, 'r');
    // A valid start request with one extra key: the start form refuses keys it does not know, so a
    // session id cannot be slipped into a new session.
    const std::string start_unknown_key = [] {
        json::Value request = start_request_to_json_value(start_request());
        request.as_object().insert("session_id", "x");
        return compact_json_text(request);
    }();
    // The rows also pin the order of the checks. Size comes first, even for unknown names; then
    // the session id, the session itself, the revision, the name, and last the operation's own
    // conditions. That is why an unknown action gives four different errors here, depending on how
    // far its request gets.
    const Case cases[] = {
        {"get one past the bound", "diagnostic_get", request_of_size(3'145'729, {{"session_id", id}}),
         "REQUEST_TOO_LARGE"},
        {"unknown action one past the bound", "diagnostic_nothing", request_of_size(3'145'729, {}),
         "REQUEST_TOO_LARGE"},
        {"start one past the bound", "diagnostic_start", request_of_size(3'145'729, {}), "REQUEST_TOO_LARGE"},
        {"unknown action without a session", "diagnostic_nothing", json::Object{}, "SESSION_ID_REQUIRED"},
        {"not an object", "diagnostic_get", json::Value("x"), "SESSION_ID_REQUIRED"},
        {"numeric session id", "diagnostic_get", json::Object{{"session_id", 5}}, "SESSION_ID_REQUIRED"},
        {"unknown session", "diagnostic_get", json::Object{{"session_id", "nobody"}}, "SESSION_NOT_FOUND"},
        {"revision missing", "diagnostic_issue", json::Object{{"session_id", id}}, "STALE_SESSION_REVISION"},
        {"revision as a string", "diagnostic_issue", json::Object{{"session_id", id}, {"expected_revision", "0"}},
         "STALE_SESSION_REVISION"},
        {"revision with a fraction", "diagnostic_issue",
         parsed(R"({"session_id":")" + id.as_string() + R"(","expected_revision":0.0})"), "STALE_SESSION_REVISION"},
        {"negative revision", "diagnostic_issue", json::Object{{"session_id", id}, {"expected_revision", -1}},
         "STALE_SESSION_REVISION"},
        {"another revision", "diagnostic_issue", json::Object{{"session_id", id}, {"expected_revision", 1}},
         "STALE_SESSION_REVISION"},
        {"unknown action, wrong revision", "diagnostic_nothing",
         json::Object{{"session_id", id}, {"expected_revision", 4}}, "STALE_SESSION_REVISION"},
        {"unknown action", "diagnostic_nothing", json::Object{{"session_id", id}, {"expected_revision", 0}},
         "UNKNOWN_DIAGNOSTIC_ACTION"},
        {"mis-cased action", "Diagnostic_issue", json::Object{{"session_id", id}, {"expected_revision", 0}},
         "UNKNOWN_DIAGNOSTIC_ACTION"},
        {"padded action", "diagnostic_issue ", json::Object{{"session_id", id}, {"expected_revision", 0}},
         "UNKNOWN_DIAGNOSTIC_ACTION"},
        {"start with an unknown key", "diagnostic_start", parsed(start_unknown_key),
         "unknown field `session_id`, expected one of `device`, `source_type`, `source_text`, "
         "`knowledge_snapshot_id`, `knowledge_snapshot`, `hypotheses`, `definitions`"},
        {"submit without evidence", "diagnostic_submit", json::Object{{"session_id", id}, {"expected_revision", 0}},
         "invalid type: null, expected struct Evidence"},
        {"submit with null evidence", "diagnostic_submit", evidence_null, "invalid type: null, expected struct Evidence"},
        {"raw one past its bound", "diagnostic_submit",
         json::Object{{"session_id", id}, {"expected_revision", 0}, {"evidence", evidence_to_json_value(large)}},
         "EVIDENCE_TOO_LARGE"},
        {"re-enable with a numeric id", "diagnostic_reenable",
         json::Object{{"session_id", id}, {"expected_revision", 0}, {"test_definition_id", 1}}, "TEST_ID_REQUIRED"},
        {"re-enable of a test not declined", "diagnostic_reenable",
         json::Object{{"session_id", id}, {"expected_revision", 0}, {"test_definition_id", "T1"}}, "TEST_NOT_DECLINED"},
        {"decline with nothing pending", "diagnostic_decline",
         json::Object{{"session_id", id}, {"expected_revision", 0}}, "NO_PENDING_EXECUTION"},
    };
    // All rows run against the same journal, which holds the one row from the start. A case that
    // wrote something would raise the count and also make revision 0 stale for the rows after it.
    for (const Case& c : cases) {
        EXPECT_EQ(entry.outcome(c.action, c.request), c.outcome) << c.name;
        EXPECT_EQ(entry.file.rows(), 1) << c.name;
    }
    // At the bound itself, and in the caller's own spelling with blanks: the canonical
    // text is what counts.
    const json::Value at_bound = request_of_size(3'145'728, {{"session_id", id}});
    // Exactly 3,145,728 bytes is still accepted; the same shape with one byte more was refused in
    // the table.
    EXPECT_EQ(entry.outcome("diagnostic_get", at_bound), "ok");
    // The same content with over 4,096 extra blanks, and with the session id ahead of the pad. The
    // text as sent is past the bound, but the blanks are gone once it is parsed and written again.
    const std::string spelled = "{  \"session_id\" : " + compact_json_text(id) + std::string(4096, ' ') +
                                ",\n\"pad\": " + compact_json_text(*at_bound.get("pad")) + "}";
    EXPECT_GT(spelled.size(), 3'145'728u);
    EXPECT_EQ(entry.outcome("diagnostic_get", parsed(spelled)), "ok");
    // The next call works.
    EXPECT_EQ(entry.outcome("diagnostic_issue", entry.request(s)), "ok");
    // The issue above still named revision 0, which works because none of the refused requests
    // added a revision; it stores the second row.
    EXPECT_EQ(entry.file.rows(), 2);
}

TEST(DiagnosticAction, ASessionUnderOtherRulesIsRecordedForReviewWhateverTheAction) {
    // Each operation that changes a session, plus a name that is not in the table. Start and get
    // are left out because they return before the rule versions are compared.
    for (std::string_view action : {"diagnostic_issue", "diagnostic_submit", "diagnostic_decline", "diagnostic_suspend",
                                    "diagnostic_resume", "diagnostic_reenable", "diagnostic_recurrence",
                                    "diagnostic_nothing"}) {
        SCOPED_TRACE(action);
        Entry entry;
        Session old = new_session();
        // Changed before the session is stored, so the journal's digests cover the other version
        // and the session loads normally.
        old.rule_set_version = "phase5e-vkr12-0.9";
        // Stored through the journal directly, since a session made by "diagnostic_start" carries
        // the current versions and would pass the version check.
        ASSERT_TRUE(append_session_revision(entry.connection, old, true));
        const json::Value stored = session_to_json_value(old);

        // A get is answered before the version check, so the old session comes back unchanged and
        // no row is added.
        EXPECT_EQ(*entry.call("diagnostic_get", json::Object{{"session_id", old.session_id}}), stored);
        EXPECT_EQ(entry.file.rows(), 1);

        // The request holds no evidence and no test id, yet submit and re-enable succeed as well:
        // on a version mismatch the operation's own input is never looked at.
        const auto reply = entry.call(action, entry.request(stored));
        ASSERT_TRUE(reply) << reply.error().code;
        EXPECT_EQ(reply->get("revision")->unsigned_value(), 1u);
        EXPECT_EQ(*reply->get("state"), json::Value("MANUAL_REVIEW_REQUIRED"));
        // The session keeps its old rule version, and the migration record repeats it as
        // `old_rules`; going to review does not relabel the session.
        EXPECT_EQ(*reply->get("rule_set_version"), json::Value("phase5e-vkr12-0.9"));
        EXPECT_EQ(*reply->get("migration_record")->get("old_rules"), json::Value("phase5e-vkr12-0.9"));
        EXPECT_EQ(*reply->get("audit")->as_array().back().get("event"), json::Value("RULE_VERSION_MIGRATION_REQUIRED"));
        EXPECT_EQ(reply->get("audit")->as_array().size(), 2u);  // the asked action did not run
        EXPECT_EQ(entry.file.rows(), 2);
    }
}

// A restored backup can carry a session whose digests are all consistent but which breaks
// what the engine keeps: answered as an integrity failure, nothing appended.
TEST(DiagnosticAction, AConsistentlyRewrittenSessionThatBreaksTheInvariantsIsRefused) {
    // The edit is a plain function pointer, so the lambdas in the table must not capture anything.
    struct Case {
        const char* name;
        void (*edit)(Session&);
    };
    // Both edits touch what a pending test refers to. The first removes the definitions and
    // recomputes their digest, so the digest agrees and the pending test alone is left pointing at
    // nothing. The second permits H9, which is not among the session's hypotheses.
    const Case cases[] = {
        {"pending test without its definition",
         [](Session& s) {
             s.definitions.clear();
             s.definition_snapshot_sha256 = journal_sha256_hex(definitions_snapshot_text(s.definitions));
         }},
        {"a permitted hypothesis that is no hypothesis",
         [](Session& s) { s.pending->permitted_hypothesis_ids = {"H1", "H9"}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entry entry;
        json::Value s = entry.start();
        // The issue creates the pending test that the edits and the evidence below dereference.
        s = *entry.call("diagnostic_issue", entry.request(s));
        Session session = *session_from_json_value(s);
        auto rows = stored_rows(entry.file, session.session_id);
        c.edit(session);
        // The last row holds the newest revision; its payload is emptied before the edited session
        // is written into the same string.
        rows.back().payload.clear();
        write_session_json(rows.back().payload, session);
        rewrite_consistently(entry.file, session.session_id, rows);
        // The get has to succeed: it shows that the rewritten digests hold and the session loads,
        // so the failure below comes from the check of the contents and not from loading.
        ASSERT_EQ(entry.outcome("diagnostic_get", json::Object{{"session_id", session.session_id}}), "ok");

        // The evidence copies its ids, version and permitted hypotheses from the edited pending
        // test, so it agrees with that test and a plain mismatch cannot be the reason for the
        // refusal.
        Evidence e;
        e.session_id = session.session_id;
        e.test_execution_id = session.pending->id;
        e.test_definition_id = session.pending->definition_id;
        e.test_definition_version = session.pending->definition_version;
        e.permitted_hypothesis_ids = session.pending->permitted_hypothesis_ids;
        // Reports the last permitted hypothesis, which in the second case is H9, the one the
        // session does not have.
        e.reported_hypothesis_ids = {session.pending->permitted_hypothesis_ids.back()};
        e.outcome = Outcome::Positive;
        e.direction = Direction::Positive;
        e.metadata_complete = e.polarity_correct = e.contact_valid = e.powered_off = true;
        EXPECT_EQ(entry.outcome("diagnostic_submit", entry.request(s, {{"evidence", evidence_to_json_value(e)}})),
                  "SESSION_INTEGRITY_FAILED");
        // The two rows are the start and the issue; the refused submit added none.
        EXPECT_EQ(entry.file.rows(), 2);
    }
}

}  // namespace
}  // namespace vkr::diagnostic
