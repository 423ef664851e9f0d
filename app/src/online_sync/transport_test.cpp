/*
 * Runs http_post_json against a scripted test server and compares what the caller gets with what
 * the server sent and received. The network tests set up a sandbox, a server and then a client,
 * and script an answer before asking for it. Where a refusal is the point, the test builds a plain
 * client and uses its native handle to steer the test host to a loopback port. The proxy rules and
 * the compiled-in roots are checked without any connection.
 */
#include "online_sync/transport.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "online_sync/sync_test_support.h"
#include "text/utf8.h"

namespace vkr::online_sync {
namespace {

using test_support::ScriptedAnswer;
using test_support::SyncSandbox;
using test_support::TestSyncServer;

const std::string kEcho = std::string(test_support::kTestBaseUrl) + "/echo";

// One client serves all the cases in turn, so a request that left the handle in a bad state would
// spoil the case after it.
TEST(SyncTransport, AnswersTheStatusAndTheTextAsTheServerGaveThem) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncHttpClient client = server.client();

    // Over the 65,536 characters kept but under the 262,144 bytes read, so only the character cut
    // acts here.
    const std::string hundred_thousand(100'000, 'a');
    // 70,000 characters in 140,000 bytes, again under the read limit. A cut that counted bytes
    // would keep 32,768 of them; the right one keeps 65,536, which is 131,072 bytes.
    const std::string two_byte_chars = [] {
        std::string text;
        for (int i = 0; i < 70'000; ++i) text += "\xC3\xA9";  // U+00E9
        return text;
    }();
    // In the row with invalid UTF-8 the literals are split because a hex escape takes in all hex
    // digits that follow, and "b" is one.
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        int status;
        std::string text;
    } cases[] = {
        {"plain", {200, R"({"ok":true})"}, 200, R"({"ok":true})"},
        {"a redirect is an answer, not followed", {302, "moved"}, 302, "moved"},
        {"a server error", {500, "oops"}, 500, "oops"},
        {"100,000 characters keep the first 65,536", {200, hundred_thousand}, 200, std::string(65'536, 'a')},
        {"characters, not bytes, are counted", {200, two_byte_chars}, 200,
         two_byte_chars.substr(0, 2 * 65'536)},
        {"bytes that are not UTF-8 are replaced", {200, "a\xFF" "b"}, 200, "a\xEF\xBF\xBD" "b"},
        {"a body that breaks off keeps only the status", {200, R"({"accepted":[)", ScriptedAnswer::Body::BreaksOff},
         200, ""},
    };
    for (const Case& c : cases) {
        server.script("/echo", c.answer);
        auto answer = http_post_json(client, kEcho, std::nullopt, "{}");
        // Stops the test on a failure, as reading the status of a missing answer would be
        // undefined.
        ASSERT_TRUE(answer.has_value()) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->text, c.text) << c.name;
    }
    // One request per case: the redirect was not followed.
    EXPECT_EQ(server.received().size(), std::size(cases));
}

TEST(SyncTransport, AHostileAnswerIsReadOnlyToItsBound) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncHttpClient client = server.client();
    // 4-byte characters: the bound of 262,144 bytes holds exactly 65,536 of them.
    std::string big;
    // 1,200,000 bytes, more than four times the read limit, so the sink has to stop the transfer
    // itself.
    for (int i = 0; i < 300'000; ++i) big += "\xF0\x9F\x98\x80";
    server.script("/echo", {200, big});
    auto answer = http_post_json(client, kEcho, std::nullopt, "{}");
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    // The limit divides evenly by 4, so the kept text ends on a whole character and no replacement
    // mark appears.
    EXPECT_EQ(answer->text, big.substr(0, kAnswerReadLimitBytes));
    // The same client goes on working.
    server.script("/echo", {201, "next"});
    // The request before this one ended in a libcurl error by our own stop; the handle must still
    // be usable after that.
    EXPECT_EQ(http_post_json(client, kEcho, std::nullopt, "{}")->text, "next");
}

TEST(SyncTransport, SendsTheBodyAsJsonWithTheBearerTokenOnlyWhenGiven) {
    SyncSandbox sandbox;
    TestSyncServer server;
    SyncHttpClient client = server.client();
    const std::string body(200'000, 'b');  // a large batch goes without an Expect pause
    // The request with a token goes first on purpose: the second would show the header if it
    // stayed behind in the handle.
    ASSERT_TRUE(http_post_json(client, kEcho, "tok_en-1", body).has_value());
    ASSERT_TRUE(http_post_json(client, kEcho, std::nullopt, R"({"a":1})").has_value());
    const auto received = server.received();
    // Must hold before the two entries are indexed.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].authorization, "Bearer tok_en-1");
    EXPECT_EQ(received[0].content_type, "application/json");
    EXPECT_EQ(received[0].body, body);
    EXPECT_EQ(received[1].authorization, "");
    EXPECT_EQ(received[1].body, R"({"a":1})");
}

TEST(SyncTransport, FailuresBeforeAnAnswerAreNetworkFailures) {
    SyncSandbox sandbox;
    TestSyncServer server;
    // The compiled-in roots do not know the test certificate: the client refuses the server.
    SyncHttpClient untrusting = build_sync_http_client().value();
    CURL* curl = static_cast<CURL*>(untrusting.native_handle());
    // The form is host:port:new-host:new-port. Only the place connected to changes; the
    // certificate is still checked against the test host's name.
    const std::string route = std::string(test_support::kTestHost) + ":443:127.0.0.1:" + std::to_string(server.port());
    // libcurl keeps the pointer and does not copy this list, so it may be freed only after the
    // request has run.
    curl_slist* connect_to = curl_slist_append(nullptr, route.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to);
    EXPECT_EQ(http_post_json(untrusting, kEcho, std::nullopt, "{}").error().code, "SYNC_NETWORK");
    curl_slist_free_all(connect_to);
    // The refusal comes during the TLS handshake, before any HTTP is sent, so the server has no
    // request to record.
    EXPECT_TRUE(server.received().empty());

    // Nothing listens on the port.
    int port = 0;
    {
        // Finds a port without a listener: binding to port 0 lets the system pick a free one,
        // getsockname tells which, and closing the socket leaves nobody there.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Goes in as the size of the buffer and comes back as the size of the address written.
        socklen_t length = sizeof address;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
        // The port is stored in network byte order and has to be turned round before it is printed
        // into the route.
        port = ntohs(address.sin_port);
        ::close(probe);
    }
    SyncHttpClient nowhere = build_sync_http_client().value();
    const std::string closed = std::string(test_support::kTestHost) + ":443:127.0.0.1:" + std::to_string(port);
    curl_slist* closed_route = curl_slist_append(nullptr, closed.c_str());
    curl_easy_setopt(static_cast<CURL*>(nowhere.native_handle()), CURLOPT_CONNECT_TO, closed_route);
    EXPECT_EQ(http_post_json(nowhere, kEcho, std::nullopt, "{}").error().code, "SYNC_NETWORK");
    curl_slist_free_all(closed_route);

    // Plain http is never spoken, whatever the address says.
    SyncHttpClient client = server.client();
    // Fails on the protocol list set when the client was built, so no connection is tried.
    EXPECT_EQ(http_post_json(client, "http://sync-test.invalid/echo", std::nullopt, "{}").error().code,
              "SYNC_NETWORK");
}

TEST(SyncTransport, ProxiesComeFromTheFourVariablesOnly) {
    using Env = std::map<std::string, std::string>;
    // The rows cover the order of choice: the scheme's own variable wins, an empty one falls
    // through to ALL_PROXY, HTTP_PROXY has no effect on https, and the lower-case name is not
    // consulted.
    struct Case {
        const char* scheme;
        Env env;
        ProxyChoice choice;
    } cases[] = {
        {"https", {}, {"", ""}},
        {"https", {{"HTTPS_PROXY", "http://p:1"}, {"ALL_PROXY", "http://a:2"}}, {"http://p:1", ""}},
        {"https", {{"HTTPS_PROXY", ""}, {"ALL_PROXY", "http://a:2"}}, {"http://a:2", ""}},
        {"https", {{"HTTP_PROXY", "http://h:3"}}, {"", ""}},
        {"https", {{"https_proxy", "http://lower:4"}}, {"", ""}},
        {"https", {{"ALL_PROXY", "socks5://a:5"}, {"NO_PROXY", "localhost,.example"}},
         {"socks5://a:5", "localhost,.example"}},
        {"http", {{"HTTP_PROXY", "http://h:3"}, {"HTTPS_PROXY", "http://p:1"}}, {"http://h:3", ""}},
    };
    for (const Case& c : cases) {
        // Stands in for the process environment, so the test changes no real variables. A missing
        // name gives no value and a present but empty one gives empty text, which the row with the
        // empty HTTPS_PROXY needs.
        auto lookup = [&](std::string_view name) -> std::optional<std::string> {
            auto found = c.env.find(std::string(name));
            return found == c.env.end() ? std::nullopt : std::optional(found->second);
        };
        EXPECT_EQ(proxy_for_scheme(c.scheme, lookup), c.choice) << c.scheme << " " << c.env.size();
    }
}

TEST(SyncTransport, TheRootsAreCompiledIn) {
    const std::string_view roots = compiled_root_certificates();
    // A floor, not an exact size: it catches an empty or badly shortened bundle and leaves room
    // for the set of roots to change.
    EXPECT_GT(roots.size(), 100'000u);
    // The text must begin with a certificate at its very first byte, with no heading before it.
    EXPECT_TRUE(roots.starts_with("-----BEGIN CERTIFICATE-----"));
}

}  // namespace
}  // namespace vkr::online_sync
