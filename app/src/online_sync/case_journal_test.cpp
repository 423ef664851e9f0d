/*
 * Runs the case journal against a sandboxed store and checks both what it answers and what it
 * leaves in os_journal. put and outcome turn a reply or an error into one string, so success and
 * refusal are compared the same way, while document_of and the sandbox's count read the rows back
 * by SQL. Times are passed in as plain seconds, so row ages are chosen and need no waiting. States
 * that would be slow or impossible to reach through the calls are written straight into the table.
 */
#include "online_sync/case_journal.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {
namespace {

using test_support::SyncSandbox;
using vkr::test_support::parse;

// The fixed part is 24 characters and the zero-padded number 12, which with the terminating zero
// fills the 37 bytes exactly. case_id(7) ends in 000000000007.
std::string case_id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "c0000000-0000-4000-8000-%012d", n);
    return text;
}

// Wraps the document in the command's data object by plain text splicing, so it must already be
// valid JSON. The result is the compact reply, or just the error code when the put is refused.
std::string put(int n, std::string_view document, std::int64_t now) {
    auto reply = upsert_sync_journal(case_id(n), parse(R"({"data":)" + std::string(document) + "}"), now);
    return reply ? json::compact_json_text(*reply) : reply.error().code;
}

std::string outcome(int n, std::string_view outcome_json, std::int64_t now) {
    auto reply = record_sync_outcome(case_id(n), parse(R"({"outcome":)" + std::string(outcome_json) + "}"), now);
    return reply ? json::compact_json_text(*reply) : reply.error().code;
}

// Reads the stored text itself and not a parsed copy, so member order and leftovers of a merge
// show in the comparison. A missing row gives a marker that cannot be mistaken for a JSON
// document.
std::string document_of(const SyncSandbox& sandbox, int n) {
    auto db = sandbox.db();
    auto read = db.prepare("SELECT data FROM os_journal WHERE case_id=?1").value();
    EXPECT_TRUE(read.bind_text(1, case_id(n)).has_value());
    return read.step().value() ? read.column_text(0).value() : "<no row>";
}

TEST(SyncJournal, PutMergesTheDocumentAndAnswersSeenBefore) {
    SyncSandbox sandbox;
    EXPECT_EQ(put(1, R"({"case_queued":true})", 100), R"({"seen_before":false})");
    EXPECT_EQ(document_of(sandbox, 1), R"({"case_queued":true})");
    EXPECT_EQ(put(1, R"({"model":"iPhone14,3","state":{"a":1,"b":2},"gone":1})", 110), R"({"seen_before":false})");
    // In a merge patch null deletes a member, at depth too: state.b and gone disappear, state.a
    // stays because the patch does not name it, and state.c and list are added.
    EXPECT_EQ(put(1, R"({"state":{"b":null,"c":3},"gone":null,"list":[1]})", 120), R"({"seen_before":false})");
    EXPECT_EQ(document_of(sandbox, 1), R"({"case_queued":true,"model":"iPhone14,3","state":{"a":1,"c":3},"list":[1]})");
    // One number checks both times: 100*1000+120 = 100120 means created_at kept the first put's
    // 100 while updated_at moved to the last put's 120.
    EXPECT_EQ(sandbox.count("SELECT created_at*1000+updated_at FROM os_journal"), 100'120);

    // Seen before: another case with the same signature key whose text was sent.
    EXPECT_EQ(put(2, R"({"sig_key":"iPhone14,3|SMC"})", 130), R"({"seen_before":false})");
    // Case 2 already holds this key, but its text is not marked as sent yet, so the answer is
    // still false. The same put after the mark answers true.
    EXPECT_EQ(put(3, R"({"sig_key":"iPhone14,3|SMC"})", 140), R"({"seen_before":false})");
    EXPECT_EQ(json::compact_json_text(mark_journal_text_sent(case_id(2)).value()), R"({"ok":true})");
    EXPECT_EQ(put(3, R"({"sig_key":"iPhone14,3|SMC"})", 150), R"({"seen_before":true})");
    EXPECT_EQ(put(2, R"({"sig_key":"iPhone14,3|SMC"})", 160), R"({"seen_before":false})") << "its own row never counts";
    EXPECT_EQ(put(4, R"({"sig_key":""})", 170), R"({"seen_before":false})");
    // Marking an unknown case changes nothing and still answers ok.
    EXPECT_EQ(json::compact_json_text(mark_journal_text_sent(case_id(99)).value()), R"({"ok":true})");
    EXPECT_EQ(document_of(sandbox, 99), "<no row>");
}

TEST(SyncJournal, TheSamePanicUnderAnotherCaseAnswersTheOldestCase) {
    SyncSandbox sandbox;
    EXPECT_EQ(put(1, R"({"dorer_key":"k1","pre_consent":true,"outcome":{"status":"FIXED"}})", 300), R"({"seen_before":false})");
    // Case 1 was put at 300 and case 2 follows at 200, so without this change case 2 would be the
    // older one. updated_at stays 300, so picking by last update would also give the wrong case.
    sandbox.exec("UPDATE os_journal SET created_at=50");  // the oldest by creation, not by name
    // Put under another key first, because a put with k1 would be answered as a duplicate of case
    // 1 and write no row. The next statement then gives the row k1 directly.
    EXPECT_EQ(put(2, R"({"dorer_key":"k9"})", 200), R"({"seen_before":false})");
    sandbox.exec("UPDATE os_journal SET data=json_set(data,'$.dorer_key','k1') WHERE case_id='" + case_id(2) + "'");
    // The outcome and pre_consent are those of case 1's document. It has no case_queued member,
    // which is answered as false.
    const std::string duplicate = R"({"case_queued":false,"existing_case_id":")" + case_id(1) +
                                  R"(","outcome":{"status":"FIXED"},"pre_consent":true,"seen_before":true})";
    EXPECT_EQ(put(3, R"({"dorer_key":"k1","model":"x"})", 400), duplicate);
    EXPECT_EQ(document_of(sandbox, 3), "<no row>") << "nothing written";
    // Case 2 now carries k1 itself, yet the answer names case 1, whose created_at of 50 is before
    // 200.
    EXPECT_EQ(put(2, R"({"dorer_key":"k1"})", 410), duplicate) << "also for a case with a row of its own";

    // Keys that skip the probe: empty, over 40 bytes, not a text.
    for (std::string_view key : {R"("")", R"(")" "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk" R"(")", "7"}) {
        EXPECT_EQ(put(5, R"({"dorer_key":)" + std::string(key) + "}", 420), R"({"seen_before":false})") << key;
    }
    // A row whose document is not JSON (an altered store) matches nothing and stops nothing.
    sandbox.exec("UPDATE os_journal SET data='{broken' WHERE case_id='" + case_id(2) + "'");
    // SQLite's JSON functions raise an error on malformed text, so one broken row could fail the
    // whole lookup. The duplicate must still be found through case 1.
    EXPECT_EQ(put(6, R"({"dorer_key":"k1","sig_key":"s"})", 430), duplicate);
    // No row has k7, so this put gets past the duplicate check and looks up sig_key with the
    // broken row still in the table.
    EXPECT_EQ(put(7, R"({"dorer_key":"k7","sig_key":"s"})", 440), R"({"seen_before":false})");
    // The broken row stays in the list, with null in place of its document, so one bad row does
    // not hide the others.
    const json::Value listed = list_sync_journal().value();
    for (const json::Value& entry : listed.as_array()) {
        if (entry.get("case_id")->as_string() == case_id(2)) {
            EXPECT_TRUE(entry.get("data")->is_null());
        }
    }
}

// Cases recorded while the page keyed a report by its panic text as read are found by that
// key, which the page hands beside the document; it is not stored.
TEST(SyncJournal, ACaseRecordedUnderTheFormerKeyIsFound) {
    SyncSandbox sandbox;
    EXPECT_EQ(put(1, R"({"dorer_key":"5f1c2a9e:212","outcome":{"status":"FIXED"}})", 100), R"({"seen_before":false})");
    // Places former_dorer_key beside the document, not inside it, which is where the journal looks
    // for it. The former key is spliced in raw so that a number can be passed as well as a text.
    const auto put_with_former = [](int n, std::string_view document, std::string_view former) {
        auto reply = upsert_sync_journal(
            case_id(n), parse(R"({"data":)" + std::string(document) + R"(,"former_dorer_key":)" + std::string(former) + "}"), 200);
        return reply ? json::compact_json_text(*reply) : reply.error().code;
    };
    const std::string duplicate = R"({"case_queued":false,"existing_case_id":")" + case_id(1) +
                                  R"(","outcome":{"status":"FIXED"},"pre_consent":false,"seen_before":true})";
    // The report's own key matches no row. The former key matches case 1, and the reply is the
    // usual duplicate one.
    EXPECT_EQ(put_with_former(2, R"({"dorer_key":"report:0a1b2c3d:4e5f6a7b"})", R"("5f1c2a9e:212")"), duplicate);
    EXPECT_EQ(document_of(sandbox, 2), "<no row>");
    // Another text's former key, none usable, or a former key without a key of the report's
    // own: a new case, and the former key is not kept.
    for (const auto& [document, former] : {std::pair{R"({"dorer_key":"report:0a1b2c3d:4e5f6a7b"})", R"("9e9e9e9e:40")"},
                                           std::pair{R"({"dorer_key":"report:0a1b2c3d:4e5f6a7b"})", R"(7)"},
                                           std::pair{R"({"model":"iPhone12,5"})", R"("5f1c2a9e:212")"}}) {
        // All three puts go to case 3, so its own row from the first must not count as a duplicate
        // in the second. The third hands over a former key that does match case 1, but without a
        // dorer_key it is not looked up.
        EXPECT_EQ(put_with_former(3, document, former), R"({"seen_before":false})") << document << former;
    }
    // The first put's key and the third's model are merged into one document, with no trace of
    // former_dorer_key.
    EXPECT_EQ(document_of(sandbox, 3), R"({"dorer_key":"report:0a1b2c3d:4e5f6a7b","model":"iPhone12,5"})");
}

TEST(SyncJournal, PutRefusals) {
    SyncSandbox sandbox;
    // The empty wrapper is 8 bytes, so 8184 letters make a document of exactly 8192 bytes, which
    // is accepted. The refused entry adds one more letter for 8193.
    const std::string padding_8192 = std::string(8'192 - std::string(R"({"p":""})").size(), 'x');
    struct Case {
        std::string case_id;
        std::string data;
        std::string answer;
    } cases[] = {
        {"not-a-case", R"({"data":{}})", "BAD_CASE_ID"},
        {case_id(1).substr(1) + "0-", R"({"data":{}})", "BAD_CASE_ID"},
        {case_id(1), R"({})", "SYNC_INPUT"},
        {case_id(1), R"({"data":[1]})", "SYNC_INPUT"},
        {case_id(1), R"({"data":{"p":")" + padding_8192 + "x\"}}", "SYNC_INPUT"},
        {case_id(1), R"({"data":{"note":"IMEI 490154203237518"}})", "IDENTIFIER_IMEI"},
        {case_id(1), R"({"data":{"note":"tech@shop.vn"}})", "IDENTIFIER_EMAIL"},
        {case_id(1), R"({"data":{"p":")" + padding_8192 + "\"}}", R"({"seen_before":false})"},
    };
    // The accepted entry comes last, so the row count after the loop shows that the refusals
    // before it wrote nothing.
    for (const Case& c : cases) {
        auto reply = upsert_sync_journal(c.case_id, parse(c.data), 100);
        EXPECT_EQ(reply ? json::compact_json_text(*reply) : reply.error().code, c.answer) << c.data.substr(0, 60);
    }
    EXPECT_EQ(sandbox.count("SELECT COUNT(*) FROM os_journal"), 1) << "only the last one was written";
}

TEST(SyncJournal, OutcomesMergeCountAndStopAt100) {
    SyncSandbox sandbox;
    // An outcome needs a row to merge into and does not create one, so the case must be put first.
    EXPECT_EQ(outcome(1, R"({"status":"FIXED"})", 100), "JOURNAL_NOT_FOUND");
    put(1, R"({"model":"x"})", 100);
    EXPECT_EQ(outcome(1, R"({"status":"TRIED_STILL_FAULT","method":"reflow"})", 200), R"({"revision":1})");
    // The second outcome replaces status but keeps the method it does not name. outcome_at and
    // updated_at both take this call's time, 300.
    EXPECT_EQ(outcome(1, R"({"status":"FIXED"})", 300), R"({"revision":2})");
    EXPECT_EQ(document_of(sandbox, 1),
              R"({"model":"x","outcome":{"method":"reflow","status":"FIXED"},"outcome_at":300})");
    EXPECT_EQ(sandbox.count("SELECT updated_at FROM os_journal"), 300);

    // As for documents, 8 bytes of wrapper and 4088 letters give the 4096 bytes still allowed.
    const std::string padding_4096 = std::string(4'096 - std::string(R"({"p":""})").size(), 'x');
    struct Case {
        std::string case_id;
        std::string outcome;
        // A malformed case id is answered with SYNC_INPUT here, while a put answers BAD_CASE_ID.
        // The last entry is accepted as revision 3, which shows that the refusals before it did
        // not raise the count.
        std::string answer;
    } refusals[] = {
        {"not-a-case", R"({})", "SYNC_INPUT"},
        {case_id(1), "\"FIXED\"", "SYNC_INPUT"},
        {case_id(1), R"({"p":")" + padding_4096 + "x\"}", "SYNC_INPUT"},
        {case_id(1), R"({"component":"0912345678"})", "IDENTIFIER_PHONE"},
        {case_id(1), R"({"p":")" + padding_4096 + "\"}", R"({"revision":3})"},
    };
    for (const Case& c : refusals) {
        auto reply = record_sync_outcome(c.case_id, parse(R"({"outcome":)" + c.outcome + "}"), 400);
        EXPECT_EQ(reply ? json::compact_json_text(*reply) : reply.error().code, c.answer) << c.outcome.substr(0, 40);
    }
    EXPECT_EQ(record_sync_outcome(case_id(1), parse("{}"), 400).error().code, "SYNC_INPUT") << "no outcome member";

    // Sets the count directly instead of recording 97 more outcomes. The limit is compared with
    // the stored revision: 99 is not above 99, so one more is taken and gives 100, and at 100 the
    // next is refused.
    sandbox.exec("UPDATE os_journal SET revision=99");
    EXPECT_EQ(outcome(1, R"({"status":"FIXED"})", 500), R"({"revision":100})");
    EXPECT_EQ(outcome(1, R"({"status":"FIXED"})", 600), "OUTCOME_REVISION_LIMIT");
    EXPECT_EQ(sandbox.count("SELECT revision FROM os_journal"), 100);
}

TEST(SyncJournal, RetentionKeeps200RowsOfTheLast60Days) {
    SyncSandbox sandbox;
    {
        // The inner block ends this connection's life before the put below. One transaction spares
        // a commit for each of the 200 rows.
        auto db = sandbox.db();
        ASSERT_TRUE(db.exec("BEGIN").has_value());
        // At 10000201 the age limit lies at 4816201, far below these times, so only the row count
        // can push a row out.
        for (int i = 1; i <= 200; ++i) {
            auto insert = db.prepare("INSERT INTO os_journal(case_id,created_at,updated_at,data) VALUES(?1,?2,?2,'{}')");
            ASSERT_TRUE(insert->bind_all(case_id(i), 10'000'000 + i).has_value());
            ASSERT_TRUE(insert->run().has_value());
        }
        ASSERT_TRUE(db.exec("COMMIT").has_value());
    }
    // The 201st case pushes out the first.
    put(201, "{}", 10'000'201);
    const json::Value listed = list_sync_journal().value();
    ASSERT_EQ(listed.as_array().size(), 200u);
    EXPECT_EQ(*listed.as_array().front().get("case_id"), json::Value(case_id(201)));
    EXPECT_EQ(*listed.as_array().back().get("case_id"), json::Value(case_id(2)));

    // 60 days exactly stay; one second more goes.
    sandbox.exec("DELETE FROM os_journal");
    put(1, "{}", 1'000);
    put(2, "{}", 999);
    // This put sets the limit at 5185000 - 5184000 = 1000: case 1, at 1000, is not older than that
    // and stays, while case 2, at 999, goes.
    put(3, "{}", 1'000 + 5'184'000);
    EXPECT_EQ(document_of(sandbox, 1), "{}");
    EXPECT_EQ(document_of(sandbox, 2), "<no row>");
    // A clock earlier than 60 days after 1970 deletes nothing by age.
    sandbox.exec("DELETE FROM os_journal");
    put(4, "{}", 0);
    // 100 - 5184000 is negative, so the row written at time 0 must not count as too old.
    put(5, "{}", 100);
    EXPECT_EQ(sandbox.count("SELECT COUNT(*) FROM os_journal"), 2);
    EXPECT_EQ(json::compact_json_text(list_sync_journal()->as_array()[0]),
              R"({"case_id":")" + case_id(5) + R"(","created_at":100,"data":{},"revision":0,"updated_at":100})");
}

}  // namespace
}  // namespace vkr::online_sync
