// sync_action through the shell, on the real case-sync service: the size check, the actions
// and their glue, delete_remote, and one whole road from consent to verdicts against the
// loopback server.
#include "online_sync/command.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "online_sync/sync_pass.h"
#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {
namespace {

using test_support::SyncSandbox;
using test_support::TestSyncServer;
using vkr::test_support::ShellHarness;

// Fixed clock handed to the settings, so that times in replies can be compared exactly.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kToken(24, 't');

// The answer's JSON, or "ERR " and the error code.
struct SyncShell {
    // Builds a shell holding just this one command, so calls pass through the same argument
    // reading and error replies as in the program.
    explicit SyncShell(SyncSettings settings) : shell({sync_action_command(sync_service(std::move(settings)))}) {}

    // Both parts are spliced in unescaped: action must need no JSON escaping, and data must be
    // valid JSON.
    std::string call(std::string_view action, std::string_view data = "null") {
        const std::string args = R"({"action":")" + std::string(action) + R"(","data":)" + std::string(data) + "}";
        return raw(args);
    }
    // Takes the whole argument object, for tests that leave out a member. An error arrives as a
    // JSON string and is decoded before the prefix is added, so expected texts need no quotes.
    std::string raw(std::string_view args) {
        auto answer = shell.call("sync_action", args);
        if (!answer) return "<unhandled>";
        if (answer->ok) return answer->json;
        return "ERR " + json::json_value_from_str(answer->json).value().as_string();
    }

    ShellHarness shell;
};

// The number alone makes the event_id, so using the same number again means sending the same event
// again. The payload is spliced in as raw JSON.
std::string event(int n, std::string_view type = "CASE", std::string_view payload = "{}") {
    char id[37];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012d", n);
    return R"({"event_id":")" + std::string(id) + R"(","case_id":"0f8fad5b-d9cb-469f-a165-70867728950e","type":")" +
           std::string(type) + R"(","at":"2026-12-01T10:00:00.000Z","app_version":"1.0.2","knowledge_version":"unknown","payload":)" +
           std::string(payload) + "}";
}

// Numbers run from 0 to count - 1, so events(1) repeats the first event of events(200), which the
// duplicate test relies on.
std::string events(int count) {
    std::string list = R"({"events":[)";
    for (int i = 0; i < count; ++i) list += (i ? "," : "") + event(i);
    return list + "]}";
}

TEST(SyncAction, DataUpTo2MiBForEveryActionAndNamesAsTheyAre) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncShell sync(server.settings(sandbox, kNow));
    // The wrapper takes 8 bytes, so subtracting 8 gives exactly 2 MiB of data and subtracting 7
    // gives one byte more.
    const std::string at_limit = R"({"p":")" + std::string(2'097'152 - 8, 'x') + "\"}";
    const std::string over_limit = R"({"p":")" + std::string(2'097'152 - 7, 'x') + "\"}";
    EXPECT_TRUE(sync.call("status", at_limit).starts_with(R"({"configured":true,)"));
    // Names that do not exist are in the list on purpose: they too answer the size error, so the
    // size is checked before the name.
    for (std::string_view action : {"status", "enqueue", "journal_put", "delete_remote", "Status", "nothing"}) {
        EXPECT_EQ(sync.call(action, over_limit), "ERR SYNC_INPUT_LIMIT") << action;
    }
    // Action names are matched exactly, with no folding of case and no trimming.
    EXPECT_EQ(sync.call("Status"), "ERR SYNC_ACTION");
    EXPECT_EQ(sync.call("status "), "ERR SYNC_ACTION");
    EXPECT_EQ(sync.call(""), "ERR SYNC_ACTION");
    // The worker is started by every call that passed the size check (once per process is the
    // worker's own rule), before the action is chosen.
    EXPECT_EQ(server.worker_starts.load(), 4);
    // `data` may be left out; `action` may not.
    EXPECT_TRUE(sync.raw(R"({"action":"journal_list"})") == "[]");
    // The shell's argument reading produces this text, so the call ends before the service sees
    // it.
    EXPECT_EQ(sync.raw(R"({"data":{}})"),
              "ERR invalid args `action` for command `sync_action`: missing required key action");
}

TEST(SyncAction, EnqueueTakesAtMost200EventsAndWakesTheWorkerOnlyForNewRows) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncShell sync(server.settings(sandbox, kNow));
    // One event too many refuses the whole batch with an error, unlike missing consent, which is
    // reported for each event in a normal reply.
    EXPECT_EQ(sync.call("enqueue", events(201)), "ERR SYNC_INPUT_LIMIT");
    for (std::string_view data : {"null", "{}", R"({"events":5})", R"({"events":{}})", "[1]"}) {
        EXPECT_EQ(sync.call("enqueue", data), "ERR SYNC_INPUT") << data;
    }
    const std::string no_consent = sync.call("enqueue", events(200));
    EXPECT_TRUE(no_consent.starts_with(R"({"duplicate":0,"queued":0,"refused":[{)")) << no_consent.substr(0, 80);
    EXPECT_EQ(json::json_value_from_str(no_consent)->get("refused")->as_array().size(), 200u);
    EXPECT_EQ(server.worker_wakes.load(), 0);

    // Only the end of the reply is compared; its members are in alphabetical order. queue_max is
    // 50 MiB, 50 * 1048576 = 52428800.
    EXPECT_TRUE(sync.call("set_consent", R"({"scopes":["DIAG"]})").ends_with(R"("purged":0,"queue_max":52428800,"queue_warn":false,"rejected_total":0,"scopes":["DIAG"],"sent_total":0})"));
    // Giving consent wakes the worker by itself, before anything is queued.
    EXPECT_EQ(server.worker_wakes.load(), 1);
    EXPECT_EQ(sync.call("enqueue", events(200)), R"({"duplicate":0,"queued":200,"refused":[]})");
    EXPECT_EQ(server.worker_wakes.load(), 2);
    // Event 0 is already queued, so it counts as a duplicate. This call and the empty batch after
    // it add no row, and the wake count stays at 2.
    EXPECT_EQ(sync.call("enqueue", events(1)), R"({"duplicate":1,"queued":0,"refused":[]})");
    EXPECT_EQ(sync.call("enqueue", R"({"events":[]})"), R"({"duplicate":0,"queued":0,"refused":[]})");
    EXPECT_EQ(server.worker_wakes.load(), 2);
    EXPECT_EQ(sync.call("clear_pending"), R"({"deleted":200})");
    EXPECT_EQ(sync.call("clear_pending"), R"({"deleted":0})");
    EXPECT_EQ(server.worker_wakes.load(), 2);
}

TEST(SyncAction, ABuildWithoutAnAddressKeepsEverythingLocal) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncSettings settings = server.settings(sandbox, kNow);
    settings.base_url.reset();
    SyncShell sync(std::move(settings));
    // With an address these data would answer SYNC_INPUT, so for enqueue the missing address is
    // checked before the events.
    EXPECT_EQ(sync.call("enqueue", R"({"events":5})"), "ERR SYNC_NOT_CONFIGURED");
    EXPECT_EQ(sync.call("set_consent", R"({"scopes":["DIAG"]})"), "ERR SYNC_NOT_CONFIGURED");
    // set_consent checks the shape of scopes first, so malformed input is named as such even
    // without an address.
    EXPECT_EQ(sync.call("set_consent", R"({"scopes":5})"), "ERR SYNC_INPUT");
    // An empty list withdraws consent, and that must work without an address, since it needs no
    // server.
    const std::string withdrawn = sync.call("set_consent", R"({"scopes":[]})");
    EXPECT_TRUE(withdrawn.starts_with(R"({"configured":false,)")) << withdrawn;
    EXPECT_NE(withdrawn.find(R"("purged":0)"), std::string::npos);
    EXPECT_EQ(sync.call("delete_remote"), "ERR SYNC_NOT_CONFIGURED");
    EXPECT_NE(sync.call("status").find(R"("configured":false,"consent_version":"2026-12-01","enabled":true,"enrolled":false)"),
              std::string::npos);
    EXPECT_EQ(server.worker_starts.load(), 0) << "no worker without an address";
    EXPECT_TRUE(server.received().empty());
}

TEST(SyncAction, SyncNowClearsTheLocalBackOffButNotTheServersPause) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncShell sync(server.settings(sandbox, kNow));
    // The local wait is set later than the server's, so if it were kept, next_at would show 900
    // and not 500.
    sandbox.set_state("not_before", std::to_string(kNow + 900));
    sandbox.set_state("server_not_before", std::to_string(kNow + 500));
    sandbox.set_state("fails", "6");
    const json::Value status = json::json_value_from_str(sync.call("sync_now")).value();
    EXPECT_EQ(*status.get("next_at"), json::Value(kNow + 500));
    EXPECT_EQ(*status.get("fails"), json::Value(0));
    // The sync_now reply leaves enrolled out altogether; the status action is the one that gives
    // it.
    EXPECT_EQ(status.get("enrolled"), nullptr);
    EXPECT_EQ(sandbox.state("not_before"), "0");
    EXPECT_EQ(server.worker_wakes.load(), 1);
}

TEST(SyncAction, ConsentRefusalsChangeNothing) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncShell sync(server.settings(sandbox, kNow));
    sandbox.consent(R"(["OUTCOME"])");
    // One bad entry refuses the whole list, even beside a valid DIAG. Scopes are case-sensitive,
    // and a missing list is a different error, SYNC_INPUT.
    for (std::string_view data : {R"({"scopes":["DIAG",5]})", R"({"scopes":["diag"]})", R"({"scopes":[null]})"}) {
        EXPECT_EQ(sync.call("set_consent", data), "ERR SYNC_SCOPE") << data;
    }
    EXPECT_EQ(sync.call("set_consent", "{}"), "ERR SYNC_INPUT");
    // The time of 1 is the one the sandbox stored, so a refused call that rewrote the record with
    // the same scopes would show here too.
    EXPECT_EQ(sandbox.state("consent"), R"({"at":1,"scopes":["OUTCOME"],"version":"2026-12-01"})");
    EXPECT_EQ(server.worker_wakes.load(), 0);
}

TEST(SyncAction, StatusSaysWhetherAUsableTokenIsStored) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncShell sync(server.settings(sandbox, kNow));
    auto enrolled = [&] { return json::json_value_from_str(sync.call("status"))->get("enrolled")->get_bool(); };
    EXPECT_EQ(enrolled(), false);
    // A stored credential with an empty token is not an enrolment, so the file's existence alone
    // does not decide the answer.
    sandbox.save_credential(std::string(kId), "");
    EXPECT_EQ(enrolled(), false);
    sandbox.save_credential(std::string(kId), kToken);
    EXPECT_EQ(enrolled(), true);
    sandbox.scratch().write_file("data/access/sync-credential.dpapi", "damaged");
    EXPECT_EQ(enrolled(), false) << "an unreadable credential is no enrolment, not a failure";
    {
        // While this object lives, a restore is waiting for a restart and even status is refused.
        // The block ends it so that the calls below work again.
        vkr::test_support::StagedRestore staged;
        EXPECT_EQ(sync.call("status"), "ERR RESTORE_RESTART_REQUIRED");
    }
    // The journal actions take case_id from the same data object that carries the document.
    // Missing or not a text gives SYNC_INPUT; a text of the wrong form gives BAD_CASE_ID.
    EXPECT_EQ(sync.call("journal_put", R"({"data":{}})"), "ERR SYNC_INPUT") << "no case_id";
    EXPECT_EQ(sync.call("journal_outcome", R"({"case_id":5})"), "ERR SYNC_INPUT");
    EXPECT_EQ(sync.call("journal_text_sent", R"({"case_id":"x"})"), "ERR BAD_CASE_ID");
    EXPECT_EQ(sync.call("journal_put", R"({"case_id":")" + std::string(kId) + R"(","data":{"model":"x"}})"),
              R"({"seen_before":false})");
    // Depends on the put just before it, because an outcome for a case without a row is refused.
    EXPECT_EQ(sync.call("journal_outcome", R"({"case_id":")" + std::string(kId) + R"(","outcome":{"status":"FIXED"}})"),
              R"({"revision":1})");
    EXPECT_EQ(sync.call("journal_text_sent", R"({"case_id":")" + std::string(kId) + R"("})"), R"({"ok":true})");
    EXPECT_TRUE(sync.call("journal_list").starts_with(R"([{"case_id":")" + std::string(kId)));
    // Journal rows are not queue entries, so nothing is pending after the journal calls above.
    EXPECT_EQ(sync.call("export_pending"), "[]");
}

// One stored state and server behaviour with the expected result. No token means no credential is
// saved, which differs from an empty token. No answer means that no request may reach the server.
// dirty is the expected consent_dirty value.
struct DeleteCase {
    const char* name;
    std::optional<std::string> token;  // nothing: no credential stored
    std::optional<test_support::ScriptedAnswer> answer;
    bool server_listening = true;
    std::string reply;
    bool credential_kept;
    std::string dirty;
};

TEST(SyncAction, DeleteRemoteWithdrawsFirstAndForgetsTheCredentialOnceTheServerAnswered) {
    const DeleteCase cases[] = {
        {"no credential: nothing asked", std::nullopt, std::nullopt, true,
         R"({"deleted":true,"server_contacted":false,"server_rows":null})", false, "0"},
        {"a credential without a token: nothing asked", "", std::nullopt, true,
         R"({"deleted":true,"server_contacted":false,"server_rows":null})", false, "0"},
        {"answered 200 with the count", kToken, test_support::ScriptedAnswer{200, R"({"deleted_rows":12})"}, true,
         R"({"deleted":true,"server_contacted":true,"server_rows":12})", false, "0"},
        {"answered 200 with any value", kToken, test_support::ScriptedAnswer{200, R"({"deleted_rows":{"a":[1]}})"}, true,
         R"({"deleted":true,"server_contacted":true,"server_rows":{"a":[1]}})", false, "0"},
        {"answered 200, not JSON", kToken, test_support::ScriptedAnswer{200, "deleted"}, true,
         R"({"deleted":true,"server_contacted":true,"server_rows":null})", false, "0"},
        {"answered 401: nothing left there", kToken, test_support::ScriptedAnswer{401, ""}, true,
         R"({"deleted":true,"server_contacted":true,"server_rows":null})", false, "0"},
        {"answered 500: the credential stays for the next try", kToken, test_support::ScriptedAnswer{500, ""}, true,
         "ERR SYNC_DELETE_HTTP_500", true, "1"},
        {"answered 302", kToken, test_support::ScriptedAnswer{302, ""}, true, "ERR SYNC_DELETE_HTTP_302", true, "1"},
        {"no server", kToken, std::nullopt, false, "ERR SYNC_NETWORK", true, "1"},
    };
    // A new sandbox and server for each case keep one case's credential, queue and requests out of
    // the next.
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        SyncSandbox sandbox;
        TestSyncServer server;
        SyncSettings settings = server.settings(sandbox, kNow);
        if (!c.server_listening) {
            // Replaces the client with one that is led to port 1 on the loopback address, where no
            // listener is expected, so the connection fails and the call answers SYNC_NETWORK.
            settings.make_client = []() -> Result<SyncHttpClient> {
                SyncHttpClient client = VKR_TRY(build_sync_http_client());
                // libcurl keeps a pointer to this list and does not copy it, so the list must
                // outlive the client that is returned. Being static, it is also built just once.
                static curl_slist* closed = curl_slist_append(nullptr, "sync-test.invalid:443:127.0.0.1:1");
                curl_easy_setopt(static_cast<CURL*>(client.native_handle()), CURLOPT_CONNECT_TO, closed);
                return client;
            };
        }
        SyncShell sync(std::move(settings));
        sandbox.consent(R"(["DIAG","PERF"])");
        sandbox.queue("e1", "DIAG");
        // This event's scope is not among the consented ones, so the check for an empty queue
        // covers more than the scopes being withdrawn.
        sandbox.queue("e2", "OUTCOME");
        // Starts from 0, so a 1 afterwards was set by the call itself. It remains 1 where the
        // server did not confirm, together with the credential needed for another try.
        sandbox.set_state("consent_dirty", "0");
        if (c.token) sandbox.save_credential(std::string(kId), *c.token);
        if (c.answer) server.script("/v1/delete", *c.answer);

        // Withdrawal comes before the request, so the failing cases leave the same empty scopes
        // and queue as the successful ones.
        EXPECT_EQ(sync.call("delete_remote"), c.reply);
        EXPECT_EQ(sandbox.credential().has_value(), c.credential_kept);
        // Whatever the server said, consent is withdrawn and the queue is empty.
        EXPECT_EQ(sandbox.state("consent").value().find(R"("scopes":[])") != std::string::npos, true);
        EXPECT_TRUE(sandbox.queued_ids().empty());
        EXPECT_EQ(sandbox.state("consent_dirty"), c.dirty);
        const auto received = server.received();
        if (c.answer) {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].path, "/v1/delete");
            EXPECT_EQ(received[0].body, "{}");
            EXPECT_EQ(received[0].authorization, "Bearer " + kToken);
        } else {
            EXPECT_TRUE(received.empty());
        }
        // delete_remote sends its request within the call and leaves the worker asleep.
        EXPECT_EQ(server.worker_wakes.load(), 0);
    }
}

TEST(SyncAction, FromConsentToVerdictsAgainstTheServer) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncShell sync(server.settings(sandbox, kNow));
    EXPECT_NE(sync.call("set_consent", R"({"scopes":["DIAG","OUTCOME"]})").find(R"("scopes":["DIAG","OUTCOME"])"),
              std::string::npos);
    // Each event meets a different rule: CASE falls under DIAG and OUTCOME under its own scope, so
    // both are queued. The third is refused for the phone number in its payload, the fourth
    // because ERROR needs PERF, which was not given.
    const std::string queued = sync.call(
        "enqueue", "{\"events\":[" + event(1) + "," + event(2, "OUTCOME", R"({"status":"FIXED","revision":1})") + "," +
                       event(3, "ACTION", R"({"step":"ask 0912345678"})") + "," + event(4, "ERROR") + "]}");
    EXPECT_EQ(queued, R"({"duplicate":0,"queued":2,"refused":[{"event_id":"00000000-0000-4000-8000-000000000003",)"
                      R"("reason":"IDENTIFIER_PHONE"},{"event_id":"00000000-0000-4000-8000-000000000004",)"
                      R"("reason":"NO_CONSENT_PERF"}]})");

    // What the worker does next: one pass enrols and uploads.
    server.script("/v1/enroll", {200, R"({"token":"abcdefghij_KLMNOP-0123"})"});
    // One queued event is accepted and the other rejected, so that both kinds of verdict reach the
    // totals checked below.
    server.script("/v1/events", {200, R"({"accepted":["00000000-0000-4000-8000-000000000001"],)"
                                      R"("rejected":[{"event_id":"00000000-0000-4000-8000-000000000002","reason":"OLD_APP"}]})"});
    SyncHttpClient client = server.client();
    // Runs the pass directly, since the test's worker only counts its wakes. The 2 covers both
    // events that got a verdict, not just the accepted one.
    EXPECT_EQ(sync_pass({client, test_support::kTestBaseUrl, kNow, sandbox.protection(), text::fill_from_system_random}),
              SyncPassOutcome::sent(2));
    // Enrolment must come first, as it supplies the token for the upload. It also makes the upload
    // the second request, index 1 below.
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/v1/enroll", "/v1/events"}));
    const std::string upload = server.received()[1].body;
    EXPECT_NE(upload.find(R"("events":[{"app_version":"1.0.2","at":"2026-12-01T10:00:00.000Z")"), std::string::npos);

    // Both verdicts end an event's wait, so pending is 0 although just one event was accepted. The
    // totals keep them apart, one sent and one rejected, and last_ok is the pass's own time.
    const json::Value status = json::json_value_from_str(sync.call("status")).value();
    EXPECT_EQ(json::compact_json_text(status),
              R"({"configured":true,"consent_version":"2026-12-01","enabled":true,"enrolled":true,"fails":0,)"
              R"("last_error":null,"last_ok":1800000000,"last_reject":"OLD_APP","next_at":0,"pending":0,)"
              R"("pending_by_scope":{"DIAG":0,"OUTCOME":0,"PERF":0},"pending_bytes":0,"queue_max":52428800,)"
              R"("queue_warn":false,"rejected_total":1,"scopes":["DIAG","OUTCOME"],"sent_total":1})");
    EXPECT_EQ(sync.call("export_pending"), "[]");
}

}  // namespace
}  // namespace vkr::online_sync
