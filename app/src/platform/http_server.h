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
//    bodies together hold at most a fixed number of bytes (each byte counted by its
//    weight), counted from a body's first byte until whoever serves it lets it go (a body
//    that has arrived whole and waits for its command still holds its bytes): a request
//    whose bytes would pass it is answered 503 and its connection closed, so neither
//    connections that declare large bodies and send them slowly nor many large bodies
//    sent at once can make the server allocate without bound. A small body is always
//    admitted, so that large uploads filling the cap cannot lock the page's own calls out;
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
#include <string_view>

#include "base/error.h"
#include "platform/http_message.h"

namespace vkr::platform {

// What all request bodies together may hold. Far above what the page's calls take at once
// (a few large uploads), far below what would press on a desktop's memory.
inline constexpr std::size_t kHeldBodiesCap = 256u * 1024 * 1024;

// A body shorter than this is admitted even while the bodies fill their cap (its bytes
// still count). Every call of the page but an upload is this small; what such bodies hold
// together is bounded by the connections, each of which carries one request at a time.
inline constexpr std::size_t kAlwaysAdmittedBodyBytes = 64 * 1024;

// The answer (503) to a request whose body, or what it is read into, would pass what the
// bodies may hold together.
inline constexpr std::string_view kServerBusyText = "The server is busy; try again shortly";

inline constexpr std::size_t kDefaultIoThreads = 2;

struct HttpServerLimits {
    std::size_t body_cap = 0;
    std::size_t held_bodies_cap = kHeldBodiesCap;
    std::chrono::milliseconds idle_timeout{5000};   // before the first byte of a request
    std::chrono::milliseconds head_timeout{10000};  // first byte of the head to its end
    std::chrono::milliseconds body_timeout{30000};  // end of the head to the end of the body
    std::chrono::milliseconds write_timeout{30000};
    // After a refusal whose body was not read, the rest is read and dropped this long, so
    // that the client reads the refusal instead of a reset connection.
    std::chrono::milliseconds linger_timeout{2000};
    std::size_t max_unauthenticated = 128;
    std::size_t max_requests_per_connection = 100;
    // What each byte of a body counts for against `held_bodies_cap`: more than one where
    // whoever serves a body reads it into a value that lives beside it, so that the cap
    // bounds the bodies and what they are read into together (a reading that takes more
    // counts the rest through the body's count as it grows: BodyCount).
    std::size_t body_byte_weight = 1;
};

// The answer to a head: `answer` to send it at once, nothing to read the body and serve.
struct Screening {
    std::optional<HttpResponse> answer;
    bool authenticated = false;  // the request showed a valid session
};

// Answers one served request; callable from any thread, once. After the server has
// stopped, an answer is dropped. It may be kept, answered and let go after the server is
// gone: it holds nothing that goes with the server.
using Respond = std::function<void(HttpResponse)>;

struct HttpRoutes {
    std::function<Screening(const HttpRequest&)> screen;  // I/O threads, at once; must be quick
    // A worker thread, with the whole request. Its body stays counted against the cap of
    // all bodies until the request's `body_hold` goes: with the request, or later when it
    // is moved on with the body to whatever reads it, which may count more through it.
    std::function<void(HttpRequest, Respond)> serve;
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
    // until serve(). "BRIDGE_PORT_IN_USE" when another socket holds the port (the detail: the
    // address), "BRIDGE_BIND" when it cannot be had otherwise.
    static Result<std::unique_ptr<HttpServer>> listen(HttpServerOptions options);
    // Starts accepting and answering through `routes`. Once only.
    void serve(HttpRoutes routes);
    ~HttpServer();  // stop()
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const;
    // What request bodies hold now, those handed on and not yet let go included, each
    // byte counted by its weight.
    std::size_t held_body_bytes() const;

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
