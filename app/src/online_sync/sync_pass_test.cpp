// Every road of a sync pass, against a real TLS server on the loopback address.
#include "online_sync/sync_pass.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {

void PrintTo(const SyncPassOutcome& outcome, std::ostream* out) {
    static constexpr const char* kNames[] = {"Idle", "Sent", "Wait", "Failed"};
    *out << kNames[static_cast<int>(outcome.kind)] << "(" << outcome.amount << outcome.code << ")";
}

namespace {

using test_support::ScriptedAnswer;
using test_support::SyncSandbox;
using test_support::TestSyncServer;
using Outcome = SyncPassOutcome;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::string_view kId = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string kToken(24, 't');

Outcome run_pass(const SyncSandbox& sandbox, TestSyncServer& server, text::RandomFill random = text::fill_from_system_random) {
    SyncHttpClient client = server.client();
    return sync_pass({client, test_support::kTestBaseUrl, kNow, sandbox.protection(), random});
}

std::string accepted(std::initializer_list<std::string_view> ids) {
    std::string text = R"({"accepted":[)";
    for (std::string_view id : ids) text += (text.back() == '[' ? "\"" : ",\"") + std::string(id) + "\"";
    return text + "]}";
}

struct PassCase {
    const char* name;
    std::function<void(const SyncSandbox&)> setup;
    std::vector<std::pair<std::string, ScriptedAnswer>> script;
    Outcome outcome;
    std::vector<std::string> paths;
    std::function<void(const SyncSandbox&, const TestSyncServer&)> check = nullptr;
};

// Consent for DIAG, one queued DIAG event "e1", an enrolled credential.
void enrolled_with_one_event(const SyncSandbox& sandbox) {
    sandbox.consent(R"(["DIAG"])");
    sandbox.queue("e1", "DIAG");
    sandbox.save_credential(std::string(kId), kToken);
}

TEST(SyncPass, EveryRoadFromTheStoreTheCredentialAndTheAnswers) {
    const PassCase cases[] = {
        {"queue empty, consent unchanged, no credential: nothing to do",
         [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); }, {}, Outcome::idle(), {}},
        {"no consent, nothing to withdraw", [](const SyncSandbox& s) { s.queue("e1", "DIAG"); }, {}, Outcome::idle(), {}},
        {"a wait still ahead: the later of the two times",
         [](const SyncSandbox& s) {
             enrolled_with_one_event(s);
             s.set_state("not_before", std::to_string(kNow + 100));
             s.set_state("server_not_before", std::to_string(kNow + 500));
         },
         {}, Outcome::wait(500), {}},
        {"withdrawn without a token: settled here",
         [](const SyncSandbox& s) {
             s.consent("[]");
             s.set_state("consent_dirty", "1");
             s.save_credential(std::string(kId), "");
         },
         {}, Outcome::idle(), {},
         [](const SyncSandbox& s, const TestSyncServer&) { EXPECT_EQ(s.state("consent_dirty"), "0"); }},
        {"withdrawn with a token: the empty list is sent",
         [](const SyncSandbox& s) {
             s.consent("[]");
             s.set_state("consent_dirty", "1");
             s.save_credential(std::string(kId), kToken);
         },
         {{"/v1/consent", {200, "{}"}}}, Outcome::idle(), {"/v1/consent"},
         [](const SyncSandbox& s, const TestSyncServer& server) {
             EXPECT_EQ(s.state("consent_dirty"), "0");
             EXPECT_EQ(server.received()[0].body, R"({"scopes":[]})");
             EXPECT_EQ(server.received()[0].authorization, "Bearer " + kToken);
         }},
        {"withdrawal answered 401: settled, the credential kept",
         [](const SyncSandbox& s) {
             s.consent("[]");
             s.set_state("consent_dirty", "1");
             s.save_credential(std::string(kId), kToken);
         },
         {{"/v1/consent", {401, ""}}}, Outcome::idle(), {"/v1/consent"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.state("consent_dirty"), "0");
             EXPECT_EQ(s.credential(), (SyncCredential{std::string(kId), kToken}));
         }},
        {"withdrawal answered 500",
         [](const SyncSandbox& s) {
             s.consent("[]");
             s.set_state("consent_dirty", "1");
             s.save_credential(std::string(kId), kToken);
         },
         {{"/v1/consent", {500, ""}}}, Outcome::failed("HTTP_500"), {"/v1/consent"},
         [](const SyncSandbox& s, const TestSyncServer&) { EXPECT_EQ(s.state("consent_dirty"), "1"); }},
        {"first pass: enrol, keep the token, upload in the same pass",
         [](const SyncSandbox& s) {
             s.consent(R"(["DIAG","PERF"])");
             s.set_state("consent_dirty", "1");
             s.queue("e1", "DIAG");
         },
         {{"/v1/enroll", {200, R"({"token":"abcdefghij_KLMNOP-0123"})"}}, {"/v1/events", {200, accepted({"e1"})}}},
         Outcome::sent(1), {"/v1/enroll", "/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer& server) {
             const auto credential = s.credential();
             ASSERT_TRUE(credential.has_value());
             EXPECT_EQ(credential->token, "abcdefghij_KLMNOP-0123");
             EXPECT_EQ(s.state("consent_dirty"), "0");
             const auto requests = server.received();
             EXPECT_EQ(requests[0].authorization, "") << "the enrolment carries no token";
             EXPECT_EQ(requests[0].body, R"({"app_version":"1.0.2","consent":{"scopes":["DIAG","PERF"],)"
                                         R"("version":"2026-12-01"},"installation_id":")" +
                                             credential->id + "\"}");
             EXPECT_EQ(requests[1].authorization, "Bearer abcdefghij_KLMNOP-0123");
             EXPECT_EQ(requests[1].body, R"({"schema":"vkr-sync-v1","installation_id":")" + credential->id +
                                             R"(","events":[{"event_id":"e1","pad":"","type":"CASE"}]})");
             EXPECT_TRUE(s.queued_ids().empty());
             EXPECT_EQ(s.state("sent_total"), "1");
             EXPECT_EQ(s.state("last_ok"), std::to_string(kNow));
         }},
        {"only events of scopes not consented, enrolled: nothing selected",
         [](const SyncSandbox& s) {
             s.consent(R"(["OUTCOME"])");
             s.queue("e1", "DIAG");
             s.save_credential(std::string(kId), kToken);
         },
         {}, Outcome::idle(), {}},
        {"only events of scopes not consented, not enrolled: enrols first",
         [](const SyncSandbox& s) {
             s.consent(R"(["OUTCOME"])");
             s.queue("e1", "DIAG");
         },
         {{"/v1/enroll", {200, R"({"token":"abcdefghij_KLMNOP-0123"})"}}}, Outcome::idle(), {"/v1/enroll"}},
        {"a token withdrawn by the server: enrols again under the same id",
         [](const SyncSandbox& s) {
             s.consent(R"(["DIAG"])");
             s.queue("e1", "DIAG");
             s.save_credential(std::string(kId), "");
         },
         {{"/v1/enroll", {200, R"({"token":"abcdefghij_KLMNOP-0123"})"}}, {"/v1/events", {200, accepted({"e1"})}}},
         Outcome::sent(1), {"/v1/enroll", "/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer& server) {
             EXPECT_NE(server.received()[0].body.find(kId), std::string::npos);
             EXPECT_EQ(s.credential()->id, kId);
         }},
        {"enrolment answered 409: a new id without a token, then a short wait",
         [](const SyncSandbox& s) {
             s.consent(R"(["DIAG"])");
             s.queue("e1", "DIAG");
             s.save_credential(std::string(kId), "");
         },
         {{"/v1/enroll", {409, ""}}}, Outcome::wait(5), {"/v1/enroll"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             const auto credential = s.credential();
             ASSERT_TRUE(credential.has_value());
             EXPECT_NE(credential->id, kId);
             EXPECT_EQ(credential->token, "");
         }},
        {"an enrolment token of 19 bytes", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {200, R"({"token":"abcdefghij_KLMNOP-0"})"}}}, Outcome::failed("SYNC_PROTOCOL"), {"/v1/enroll"},
         [](const SyncSandbox& s, const TestSyncServer&) { EXPECT_EQ(s.credential(), std::nullopt); }},
        {"an enrolment token with a dot", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {200, R"({"token":"abcdefghij.KLMNOP-0123"})"}}}, Outcome::failed("SYNC_PROTOCOL"),
         {"/v1/enroll"}},
        {"an enrolment answer that is not JSON", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {200, "token=abcdefghij_KLMNOP-0123"}}}, Outcome::failed("SYNC_PROTOCOL"), {"/v1/enroll"}},
        {"an enrolment token of 201 bytes", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {200, R"({"token":")" + std::string(201, 'a') + "\"}"}}}, Outcome::failed("SYNC_PROTOCOL"),
         {"/v1/enroll"}},
        {"enrolment refused with 403", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {403, ""}}}, Outcome::failed("ENROLL_HTTP_403"), {"/v1/enroll"}},
        {"enrolment answered 401", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {401, ""}}}, Outcome::failed("ENROLL_HTTP_401"), {"/v1/enroll"}},
        {"enrolment answered 302", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {302, ""}}}, Outcome::failed("ENROLL_HTTP_302"), {"/v1/enroll"}},
        {"enrolment paused with 429 and retry_after_s 10", [](const SyncSandbox& s) { s.consent(R"(["DIAG"])"); s.queue("e1", "DIAG"); },
         {{"/v1/enroll", {429, R"({"retry_after_s":10})"}}}, Outcome::wait(30), {"/v1/enroll"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.state("server_not_before"), std::to_string(kNow + 30));
         }},
        {"the changed consent goes first, then the upload",
         [](const SyncSandbox& s) {
             enrolled_with_one_event(s);
             s.set_state("consent_dirty", "1");
         },
         {{"/v1/consent", {200, ""}}, {"/v1/events", {200, R"({"duplicate":["e1"]})"}}}, Outcome::sent(1),
         {"/v1/consent", "/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer& server) {
             EXPECT_EQ(s.state("consent_dirty"), "0");
             EXPECT_EQ(server.received()[0].body, R"({"scopes":["DIAG"]})");
         }},
        {"the consent answered 500: nothing uploaded",
         [](const SyncSandbox& s) {
             enrolled_with_one_event(s);
             s.set_state("consent_dirty", "1");
         },
         {{"/v1/consent", {500, ""}}}, Outcome::failed("CONSENT_HTTP_500"), {"/v1/consent"},
         [](const SyncSandbox& s, const TestSyncServer&) { EXPECT_EQ(s.queued_ids().size(), 1u); }},
        {"the consent answered 401: the token is dropped",
         [](const SyncSandbox& s) {
             enrolled_with_one_event(s);
             s.set_state("consent_dirty", "1");
         },
         {{"/v1/consent", {401, ""}}}, Outcome::wait(1), {"/v1/consent"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.credential(), (SyncCredential{std::string(kId), ""}));
         }},
        {"the consent paused with 503 and a body that is not JSON",
         [](const SyncSandbox& s) {
             enrolled_with_one_event(s);
             s.set_state("consent_dirty", "1");
         },
         {{"/v1/consent", {503, "busy"}}}, Outcome::wait(3'600), {"/v1/consent"}},
        {"an upload answered 200 with three empty lists: no progress",
         [](const SyncSandbox& s) {
             enrolled_with_one_event(s);
             s.queue("e2", "DIAG");
             s.queue("e3", "DIAG");
         },
         {{"/v1/events", {200, R"({"accepted":[],"duplicate":[],"rejected":[]})"}}}, Outcome::failed("SYNC_NO_PROGRESS"),
         {"/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.count("SELECT SUM(attempts) FROM os_outbox"), 3);
             EXPECT_EQ(s.state("last_ok"), std::to_string(kNow));
         }},
        {"verdicts: taken, rejected without a reason, unknown ids, ill-typed items",
         [](const SyncSandbox& s) {
             enrolled_with_one_event(s);
             s.queue("e2", "DIAG");
             s.queue("e3", "DIAG");
             s.queue("e4", "DIAG");
             s.set_state("sent_total", "10");
             s.set_state("rejected_total", "x");
         },
         {{"/v1/events",
           {200, R"({"accepted":["e1",5,"zz"],"duplicate":"e4","rejected":[{"event_id":"e2"},{"reason":"NO_ID"},7,)"
                 R"({"event_id":"e3","reason":"FIRST"},{"event_id":"e3","reason":"SECOND"}]})"}}},
         Outcome::sent(3), {"/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.queued_ids(), std::vector<std::string>{"e4"});
             EXPECT_EQ(s.count("SELECT attempts FROM os_outbox"), 1);
             EXPECT_EQ(s.state("sent_total"), "11");
             EXPECT_EQ(s.state("rejected_total"), "2");
             EXPECT_EQ(s.state("last_reject"), "SECOND");
         }},
        {"a reason of 80 characters keeps 60, counted as characters",
         [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {200, R"({"rejected":[{"event_id":"e1","reason":")" + [] {
                                    std::string reason;
                                    for (int i = 0; i < 80; ++i) reason += "\xC3\xA9";
                                    return reason;
                                }() + "\"}]}"}}},
         Outcome::sent(1), {"/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             std::string sixty;
             for (int i = 0; i < 60; ++i) sixty += "\xC3\xA9";
             EXPECT_EQ(s.state("last_reject"), sixty);
             EXPECT_EQ(s.state("rejected_total"), "1");
         }},
        {"an id both taken and rejected counts as taken",
         [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {200, R"({"accepted":["e1"],"rejected":[{"event_id":"e1","reason":"R"}]})"}}},
         Outcome::sent(1), {"/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.state("last_reject"), std::nullopt);
             EXPECT_EQ(s.state("sent_total"), "1");
         }},
        {"an upload answer that is not JSON changes nothing",
         [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {200, "ok"}}}, Outcome::failed("SYNC_PROTOCOL"), {"/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.count("SELECT attempts FROM os_outbox"), 0);
             EXPECT_EQ(s.state("last_ok"), std::nullopt);
         }},
        {"an upload answer that breaks off is an empty text, not JSON",
         [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {200, R"({"accepted":["e1"])", ScriptedAnswer::Body::BreaksOff}}},
         Outcome::failed("SYNC_PROTOCOL"), {"/v1/events"}},
        {"an upload answered 403: the consent is sent again next",
         [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {403, ""}}}, Outcome::wait(60), {"/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer&) { EXPECT_EQ(s.state("consent_dirty"), "1"); }},
        {"an upload answered 401: the token is dropped, the id kept",
         [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {401, ""}}}, Outcome::wait(1), {"/v1/events"},
         [](const SyncSandbox& s, const TestSyncServer&) {
             EXPECT_EQ(s.credential(), (SyncCredential{std::string(kId), ""}));
         }},
        {"an upload paused for two days gets one",
         [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {429, R"({"retry_after_s":172800})"}}}, Outcome::wait(86'400), {"/v1/events"}},
        {"an upload answered 500", [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {500, ""}}}, Outcome::failed("EVENTS_HTTP_500"), {"/v1/events"}},
        {"an upload answered 302 is not followed", [](const SyncSandbox& s) { enrolled_with_one_event(s); },
         {{"/v1/events", {302, ""}}}, Outcome::failed("EVENTS_HTTP_302"), {"/v1/events"}},
        {"the credential cannot be kept after the enrolment",
         [](const SyncSandbox& s) {
             s.consent(R"(["DIAG"])");
             s.queue("e1", "DIAG");
             s.scratch().write_file("data/access", "a file where the folder belongs");
         },
         {{"/v1/enroll", {200, R"({"token":"abcdefghij_KLMNOP-0123"})"}}}, Outcome::failed("SYNC_CREDENTIAL"),
         {"/v1/enroll"}},
    };
    TestSyncServer server;
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        SyncSandbox sandbox;
        server.reset();
        c.setup(sandbox);
        for (const auto& [path, answer] : c.script) server.script(path, answer);
        EXPECT_EQ(run_pass(sandbox, server), c.outcome);
        EXPECT_EQ(server.paths(), c.paths);
        if (c.check) c.check(sandbox, server);
    }
}

TEST(SyncPass, ResetStatesLeadTheNextPassBackToWork) {
    SyncSandbox sandbox;
    TestSyncServer server;
    enrolled_with_one_event(sandbox);
    // 403: the next pass sends the consent before uploading again.
    server.script("/v1/events", {403, ""});
    EXPECT_EQ(run_pass(sandbox, server), Outcome::wait(60));
    server.script("/v1/consent", {200, ""});
    server.script("/v1/events", {200, accepted({"e1"})});
    EXPECT_EQ(run_pass(sandbox, server), Outcome::sent(1));
    EXPECT_EQ(server.paths(), (std::vector<std::string>{"/v1/events", "/v1/consent", "/v1/events"}));
    // 409: the next pass enrols with the new id.
    sandbox.queue("e2", "DIAG");
    sandbox.save_credential(std::string(kId), "");
    server.script("/v1/enroll", {409, ""});
    EXPECT_EQ(run_pass(sandbox, server), Outcome::wait(5));
    const std::string new_id = sandbox.credential()->id;
    server.script("/v1/enroll", {200, R"({"token":"abcdefghij_KLMNOP-0123"})"});
    server.script("/v1/events", {200, accepted({"e2"})});
    EXPECT_EQ(run_pass(sandbox, server), Outcome::sent(1));
    EXPECT_NE(server.received()[4].body.find(new_id), std::string::npos);
}

TEST(SyncPass, LocalFailuresEndThePassBeforeAnyRequest) {
    SyncSandbox sandbox;
    TestSyncServer server;
    sandbox.consent(R"(["DIAG"])");
    sandbox.queue("e1", "DIAG");
    EXPECT_EQ(run_pass(sandbox, server, test_support::failing_random), Outcome::failed("SYNC_RANDOM"));
    {
        vkr::test_support::StagedRestore staged;
        EXPECT_EQ(run_pass(sandbox, server), Outcome::failed("RESTORE_RESTART_REQUIRED"));
    }
    EXPECT_TRUE(server.received().empty());

    // No server listening: a transport failure.
    sandbox.save_credential(std::string(kId), kToken);
    SyncHttpClient nowhere = build_sync_http_client().value();
    curl_slist* route = curl_slist_append(nullptr, "sync-test.invalid:443:127.0.0.1:1");
    curl_easy_setopt(static_cast<CURL*>(nowhere.native_handle()), CURLOPT_CONNECT_TO, route);
    EXPECT_EQ(sync_pass({nowhere, test_support::kTestBaseUrl, kNow, sandbox.protection(), text::fill_from_system_random}),
              Outcome::failed("SYNC_NETWORK"));
    curl_slist_free_all(route);
    EXPECT_EQ(sandbox.queued_ids().size(), 1u);
}

}  // namespace
}  // namespace vkr::online_sync
