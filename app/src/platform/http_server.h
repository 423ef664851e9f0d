#pragma once
// The HTTP/1.1 server under the loopback bridge. Any local process can connect to a
// loopback port, so no connection may hold anything that the page's own calls need:
//  - every socket is read and written asynchronously on a few I/O threads, each connection
//    on one strand; a connection that sends slowly or not at all holds a socket and a
//    timer, never a thread;
//  - a request head must be complete within a fixed time counted from its first byte, and
//    a body within a fixed time counted from the end of its head (not per read, which a
//    byte now and then would keep alive for ever);
//  - a declared length over the cap, or one that cannot be read, is refused before any of
//    the body is read;
//  - a body is held only as its bytes arrive, never by its declared length, and all the
//    unfinished bodies together hold at most a fixed number of bytes: a request whose
//    next bytes would pass it is answered 503 and its connection closed, so connections
//    that declare large bodies and send them slowly cannot make the server allocate;
//  - connections that have not shown a session are capped: a new one beyond the cap
//    pushes out the oldest, so a flood of them cannot keep the page's own connections out.
// The owner decides what a request may do (screen, on an I/O thread, from the head) and
// answers it (serve, on a worker thread, with the whole request).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/error.h"
#include "platform/http_message.h"

namespace vkr::platform {

// What all unfinished request bodies together may hold. Far above what the page's calls
// take at once (a few large uploads), far below what would press on a desktop's memory.
inline constexpr std::size_t kUnfinishedBodiesCap = 256u * 1024 * 1024;

inline constexpr std::size_t kDefaultIoThreads = 2;

struct HttpServerLimits {
    std::size_t body_cap = 0;
    std::size_t unfinished_bodies_cap = kUnfinishedBodiesCap;
    std::chrono::milliseconds idle_timeout{5000};   // before the first byte of a request
    std::chrono::milliseconds head_timeout{10000};  // first byte of the head to its end
    std::chrono::milliseconds body_timeout{30000};  // end of the head to the end of the body
    std::chrono::milliseconds write_timeout{30000};
    // After a refusal whose body was not read, the rest is read and dropped this long, so
    // that the client reads the refusal instead of a reset connection.
    std::chrono::milliseconds linger_timeout{2000};
    std::size_t max_unauthenticated = 128;
    std::size_t max_requests_per_connection = 100;
};

// The answer to a head: `answer` to send it at once, nothing to read the body and serve.
struct Screening {
    std::optional<HttpResponse> answer;
    bool authenticated = false;  // the request showed a valid session
};

// Answers one served request; callable from any thread, once. After the server has
// stopped, an answer is dropped.
using Respond = std::function<void(HttpResponse)>;

struct HttpRoutes {
    std::function<Screening(const HttpRequest&)> screen;  // I/O threads, at once; must be quick
    std::function<void(HttpRequest, Respond)> serve;      // a worker thread
};

struct HttpServerOptions {
    std::uint16_t port = 0;  // 0: any free port
    HttpServerLimits limits;
    std::size_t worker_threads = 8;
    // Threads that read and write the sockets. The bytes of every body and answer pass
    // through them; with one, a small call waits behind the copying of many large bodies.
    std::size_t io_threads = kDefaultIoThreads;
};

class HttpServer {
public:
    // Listens on 127.0.0.1 with the system's longest accept queue; connections wait in it
    // until serve(). "BRIDGE_BIND" when the port cannot be had.
    static Result<std::unique_ptr<HttpServer>> listen(HttpServerOptions options);
    // Starts accepting and answering through `routes`. Once only.
    void serve(HttpRoutes routes);
    ~HttpServer();  // stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;

    // Stops accepting, lets answers already handed over be written (within a short
    // while), closes every connection, and waits for the worker threads to finish what
    // they run. Idempotent.
    void stop();

    struct Core;

private:
    explicit HttpServer(std::unique_ptr<Core> core);
    std::unique_ptr<Core> core_;
};

}  // namespace vkr::platform
