// Request bodies as the server holds them: as their bytes arrive, never by what a head
// declares, and all unfinished bodies together under one cap, past which the request is
// answered 503 and its connection closed, while every other request goes on as before.
#include "platform/http_server.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <fstream>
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

// A server that answers every request with its body's length and digest.
class BodyServer {
public:
    explicit BodyServer(std::size_t bodies_cap) {
        HttpServerOptions options;
        options.limits.body_cap = 128u * 1024 * 1024;
        options.limits.unfinished_bodies_cap = bodies_cap;
        options.worker_threads = 2;
        server_ = HttpServer::listen(std::move(options)).value();
        server_->serve({
            .screen = [](const HttpRequest&) { return Screening{.answer = std::nullopt, .authenticated = true}; },
            .serve =
                [](HttpRequest request, Respond respond) {
                    HttpResponse response;
                    response.status = 200;
                    response.body = std::to_string(request.body.size()) + " " + text::sha256_hex(request.body);
                    respond(std::move(response));
                },
        });
    }
    int port() const { return server_->port(); }

private:
    std::unique_ptr<HttpServer> server_;
};

std::string post_head(std::size_t length) {
    return "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// The whole answer to a complete request on a fresh connection.
std::string answer_to(int port, const std::string& body) {
    LoopbackConnection connection(port);
    if (!connection.send(post_head(body.size()) + body)) return "no connection";
    std::string got = connection.read_head();
    // The answers here are short: the rest of the body follows within a moment.
    for (int i = 0; i < 50 && !got.ends_with(text::sha256_hex(body)); ++i) {
        std::this_thread::sleep_for(10ms);
        pollfd p{connection.fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(connection.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(HttpServerBodies, DeclaredLengthsTakeNoMemoryUntilTheirBytesArrive) {
    BodyServer server(kUnfinishedBodiesCap);
    const std::size_t before = resident_bytes();
    std::vector<LoopbackConnection> slow;
    for (int i = 0; i < 8; ++i) {
        slow.emplace_back(server.port());
        ASSERT_TRUE(slow.back().send(post_head(128u * 1024 * 1024) + "x"));
    }
    std::this_thread::sleep_for(300ms);  // every head read and every first byte taken
    const std::size_t grown = resident_bytes() - std::min(before, resident_bytes());
    EXPECT_LT(grown, 16u * 1024 * 1024) << "8 declared 128 MiB bodies of one byte each";

    // Meanwhile a body of several chunks arrives whole.
    const std::string body(3 * 1024 * 1024 + 17, 'b');
    EXPECT_TRUE(answer_to(server.port(), body).ends_with(std::to_string(body.size()) + " " + text::sha256_hex(body)));
}

TEST(HttpServerBodies, PastTheCapOfAllUnfinishedBodiesARequestIsAnswered503AndClosed) {
    constexpr std::size_t kCap = 2 * 1024 * 1024;
    BodyServer server(kCap);
    // One body holds 1.5 MiB of its 1.75 MiB and waits.
    LoopbackConnection first(server.port());
    ASSERT_TRUE(first.send(post_head(1792 * 1024) + std::string(1536 * 1024, 'f')));
    std::this_thread::sleep_for(200ms);
    // A second one cannot grow past what is left.
    LoopbackConnection second(server.port());
    ASSERT_TRUE(second.send(post_head(1024 * 1024) + std::string(1024 * 1024, 's')));
    EXPECT_TRUE(second.read_head().starts_with("HTTP/1.1 503 ")) << "the one that would pass the cap";
    EXPECT_TRUE(second.closed_by_server(3s));
    // Small bodies still fit, and the first finishes whole.
    EXPECT_TRUE(answer_to(server.port(), "small").ends_with("5 " + text::sha256_hex("small")));
    ASSERT_TRUE(first.send(std::string(256 * 1024, 'f')));
    EXPECT_TRUE(first.read_head().starts_with("HTTP/1.1 200 "));
    // Finished and refused bodies gave their share back.
    const std::string again(1536 * 1024, 'a');
    EXPECT_TRUE(answer_to(server.port(), again).ends_with(std::to_string(again.size()) + " " + text::sha256_hex(again)));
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
                const std::string want = std::to_string(body.size()) + " " + text::sha256_hex(body);
                if (!answer_to(server.port(), body).ends_with(want)) ++wrong[c];
            }
        });
    }
    for (auto& client : clients) client.join();
    for (int c = 0; c < kClients; ++c) EXPECT_EQ(wrong[c], 0) << "client " << c;
    const std::string large(kCap - 64 * 1024, 'L');
    EXPECT_TRUE(answer_to(server.port(), large).ends_with(std::to_string(large.size()) + " " + text::sha256_hex(large)))
        << "the bodies before it still counted against the cap";
}

}  // namespace
}  // namespace vkr::platform
