// The loopback bridge driven by a real HTTP client: who may call, what a call carries,
// and how answers come back. The command side is a scripted fake.
#include "platform/bridge.h"

#include <brotli/decode.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/loopback_client_for_tests.h"
#include "platform/test_assets_fixture.h"

namespace vkr::platform {
namespace {

using namespace std::chrono_literals;
using test_support::exchange_raw;
using test_support::LoopbackConnection;

struct SeenCall {
    std::string command;
    std::string args;
};

// Answers by name: "echo" resolves with its arguments, "refuse" rejects with a code,
// "later" answers from another thread after a while, "silent" drops its channel,
// "throws" throws, "keep" keeps its body unread until answer_kept(); any other name is
// unknown.
class FakeCommands {
public:
    void operator()(std::string_view command, CallBody args, ReplyChannel reply) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({std::string(command), std::string(args)});
        }
        if (command == "keep") {
            std::lock_guard lock(mutex_);
            kept_.emplace_back(std::move(args), std::move(reply));
        } else if (command == "echo") {
            reply.resolve(std::string(args));
        } else if (command == "refuse") {
            reply.reject(R"("FAKE_REFUSED")");
        } else if (command == "later") {
            std::thread([reply, body = std::string(args)] {
                std::this_thread::sleep_for(100ms);
                reply.resolve(body);
                reply.reject(R"("TOO_LATE")");  // a second answer changes nothing
            }).detach();
        } else if (command == "silent") {
            // The channel goes away unanswered.
        } else if (command == "throws") {
            throw std::runtime_error("boom");
        } else {
            reply.reject("\"Command " + std::string(command) + " not found\"");
        }
    }
    std::vector<SeenCall> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t kept() {
        std::lock_guard lock(mutex_);
        return kept_.size();
    }
    // Each kept call is answered with its body's length, and its body let go.
    void answer_kept() {
        std::vector<std::pair<CallBody, ReplyChannel>> kept;
        {
            std::lock_guard lock(mutex_);
            kept.swap(kept_);
        }
        for (auto& [body, reply] : kept) reply.resolve(std::to_string(body.json().size()));
    }

private:
    std::mutex mutex_;
    std::vector<SeenCall> seen_;
    std::vector<std::pair<CallBody, ReplyChannel>> kept_;
};

class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }

    void start(BridgeOptions options) {
        bridge_.reset();
        options.assets = &table_;
        auto started = Bridge::start(std::move(options), [this](std::string_view c, CallBody a, ReplyChannel r) {
            commands_(c, std::move(a), std::move(r));
        });
        ASSERT_TRUE(started) << started.error().detail;
        bridge_ = std::move(*started);
        host_ = "127.0.0.1:" + std::to_string(bridge_->port());
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", bridge_->port());
        c.set_read_timeout(10, 0);
        return c;
    }

    std::string launch_path() const {
        std::string url = bridge_->launch_url();
        return url.substr(url.find("/?code="));
    }

    // Trades the launch code for the session cookie, as the window does on its first load.
    std::string session_cookie() {
        auto res = client().Get(launch_path());
        EXPECT_TRUE(res);
        if (!res) return {};
        EXPECT_EQ(res->status, 303);
        std::string set_cookie = res->get_header_value("Set-Cookie");
        return set_cookie.substr(0, set_cookie.find(';'));
    }

    httplib::Result invoke(const std::string& command, const std::string& body, httplib::Headers headers) {
        return client().Post((std::string(kInvokePathPrefix) + command).c_str(), headers, body, "application/json");
    }

    httplib::Result invoke(const std::string& command, const std::string& body) {
        return invoke(command, body, {{"Cookie", cookie()}});
    }

    const std::string& cookie() {
        if (cookie_.empty()) cookie_ = session_cookie();
        return cookie_;
    }

    test_support::FixtureAssets fixture_ = test_support::page_fixture();
    AssetTable table_ = fixture_.table();
    FakeCommands commands_;
    std::unique_ptr<Bridge> bridge_;
    std::string host_;
    std::string cookie_;
};

void expect_no_cors(const httplib::Response& res) {
    for (const auto& [name, value] : res.headers) {
        EXPECT_FALSE(name.starts_with("Access-Control-")) << name << ": " << value;
    }
}

TEST_F(BridgeTest, LaunchCodeGivesAnHttpOnlyStrictSessionOnce) {
    auto first = client().Get(launch_path());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 303);
    EXPECT_EQ(first->get_header_value("Location"), "/");
    std::string set_cookie = first->get_header_value("Set-Cookie");
    EXPECT_TRUE(set_cookie.starts_with("vkr_session="));
    EXPECT_NE(set_cookie.find("; HttpOnly"), std::string::npos);
    EXPECT_NE(set_cookie.find("; SameSite=Strict"), std::string::npos);
    EXPECT_NE(set_cookie.find("; Path=/"), std::string::npos);
    // The cookie is not the launch code, which is in the address anyone could see.
    std::string code = launch_path().substr(std::string("/?code=").size());
    EXPECT_EQ(set_cookie.find(code), std::string::npos);

    auto reused = client().Get(launch_path());
    ASSERT_TRUE(reused);
    EXPECT_EQ(reused->status, 403);
    EXPECT_FALSE(reused->has_header("Set-Cookie"));
}

// A navigation that another origin started (the window's forwarding page is a file) does
// not carry the new SameSite=Strict cookie through a redirect; the page goes on by itself.
TEST_F(BridgeTest, ALaunchStartedElsewhereGoesOnToThePageByItself) {
    auto res = client().Get(launch_path(), {{"Sec-Fetch-Site", "cross-site"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->get_header_value("Set-Cookie").starts_with("vkr_session="));
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    EXPECT_NE(res->body.find(R"(<meta http-equiv="refresh" content="0;url=/">)"), std::string::npos) << res->body;
    EXPECT_FALSE(res->has_header("Location"));
}

TEST_F(BridgeTest, AWrongCodeGivesNothingAndLeavesTheRightOneUsable) {
    std::string path = launch_path();
    std::string wrong = path;
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    for (const std::string& attempt : {wrong, std::string("/?code="), std::string("/?code=short")}) {
        auto res = client().Get(attempt);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 403) << attempt;
        EXPECT_FALSE(res->has_header("Set-Cookie"));
    }
    auto right = client().Get(path);
    ASSERT_TRUE(right);
    EXPECT_EQ(right->status, 303);
}

TEST_F(BridgeTest, ThePageCarriesTheDesktopMarkerAndNoSecret) {
    auto res = client().Get("/", {{"Cookie", cookie()}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html");
    EXPECT_NE(res->body.find("<script>window.__VKR_DESKTOP__=true;</script>"), std::string::npos);
    EXPECT_EQ(res->body.find("__VKR_OWNER_MODE__"), std::string::npos);
    EXPECT_EQ(res->body.find(cookie().substr(cookie().find('=') + 1)), std::string::npos);
    EXPECT_FALSE(res->has_header("Content-Security-Policy"));
    expect_no_cors(*res);
    // A client-side route is the same page.
    auto route = client().Get("/settings/backup", {{"Cookie", cookie()}});
    ASSERT_TRUE(route);
    EXPECT_EQ(route->body, res->body);
}

TEST_F(BridgeTest, OwnerFlagOnlyWhenStartedInOwnerMode) {
    BridgeOptions options;
    options.owner_mode = true;
    start(std::move(options));
    auto res = client().Get("/", {{"Cookie", cookie()}});
    ASSERT_TRUE(res);
    EXPECT_NE(res->body.find("window.__VKR_OWNER_MODE__=true;"), std::string::npos);
}

TEST_F(BridgeTest, AssetsComeDecodedWithTheirTypesAndHeadWorks) {
    auto js = client().Get("/assets/index-CY6niDq9.js", {{"Cookie", cookie()}});
    ASSERT_TRUE(js);
    EXPECT_EQ(js->status, 200);
    EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
    EXPECT_EQ(js->body, "export const answer = 42;\n");

    auto logo = client().Head("/dorer-logo.png", {{"Cookie", cookie()}});
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->status, 200);
    EXPECT_EQ(logo->get_header_value("Content-Type"), "image/png");
    EXPECT_TRUE(logo->body.empty());
}

// Files go out as the Brotli stream they are kept in whenever the browser takes Brotli,
// and decoded otherwise; the page itself is assembled per start and always decoded.
TEST_F(BridgeTest, AssetsComeAsTheirBrotliStreamWhenTheBrowserTakesIt) {
    struct Case {
        const char* accept_encoding;
        bool brotli;
    };
    const Case cases[] = {
        {nullptr, false},
        {"gzip, deflate", false},
        {"gzip, deflate, br, zstd", true},  // what Chromium sends
        {"BR;q=0.5", true},
        {"br;q=0", false},
        {"br; q=0.000, gzip", false},
        {"brotli", false},
        {"*", true},
        {"*, br;q=0", false},
        {"*;q=0", false},
    };
    const std::string script = "export const answer = 42;\n";
    // The test client would otherwise ask for and decode compressed answers itself.
    httplib::Client plain = client();
    plain.set_decompress(false);
    for (const Case& c : cases) {
        httplib::Headers headers{{"Cookie", cookie()}};
        if (c.accept_encoding) headers.emplace("Accept-Encoding", c.accept_encoding);
        auto js = plain.Get("/assets/index-CY6niDq9.js", headers);
        ASSERT_TRUE(js);
        EXPECT_EQ(js->status, 200);
        EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript");
        EXPECT_EQ(js->get_header_value("Vary"), "Accept-Encoding");
        const char* shown = c.accept_encoding ? c.accept_encoding : "(none)";
        if (c.brotli) {
            EXPECT_EQ(js->get_header_value("Content-Encoding"), "br") << shown;
            std::string decoded(script.size() + 16, '\0');
            std::size_t decoded_size = decoded.size();
            ASSERT_EQ(BrotliDecoderDecompress(js->body.size(), reinterpret_cast<const std::uint8_t*>(js->body.data()),
                                              &decoded_size, reinterpret_cast<std::uint8_t*>(decoded.data())),
                      BROTLI_DECODER_RESULT_SUCCESS)
                << shown;
            decoded.resize(decoded_size);
            EXPECT_EQ(decoded, script) << shown;
        } else {
            EXPECT_FALSE(js->has_header("Content-Encoding")) << shown;
            EXPECT_EQ(js->body, script) << shown;
        }
    }
    auto page = plain.Get("/", {{"Cookie", cookie()}, {"Accept-Encoding", "br"}});
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->has_header("Content-Encoding"));
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
    EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
}

// The bundle, its chunks and the stylesheet are named by their content, so a browser keeps
// them for good; files under fixed names are checked again on each load.
TEST_F(BridgeTest, OnlyContentNamedScriptsAndStylesAreKeptForGood) {
    fixture_.add("/assets/chunk-AB12CD34.js", "export const chunk = 1;\n");
    fixture_.add("/assets/chunk-ab12cd34.js", "export const chunk = 2;\n");
    fixture_.add("/assets/index-EF56GH78.js", "export const entry = 1;\n");
    fixture_.add("/assets/index-EF56GH78.css", "body{margin:0}\n");
    fixture_.add("/assets/index-EF56GH7.css", "body{margin:0}\n");
    fixture_.add("/assets/chunk-AB12CD34.css", "body{margin:0}\n");
    table_ = fixture_.table();
    start({});
    const std::pair<const char*, const char*> cases[] = {
        {"/assets/chunk-AB12CD34.js", "max-age=31536000, immutable"},
        {"/assets/index-EF56GH78.js", "max-age=31536000, immutable"},
        {"/assets/index-EF56GH78.css", "max-age=31536000, immutable"},
        {"/assets/chunk-ab12cd34.js", "no-cache"},
        {"/assets/index-EF56GH7.css", "no-cache"},
        {"/assets/chunk-AB12CD34.css", "no-cache"},
        {"/assets/index-CY6niDq9.js", "no-cache"},
        {"/assets/index-BSfmWhjA.css", "no-cache"},
        {"/dorer-logo.png", "no-cache"},
    };
    for (const auto& [path, cache_control] : cases) {
        auto res = client().Get(path, {{"Cookie", cookie()}, {"Accept-Encoding", "br"}});
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Cache-Control"), cache_control) << path;
    }
}

// Files under fixed names (the data files, drawings) carry a validator: a reload that names
// it gets an empty 304, a changed file a new tag and its bytes. Content-named files need none
// and the page is never kept.
TEST_F(BridgeTest, FixedNameFilesAnswerAReloadThatNamesTheirTagWithNotModified) {
    const std::string knowledge = R"({"claims":[1,2,3]})";
    fixture_.add("/data/knowledge.json", knowledge);
    fixture_.add("/data/locale-en.json", R"({"claims":[1,2,4]})");
    fixture_.add("/assets/index-EF56GH78.js", "export const entry = 1;\n");
    table_ = fixture_.table();
    start({});
    const auto get = [&](const char* path, httplib::Headers extra) {
        extra.emplace("Cookie", cookie());
        return client().Get(path, extra);
    };
    auto first = get("/data/knowledge.json", {{"Accept-Encoding", "br"}});
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200);
    const std::string tag = first->get_header_value("ETag");
    ASSERT_TRUE(tag.starts_with("W/\"")) << tag;
    auto plain = get("/data/knowledge.json", {{"Accept-Encoding", "identity"}});
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->get_header_value("ETag"), tag);
    EXPECT_EQ(plain->body, knowledge);
    auto other = get("/data/locale-en.json", {});
    ASSERT_TRUE(other);
    EXPECT_NE(other->get_header_value("ETag"), tag);

    const std::string strong = tag.substr(2);
    const struct {
        std::string if_none_match;
        int status;
    } cases[] = {
        {tag, 304},
        {strong, 304},
        {"\"other\", " + tag, 304},
        {"*", 304},
        {other->get_header_value("ETag"), 200},
        {"\"\"", 200},
        {strong.substr(0, strong.size() - 2) + "\"", 200},
    };
    // A 304 is read raw: it has no body and so no length, and then the same connection
    // carries the next answer, read whole by its length.
    const auto raw_get = [&](const LoopbackConnection& connection, const std::string& coding, const std::string& if_none_match) {
        std::string request = "GET /data/knowledge.json HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie() +
                              "\r\nAccept-Encoding: " + coding + "\r\n";
        if (!if_none_match.empty()) request += "If-None-Match: " + if_none_match + "\r\n";
        EXPECT_TRUE(connection.send(request + "\r\n"));
        return connection.read_head();
    };
    for (const auto& c : cases) {
        for (const char* coding : {"br", "identity"}) {
            if (c.status == 304) {
                LoopbackConnection connection(bridge_->port());
                ASSERT_TRUE(connection.ok());
                const std::string head = raw_get(connection, coding, c.if_none_match);
                EXPECT_TRUE(head.starts_with("HTTP/1.1 304 Not Modified\r\n")) << c.if_none_match << " " << coding << ": " << head;
                EXPECT_NE(head.find("\r\nETag: " + tag + "\r\n"), std::string::npos) << head;
                EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos) << head;
                EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
                EXPECT_TRUE(head.ends_with("\r\n\r\n")) << head;  // nothing after the head
                const std::string next = raw_get(connection, "identity", "");
                EXPECT_TRUE(next.starts_with("HTTP/1.1 200 OK\r\n")) << next;
                EXPECT_NE(next.find("\r\nContent-Length: " + std::to_string(knowledge.size()) + "\r\n"), std::string::npos) << next;
                continue;
            }
            auto res = get("/data/knowledge.json", {{"Accept-Encoding", coding}, {"If-None-Match", c.if_none_match}});
            ASSERT_TRUE(res) << c.if_none_match;
            EXPECT_EQ(res->status, c.status) << c.if_none_match << " " << coding;
            EXPECT_EQ(res->get_header_value("ETag"), tag) << c.if_none_match;
            if (std::string_view(coding) == "identity") {
                EXPECT_EQ(res->body, knowledge) << c.if_none_match;
            }
        }
    }

    for (const char* path : {"/assets/index-EF56GH78.js", "/"}) {
        auto res = get(path, {{"If-None-Match", "*"}});
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_FALSE(res->has_header("ETag")) << path;
    }
}

TEST_F(BridgeTest, AnsweredValuesAndErrorsComeBackAsReplies) {
    auto ok = invoke("echo", R"({"action":"status","data":null})");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(ok->body, R"({"ok":true,"value":{"action":"status","data":null}})");
    expect_no_cors(*ok);

    auto refused = invoke("refuse", "{}");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 200);
    EXPECT_EQ(refused->body, R"({"ok":false,"error":"FAKE_REFUSED"})");

    // Names reach the command side exactly as sent; deciding on them is its job.
    for (const char* name : {"Echo", "echo_", "ech%6F"}) {
        auto res = invoke(name, "{}");
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 200);
    }
    auto seen = commands_.seen();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2].command, "Echo");
    EXPECT_EQ(seen[3].command, "echo_");
    EXPECT_EQ(seen[4].command, "echo");  // percent-decoded like any path
}

// Each refusal: the right status, no command runs, and the next proper call works.
struct Refusal {
    const char* name;
    int status;
};

TEST_F(BridgeTest, RefusedCallsRunNothingAndTheNextCallWorks) {
    const std::string body = R"({"action":"status"})";
    const std::string good_cookie = cookie();
    const std::string origin = bridge_->origin();
    const std::string wrong_secret = "vkr_session=" + std::string(64, '0');

    struct Attempt {
        const char* what;
        std::function<httplib::Result()> send;
        int status;
    };
    const std::vector<Attempt> attempts{
        {"no cookie", [&] { return invoke("echo", body, {}); }, 403},
        {"wrong session", [&] { return invoke("echo", body, {{"Cookie", wrong_secret}}); }, 403},
        {"launch code as cookie",
         [&] {
             std::string code = launch_path().substr(7);
             return invoke("echo", body, {{"Cookie", "vkr_session=" + code}});
         },
         403},
        {"foreign host", [&] { return invoke("echo", body, {{"Cookie", good_cookie}, {"Host", "evil.example:80"}}); }, 421},
        {"localhost host",
         [&] {
             return invoke("echo", body, {{"Cookie", good_cookie}, {"Host", "localhost:" + std::to_string(bridge_->port())}});
         },
         421},
        {"foreign origin",
         [&] { return invoke("echo", body, {{"Cookie", good_cookie}, {"Origin", "http://evil.example"}}); }, 403},
        {"null origin", [&] { return invoke("echo", body, {{"Cookie", good_cookie}, {"Origin", "null"}}); }, 403},
        {"other port origin",
         [&] { return invoke("echo", body, {{"Cookie", good_cookie}, {"Origin", "http://127.0.0.1:1"}}); }, 403},
        {"form body",
         [&] {
             return client().Post("/__vkr/invoke/echo", {{"Cookie", good_cookie}}, "a=1",
                                  "application/x-www-form-urlencoded");
         },
         415},
        {"GET of a command", [&] { return client().Get("/__vkr/invoke/echo", {{"Cookie", good_cookie}}); }, 405},
        {"PUT of a page", [&] { return client().Put("/", {{"Cookie", good_cookie}}, body, "application/json"); }, 405},
        {"OPTIONS preflight",
         [&] {
             return client().Options("/__vkr/invoke/echo",
                                     {{"Origin", origin}, {"Access-Control-Request-Method", "POST"}});
         },
         405},
        {"page without session", [&] { return client().Get("/"); }, 403},
        {"asset without session", [&] { return client().Get("/assets/index-CY6niDq9.js"); }, 403},
    };
    for (const Attempt& a : attempts) {
        auto res = a.send();
        ASSERT_TRUE(res) << a.what << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, a.status) << a.what;
        expect_no_cors(*res);
        EXPECT_TRUE(commands_.seen().empty()) << a.what;
    }
    auto next = invoke("echo", body, {{"Cookie", good_cookie}, {"Origin", origin}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_EQ(next->body, R"({"ok":true,"value":{"action":"status"}})");
    EXPECT_EQ(commands_.seen().size(), 1u);
}

TEST_F(BridgeTest, ADecoyCookieBesideTheSessionDoesNotLockThePageOut) {
    // Cookies ignore ports: a page on another loopback port can plant its own
    // "vkr_session", and the browser sends it beside ours, in either order.
    const std::string good = cookie();
    const std::string decoy = "vkr_session=" + std::string(64, '0');
    const std::vector<httplib::Headers> sent{
        {{"Cookie", decoy + "; " + good}},
        {{"Cookie", good + "; " + decoy}},
        {{"Cookie", decoy}, {"Cookie", good}},
    };
    for (const httplib::Headers& headers : sent) {
        auto res = invoke("echo", "{}", headers);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << headers.begin()->second;
    }
    EXPECT_EQ(commands_.seen().size(), sent.size());
}

TEST_F(BridgeTest, ABodyOverTheCapIsRefusedBeforeTheCommand) {
    BridgeOptions options;
    options.limits.body_cap = 1024;
    start(std::move(options));
    std::string at_cap = "{\"pad\":\"" + std::string(1024 - 10, 'x') + "\"}";
    ASSERT_EQ(at_cap.size(), 1024u);
    std::string over = "{\"pad\":\"" + std::string(1024 - 9, 'x') + "\"}";

    auto refused = invoke("echo", over);
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 413);
    EXPECT_TRUE(commands_.seen().empty());

    auto accepted = invoke("echo", at_cap);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->status, 200);
    EXPECT_EQ(commands_.seen().size(), 1u);
}

// A body handed to its command counts against what request bodies may hold together until
// the command lets it go: calls waiting for their command cannot pile bodies up past the cap.
// (Each byte of a command's body counts twice: the 3 MiB body kept holds 6 of the 8 MiB.)
TEST_F(BridgeTest, ABodyCountsAgainstTheCapUntilItsCommandLetsItGo) {
    constexpr std::size_t kMiB = 1024 * 1024;
    BridgeOptions options;
    options.limits.held_bodies_cap = 8 * kMiB;
    start(std::move(options));
    const std::string kept_body = "\"" + std::string(3 * kMiB, 'k') + "\"";
    LoopbackConnection keeping(bridge_->port());
    ASSERT_TRUE(keeping.send("POST /__vkr/invoke/keep HTTP/1.1\r\nHost: " + host_ + "\r\nCookie: " + cookie() +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(kept_body.size()) + "\r\n\r\n" + kept_body));
    for (int i = 0; i < 2000 && commands_.kept() == 0; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(commands_.kept(), 1u);

    const std::string next = "\"" + std::string(2 * kMiB, 'n') + "\"";
    auto refused = invoke("echo", next);
    ASSERT_TRUE(refused) << httplib::to_string(refused.error());
    EXPECT_EQ(refused->status, 503) << "the kept body no longer counted";

    commands_.answer_kept();
    EXPECT_TRUE(keeping.read_head().starts_with("HTTP/1.1 200 "));
    auto admitted = invoke("echo", next);
    ASSERT_TRUE(admitted) << httplib::to_string(admitted.error());
    EXPECT_EQ(admitted->status, 200) << "the body let go still counted";
}

TEST_F(BridgeTest, ChunkedBodiesAreRefusedForWantOfALength) {
    // Only the head goes out: the refusal must come without the server waiting for a
    // body. (A client that streams the body at once races the refusal and may see its
    // own write fail instead of the answer.)
    std::string head = "POST " + std::string(kInvokePathPrefix) + "echo HTTP/1.1\r\n" +
                       "Host: " + host_ + "\r\nCookie: " + cookie() +
                       "\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    std::string answer = exchange_raw(bridge_->port(), head);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 411 ")) << answer;
    EXPECT_TRUE(commands_.seen().empty());
}

TEST_F(BridgeTest, ASecondHostOrOriginHeaderIsRefused) {
    // Sent raw: a client library may fold repeated headers into one. Ours comes first, so
    // a screen that reads only the first value would let the smuggled one through.
    const std::string ours = "Origin: " + bridge_->origin() + "\r\n";
    struct Case {
        const char* what;
        std::string extra_headers;
        std::string_view status_line;
    };
    const Case cases[] = {
        {"one Host, one Origin", ours, "HTTP/1.1 200 "},
        {"second Host", "Host: evil.example\r\n", "HTTP/1.1 421 "},
        {"second Origin", ours + "Origin: http://evil.example\r\n", "HTTP/1.1 403 "},
    };
    for (const Case& c : cases) {
        const std::string request = "POST " + std::string(kInvokePathPrefix) + "echo HTTP/1.1\r\n" +
                                    "Host: " + host_ + "\r\n" + c.extra_headers + "Cookie: " + cookie() +
                                    "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                                    "Connection: close\r\n\r\n{}";
        const std::string answer = exchange_raw(bridge_->port(), request);
        EXPECT_TRUE(answer.starts_with(c.status_line)) << c.what << ": " << answer;
    }
    EXPECT_EQ(commands_.seen().size(), 1u);  // only the proper call ran
}

TEST_F(BridgeTest, InlineAndLaterAnswersRunSideBySide) {
    constexpr int kEach = 8;
    const std::string c = cookie();
    std::vector<std::future<std::pair<int, std::string>>> calls;
    for (int i = 0; i < kEach; ++i) {
        for (const char* name : {"later", "echo"}) {
            std::string body = "{\"n\":" + std::to_string(i) + "}";
            calls.push_back(std::async(std::launch::async, [this, name, body, c] {
                auto res = invoke(name, body, {{"Cookie", c}});
                return res ? std::pair{res->status, res->body} : std::pair{-1, std::string()};
            }));
        }
    }
    int index = 0;
    for (auto& call : calls) {
        auto [status, body] = call.get();
        int n = index++ / 2;
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, "{\"ok\":true,\"value\":{\"n\":" + std::to_string(n) + "}}");
    }
    EXPECT_EQ(commands_.seen().size(), 2u * kEach);
}

// The queue length of this process's listening socket on `port` (0 when there is none).
// For a listening socket the kernel reports it in the otherwise unused tcpi_sacked.
unsigned listen_queue_length(int port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in bound{};
        socklen_t bound_size = sizeof bound;
        if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening == 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_size) != 0 ||
            bound.sin_family != AF_INET || ntohs(bound.sin_port) != port) {
            continue;
        }
        tcp_info info{};
        socklen_t info_size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_size) == 0) return info.tcpi_sacked;
    }
    return 0;
}

// Calls fired at once must all be queued: a queue they overflow loses some of them to a
// reset or a second's wait, depending on how the accepting thread is scheduled.
TEST_F(BridgeTest, TheListenQueueHoldsMoreConnectionsThanAPageOpensAtOnce) {
    EXPECT_GE(listen_queue_length(bridge_->port()), 128u);
}

TEST_F(BridgeTest, ACallNobodyAnswersEndsInsteadOfHanging) {
    for (const char* name : {"silent", "throws"}) {
        auto res = invoke(name, "{}");
        ASSERT_TRUE(res) << name;
        EXPECT_EQ(res->status, 500) << name;
        EXPECT_EQ(res->body, R"({"ok":false,"error":"BRIDGE_NO_REPLY"})");
    }
    auto next = invoke("echo", "[]");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, R"({"ok":true,"value":[]})");
}

// A command may still run when the bridge stops and goes (the program stopped during a long
// call): its channel answers into nothing and is let go later, after the bridge and its
// server are gone, touching nothing of theirs.
TEST_F(BridgeTest, StoppingReleasesCallsStillWaiting) {
    std::promise<ReplyChannel> parked;
    std::atomic<bool> handed{false};
    auto started = Bridge::start(BridgeOptions{.assets = &table_},
                                 [&](std::string_view, std::string_view, ReplyChannel reply) {
                                     if (!handed.exchange(true)) parked.set_value(reply);
                                 });
    ASSERT_TRUE(started);
    Bridge& bridge = **started;
    httplib::Client c("127.0.0.1", bridge.port());
    std::string url = bridge.launch_url();
    auto launch = c.Get(url.substr(url.find("/?code=")));
    ASSERT_TRUE(launch);
    std::string session = launch->get_header_value("Set-Cookie");
    session = session.substr(0, session.find(';'));

    auto pending = std::async(std::launch::async, [&] {
        httplib::Client waiting("127.0.0.1", bridge.port());
        return waiting.Post("/__vkr/invoke/x", {{"Cookie", session}}, "{}", "application/json");
    });
    auto parked_future = parked.get_future();
    ASSERT_EQ(parked_future.wait_for(10s), std::future_status::ready);
    ReplyChannel kept = parked_future.get();  // the command holds on to its channel
    bridge.stop();
    auto res = pending.get();
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 503);
    EXPECT_EQ(res->body, R"({"ok":false,"error":"BRIDGE_CLOSING"})");
    kept.resolve("1");  // too late, and harmless
    started->reset();
    kept.reject(R"("LATER_STILL")");
    { ReplyChannel last = std::move(kept); }  // the call's last hold goes after the server
}

TEST_F(BridgeTest, ASessionSecretHandedOverKeepsThePageSignedIn) {
    const std::string old_cookie = cookie();
    BridgeOptions options;
    options.session_secret = bridge_->session_secret();
    start(std::move(options));
    auto res = invoke("echo", "{}", {{"Cookie", old_cookie}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // A launch link of the earlier start is worthless now.
    EXPECT_NE(bridge_->session_secret(), "");
}

TEST_F(BridgeTest, AFreshStartDoesNotHonourAnEarlierSession) {
    const std::string old_cookie = cookie();
    start({});
    auto res = invoke("echo", "{}", {{"Cookie", old_cookie}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
}

// A page of an earlier start, reloaded, the bare address opened by hand, or a launch address
// opened a second time: the refusal says why in Vietnamese, the page's first language, and
// then in English (no language of the page is known before a session). A command keeps its
// short refusal.
TEST_F(BridgeTest, ARefusedPageSaysWhyInVietnameseThenEnglish) {
    const std::string old_cookie = cookie();
    const std::string old_launch = launch_path();
    start({});
    ASSERT_FALSE(session_cookie().empty());  // this start's launch address, opened once
    struct Says {
        std::string vi;
        std::string en;
    };
    const Says no_session{
        "Velkora Tessaro đã được mở lại, hoặc trang này chưa được mở từ địa chỉ của chương trình. "
        "Hãy mở địa chỉ mà chương trình in ra khi khởi động.",
        "Velkora Tessaro was started again, or this page was not opened from its address. "
        "Open the address it printed at start."};
    const Says spent{"Địa chỉ mở Velkora Tessaro này không còn hiệu lực", "This launch address is no longer valid"};
    struct Refusal {
        const char* what;
        std::string path;
        httplib::Headers headers;
        const Says& says;
    };
    const std::vector<Refusal> refusals{
        {"page of an earlier start", "/", {{"Cookie", old_cookie}}, no_session},
        {"bare address", "/", {}, no_session},
        {"asset of an earlier start", "/assets/index-CY6niDq9.js", {{"Cookie", old_cookie}}, no_session},
        {"launch address opened a second time", launch_path(), {}, spent},
        {"launch address of an earlier start", old_launch, {}, spent},
    };
    for (const Refusal& r : refusals) {
        auto res = client().Get(r.path, r.headers);
        ASSERT_TRUE(res) << r.what;
        EXPECT_EQ(res->status, 403) << r.what;
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8") << r.what;
        EXPECT_FALSE(res->has_header("Set-Cookie")) << r.what;
        const std::size_t at_vi = res->body.find("<p>" + r.says.vi + "</p>");
        const std::size_t at_en = res->body.find("<p lang=\"en\">" + r.says.en + "</p>");
        EXPECT_NE(at_vi, std::string::npos) << r.what << ": " << res->body;
        EXPECT_NE(at_en, std::string::npos) << r.what << ": " << res->body;
        EXPECT_LT(at_vi, at_en) << r.what << ": " << res->body;
    }
    auto call = invoke("echo", "{}", {{"Cookie", old_cookie}});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 403);
    EXPECT_EQ(call->body, "No session: open the address printed at start\n");
}

TEST_F(BridgeTest, ReloadingTheLaunchAddressWithASessionGoesToThePage) {
    const std::string c = cookie();
    auto res = client().Get(launch_path(), {{"Cookie", c}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 303);
    EXPECT_FALSE(res->has_header("Set-Cookie"));
}

// A head or body that arrives a byte at a time is cut off when its deadline, counted from
// its start, has passed: a byte now and then does not buy more time.
TEST_F(BridgeTest, DeadlinesCountFromTheStartOfAHeadOrBodyNotFromTheLastByte) {
    BridgeOptions options;
    options.limits.idle_timeout = 300ms;
    options.limits.head_timeout = 300ms;
    options.limits.body_timeout = 300ms;
    start(std::move(options));
    const std::string body_head = "POST " + std::string(kInvokePathPrefix) + "echo HTTP/1.1\r\nHost: " + host_ +
                                  "\r\nCookie: " + cookie() +
                                  "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n{";
    struct Case {
        const char* what;
        std::string opening;  // sent at once
        bool trickle;         // then one more byte every 50 ms
    };
    const Case cases[] = {
        {"idle connection", "", false},
        {"slow head", "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Slow: ", true},
        {"slow body", body_head, true},
    };
    for (const Case& c : cases) {
        LoopbackConnection slow(bridge_->port());
        ASSERT_TRUE(slow.ok());
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(slow.send(c.opening));
        bool closed = false;
        while (!closed && std::chrono::steady_clock::now() - began < 5s) {
            if (c.trickle) slow.send("x");
            closed = slow.closed_by_server(50ms);
        }
        const auto lasted = std::chrono::steady_clock::now() - began;
        EXPECT_TRUE(closed) << c.what;
        EXPECT_GE(lasted, 250ms) << c.what;
        EXPECT_LT(lasted, 3s) << c.what;
    }
    EXPECT_TRUE(commands_.seen().empty());
    auto next = invoke("echo", "{}");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

// Connections that have shown no session are capped; a new one beyond the cap ends the
// oldest of them. A connection that has shown the session is not counted.
TEST_F(BridgeTest, ConnectionsWithoutASessionAreCappedOldestFirst) {
    BridgeOptions options;
    options.limits.max_unauthenticated = 8;
    start(std::move(options));
    const std::string request = "POST " + std::string(kInvokePathPrefix) + "echo HTTP/1.1\r\nHost: " + host_ +
                                "\r\nCookie: " + cookie() +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    LoopbackConnection page(bridge_->port());
    ASSERT_TRUE(page.send(request));
    ASSERT_TRUE(page.read_head().starts_with("HTTP/1.1 200 "));

    std::vector<LoopbackConnection> strangers;
    for (int i = 0; i < 20; ++i) {
        strangers.emplace_back(bridge_->port());
        ASSERT_TRUE(strangers.back().ok());
    }
    for (int i = 0; i < 12; ++i) EXPECT_TRUE(strangers[i].closed_by_server(2s)) << i;
    for (int i = 12; i < 20; ++i) EXPECT_FALSE(strangers[i].closed_by_server()) << i;

    // The page's kept-alive connection still serves it, and so does a new one.
    ASSERT_TRUE(page.send(request));
    EXPECT_TRUE(page.read_head().starts_with("HTTP/1.1 200 "));
    auto next = invoke("echo", "{}");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

// A length that is too large or cannot be read is answered at once, from the head alone;
// the client sends no body and still gets its answer.
TEST_F(BridgeTest, ImpossibleLengthsAreRefusedBeforeAnyBodyIsRead) {
    struct Case {
        const char* what;
        std::string length_headers;
        std::string_view status_line;
    };
    const Case cases[] = {
        {"a terabyte", "Content-Length: 1000000000000\r\n", "HTTP/1.1 413 "},
        {"past 64 bits", "Content-Length: 99999999999999999999999\r\n", "HTTP/1.1 413 "},
        {"negative", "Content-Length: -1\r\n", "HTTP/1.1 400 "},
        {"not a number", "Content-Length: abc\r\n", "HTTP/1.1 400 "},
        {"a list", "Content-Length: 2, 2\r\n", "HTTP/1.1 400 "},
        {"two lengths", "Content-Length: 2\r\nContent-Length: 3\r\n", "HTTP/1.1 400 "},
        {"a length beside chunks", "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n", "HTTP/1.1 400 "},
    };
    for (const Case& c : cases) {
        const std::string head = "POST " + std::string(kInvokePathPrefix) + "echo HTTP/1.1\r\nHost: " + host_ +
                                 "\r\nCookie: " + cookie() + "\r\nContent-Type: application/json\r\n" +
                                 c.length_headers + "\r\n";
        const std::string answer = exchange_raw(bridge_->port(), head, 2s);
        EXPECT_TRUE(answer.starts_with(c.status_line)) << c.what << ": " << answer;
    }
    const std::string huge_head = "GET / HTTP/1.1\r\nHost: " + host_ + "\r\nX-Pad: " +
                                  std::string(kMaxRequestHeadBytes, 'x') + "\r\n\r\n";
    EXPECT_TRUE(exchange_raw(bridge_->port(), huge_head, 2s).starts_with("HTTP/1.1 431 "));
    EXPECT_TRUE(commands_.seen().empty());
}

}  // namespace
}  // namespace vkr::platform
