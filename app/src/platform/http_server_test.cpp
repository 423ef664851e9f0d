// Request bodies as the server holds them: as their bytes arrive, never by what a head
// declares, and all bodies together under one cap, counted from their first byte until
// whoever serves them lets them go, past which the request is answered 503 and its
// connection closed, while every other request goes on as before. And what an answer
// that comes after the server's stop still touches: nothing of the server.
#include "platform/http_server.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback_client_for_tests.h"
#include "text/sha256.h"

namespace vkr::platform {
namespace {

using namespace std::chrono_literals;
using test_support::LoopbackConnection;

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
    }
    return 0;
}

std::string length_and_digest(std::string_view body) {
    return std::to_string(body.size()) + " " + text::sha256_hex(body);
}

// A server that answers every request with its body's length and digest. A request to
// "/park" is kept, body and all, as a call waiting for its command keeps it, until
// release_parked().
class BodyServer {
public:
    explicit BodyServer(std::size_t bodies_cap) {
        HttpServerOptions options;
        options.limits.body_cap = 128u * 1024 * 1024;
        options.limits.held_bodies_cap = bodies_cap;
        options.worker_threads = 2;
        server_ = HttpServer::listen(std::move(options)).value();
        server_->serve({
            .screen = [](const HttpRequest&) { return Screening{.answer = std::nullopt, .authenticated = true}; },
            .serve =
                [this](HttpRequest request, Respond respond) {
                    if (request.path == "/park") {
                        std::lock_guard lock(mutex_);
                        parked_.emplace_back(std::move(request), std::move(respond));
                        return;
                    }
                    respond(answer_of(request));
                },
        });
    }
    ~BodyServer() { server_->stop(); }

    int port() const { return server_->port(); }
    std::size_t held() const { return server_->held_body_bytes(); }
    std::size_t parked() {
        std::lock_guard lock(mutex_);
        return parked_.size();
    }
    void release_parked() {
        std::vector<std::pair<HttpRequest, Respond>> released;
        {
            std::lock_guard lock(mutex_);
            released.swap(parked_);
        }
        for (auto& [request, respond] : released) respond(answer_of(request));
    }

private:
    static HttpResponse answer_of(const HttpRequest& request) {
        HttpResponse response;
        response.status = 200;
        response.body = length_and_digest(request.body);
        return response;
    }

    std::mutex mutex_;
    std::vector<std::pair<HttpRequest, Respond>> parked_;
    std::unique_ptr<HttpServer> server_;  // stops before what its workers use goes
};

// Waits (up to ten seconds) until `done`; its last answer.
template <typename Done>
bool eventually(Done done) {
    for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(5ms);
    return done();
}

std::string post_head(std::size_t length, std::string_view path = "/x") {
    return "POST " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}


// The whole answer to a complete request on a fresh connection: its head and as much of
// its body as the head announces (less only when the connection ends or stays silent for
// ten seconds).
std::string answer_to(int port, const std::string& body) {
    LoopbackConnection connection(port);
    if (!connection.send(post_head(body.size()) + body)) return "no connection";
    std::string got = connection.read_head();
    const std::size_t head_end = got.find("\r\n\r\n");
    const std::size_t length_at = got.find("Content-Length: ");
    if (head_end == std::string::npos || length_at == std::string::npos) return got;
    const std::size_t whole = head_end + 4 + std::stoul(got.substr(length_at + 16));
    while (got.size() < whole) {
        pollfd p{connection.fd(), POLLIN, 0};
        if (::poll(&p, 1, 10'000) <= 0) break;
        char buffer[4096];
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(HttpServerBodies, DeclaredLengthsTakeNoMemoryUntilTheirBytesArrive) {
    BodyServer server(kHeldBodiesCap);
    const std::size_t before = resident_bytes();
    std::vector<LoopbackConnection> slow;
    for (int i = 0; i < 8; ++i) {
        slow.emplace_back(server.port());
        ASSERT_TRUE(slow.back().send(post_head(128u * 1024 * 1024) + "x"));
    }
    ASSERT_TRUE(eventually([&] { return server.held() == 8; })) << "every head read and every first byte taken";
    const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
    EXPECT_LT(grown, 16u * 1024 * 1024) << "8 declared 128 MiB bodies of one byte each";

    // Meanwhile a body of several chunks arrives whole.
    const std::string body(3 * 1024 * 1024 + 17, 'b');
    EXPECT_TRUE(answer_to(server.port(), body).ends_with(length_and_digest(body)));
}

TEST(HttpServerBodies, PastTheCapOfAllUnfinishedBodiesARequestIsAnswered503AndClosed) {
    constexpr std::size_t kCap = 2 * 1024 * 1024;
    BodyServer server(kCap);
    // One body holds 1.5 MiB of its 1.75 MiB and waits.
    LoopbackConnection first(server.port());
    ASSERT_TRUE(first.send(post_head(1792 * 1024) + std::string(1536 * 1024, 'f')));
    ASSERT_TRUE(eventually([&] { return server.held() == 1536 * 1024; }));
    // A second one cannot grow past what is left.
    LoopbackConnection second(server.port());
    ASSERT_TRUE(second.send(post_head(1024 * 1024) + std::string(1024 * 1024, 's')));
    EXPECT_TRUE(second.read_head().starts_with("HTTP/1.1 503 ")) << "the one that would pass the cap";
    EXPECT_TRUE(second.closed_by_server(3s));
    // Small bodies still fit, and the first finishes whole.
    EXPECT_TRUE(answer_to(server.port(), "small").ends_with(length_and_digest("small")));
    ASSERT_TRUE(first.send(std::string(256 * 1024, 'f')));
    EXPECT_TRUE(first.read_head().starts_with("HTTP/1.1 200 "));
    // Finished and refused bodies gave their share back. (An answer may reach us before its
    // server lets go of the request it answered.)
    EXPECT_TRUE(eventually([&] { return server.held() == 0; })) << server.held() << " bytes still held";
    const std::string again(1536 * 1024, 'a');
    EXPECT_TRUE(answer_to(server.port(), again).ends_with(length_and_digest(again)));
}

// Connections are read on several I/O threads at once: each gets the answer to its own
// body, and the bytes all bodies held are given back in full, so that afterwards one body
// may take nearly the whole cap.
TEST(HttpServerBodies, ManyConnectionsAtOnceEachGetTheirOwnAnswerAndGiveTheirShareBack) {
    constexpr std::size_t kCap = 4 * 1024 * 1024;
    BodyServer server(kCap);
    constexpr int kClients = 16;
    constexpr int kEach = 6;
    std::vector<std::thread> clients;
    std::vector<int> wrong(kClients, 0);
    for (int c = 0; c < kClients; ++c) {
        clients.emplace_back([&server, &wrong, c] {
            for (int i = 0; i < kEach; ++i) {
                // 16 bodies of at most 200 KiB in flight stay under the cap together.
                std::string body(20 * 1024 + static_cast<std::size_t>((c * kEach + i) * 1637) % (180 * 1024),
                                 static_cast<char>('a' + c));
                body += std::to_string(i);
                const std::string want = length_and_digest(body);
                if (!answer_to(server.port(), body).ends_with(want)) ++wrong[c];
            }
        });
    }
    for (auto& client : clients) client.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(wrong[c], 0) << "client " << c;
    // The last answers may arrive before their server lets go of the requests they answer.
    EXPECT_TRUE(eventually([&] { return server.held() == 0; })) << server.held() << " bytes still held";
    const std::string large(kCap - 64 * 1024, 'L');
    EXPECT_TRUE(answer_to(server.port(), large).ends_with(length_and_digest(large)))
        << "the bodies before it still counted against the cap";
}

// What decides a 503 is the bytes the bodies hold, from their first byte until whoever
// serves them lets them go: not the room made ahead of bytes still to come, and not only
// while bodies arrive. A small call is admitted whatever the bodies hold, and pushes them
// past the cap while it is held; past it, no other call is. Each row holds one body first
// (unfinished, or whole and waiting to be read) and the small calls that wait beside it,
// then makes a call.
TEST(HttpServerBodies, TheBytesBodiesHoldDecideA503AndASmallCallIsAlwaysAdmitted) {
    constexpr std::size_t kMiB = 1024 * 1024;
    constexpr std::size_t kCap = 4 * kMiB;
    const struct {
        const char* what;
        std::size_t declared;  // the body held first
        std::size_t sent;      // of it before the call; when all of it, it waits to be read
        std::size_t call;      // the call's body, sent whole
        int status;            // the call's answer
        int small_waiting = 0;  // small bodies of 1 KiB waiting to be read beside the first
    } rows[] = {
        {"room made ahead of an unfinished body's bytes is not held", 3 * kMiB, 3 * kMiB / 2, 2 * kMiB, 200},
        {"an unfinished body's bytes count", 3 * kMiB, 3 * kMiB / 2, 3 * kMiB, 503},
        {"a whole body counts while it waits to be read", 3 * kMiB, 3 * kMiB, 2 * kMiB, 503},
        {"a small call is admitted while an unfinished body fills the cap", kCap, kCap - 1, 1024, 200},
        {"a small call is admitted while a waiting body fills the cap", kCap, kCap, 64 * 1024 - 1, 200},
        {"a call of 64 KiB is no small call", kCap, kCap, 64 * 1024, 503},
        {"a call is refused by its own bytes as they arrive", kCap - 64 * 1024, kCap - 64 * 1024, 128 * 1024, 503},
        {"past the cap, where small bodies pushed the count, a call is refused", kCap, kCap, 128 * 1024, 503, 1},
        {"a small call is admitted past the cap", kCap, kCap, 1024, 200, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        BodyServer server(kCap);
        const bool waits = row.sent == row.declared;
        const std::string first_body(row.declared, 'f');
        LoopbackConnection first(server.port());
        ASSERT_TRUE(first.send(post_head(row.declared, waits ? "/park" : "/x") + first_body.substr(0, row.sent)));
        ASSERT_TRUE(eventually([&] { return waits ? server.parked() == 1 : server.held() >= row.sent; }));
        const std::string small(1024, 's');
        std::vector<LoopbackConnection> small_waiting;
        for (int i = 0; i < row.small_waiting; ++i) {
            small_waiting.emplace_back(server.port());
            ASSERT_TRUE(small_waiting.back().send(post_head(small.size(), "/park") + small));
        }
        ASSERT_TRUE(eventually([&] { return server.parked() == (waits ? 1u : 0u) + small_waiting.size(); }));
        const std::size_t held_before_the_call = server.held();

        const std::string call(row.call, 'c');
        const std::string answer = answer_to(server.port(), call);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(row.status) + " ")) << answer.substr(0, 40);
        if (row.status == 200) {
            EXPECT_TRUE(answer.ends_with(length_and_digest(call)));
        }
        // The answer may arrive before the server lets go of the call it answered: the rest
        // of the first body is sent once the call's bytes are given back.
        EXPECT_TRUE(eventually([&] { return server.held() == held_before_the_call; }))
            << server.held() << " bytes held, " << held_before_the_call << " before the call";

        // The bodies held first finish whole, and then nothing is held any more.
        if (waits) {
            server.release_parked();
        } else {
            ASSERT_TRUE(first.send(first_body.substr(row.sent)));
        }
        EXPECT_TRUE(first.read_head().starts_with("HTTP/1.1 200 "));
        server.release_parked();
        for (LoopbackConnection& waiting : small_waiting) EXPECT_TRUE(waiting.read_head().starts_with("HTTP/1.1 200 "));
        EXPECT_TRUE(eventually([&] { return server.held() == 0; })) << server.held() << " bytes still held";
    }
}

// Marks `flag` once `response` is let go: written, given up, or dropped unsent.
void mark_when_let_go(HttpResponse& response, const std::shared_ptr<std::atomic<bool>>& flag) {
    response.on_written = std::shared_ptr<void>(nullptr, [flag](void*) { flag->store(true); });
}

// A command may answer, and let go of its Respond, after the server has stopped and gone
// (the program stopped during a long call). The answer is let go at once instead of being
// posted to the stopped server, and the connection goes with the server: a Respond that
// held it would free it later into the freed server (its socket and timer belong there).
// The connection here is still writing an earlier answer to a client that reads no more,
// so it outlives the stop and only the server's end lets it go.
TEST(HttpServerStop, AnAnswerAfterTheStopIsLetGoAndTheConnectionGoesWithTheServer) {
    HttpServerOptions options;
    options.limits.write_timeout = 10min;  // the stuck answer is still being written at the stop
    std::unique_ptr<HttpServer> server = HttpServer::listen(std::move(options)).value();
    std::promise<Respond> kept;
    const auto first_let_go = std::make_shared<std::atomic<bool>>(false);
    server->serve({
        .screen = [](const HttpRequest&) { return Screening{.answer = std::nullopt, .authenticated = true}; },
        .serve =
            [&kept, first_let_go](HttpRequest, Respond respond) {
                HttpResponse large;
                large.status = 200;
                large.body.assign(32u * 1024 * 1024, 'a');
                mark_when_let_go(large, first_let_go);
                respond(std::move(large));
                kept.set_value(std::move(respond));  // the command holds on to it
            },
    });
    LoopbackConnection client(server->port());
    const int small = 16 * 1024;
    ASSERT_EQ(::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    ASSERT_TRUE(client.send("GET /large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    ASSERT_TRUE(client.read_head().starts_with("HTTP/1.1 200 ")) << "the answer is being written";
    Respond respond = kept.get_future().get();
    server->stop();
    EXPECT_FALSE(*first_let_go) << "the client has not read it, nor has the server gone";

    const auto later_let_go = std::make_shared<std::atomic<bool>>(false);
    HttpResponse later;
    mark_when_let_go(later, later_let_go);
    respond(std::move(later));
    EXPECT_TRUE(*later_let_go) << "an answer after the stop was posted to the stopped server";

    server.reset();
    const bool connection_gone = *first_let_go;
    EXPECT_TRUE(connection_gone) << "the Respond still holds the connection after its server went";
    if (!connection_gone) {
        // Letting go of it now would free the connection into the freed server.
        new Respond(std::move(respond));
        return;
    }
    respond = nullptr;  // the command lets go, after the server
}

}  // namespace
}  // namespace vkr::platform
