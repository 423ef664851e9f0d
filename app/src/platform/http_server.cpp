#include "platform/http_server.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <asio.hpp>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <thread>
#include <utility>

#include "platform/body_budget.h"
#include "platform/memory_policy.h"

namespace vkr::platform {
namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

class Connection;

// Answers come from worker and command threads. They reach their connection's I/O strand
// through this gate, which closes before the I/O context goes away: an answer that comes
// after the end is dropped instead of being posted to a context that no longer exists.
// A command may hold on to its answer's Respond past the server's end (one still running
// when the program stops lets go of it whenever it finishes), so a Respond holds only this
// gate and its connection, weakly: a copy of the strand would be let go into the freed
// context.
struct PostGate {
    std::mutex mutex;
    bool open = true;

    // Defined after Connection, whose strand it posts to.
    void deliver(const std::weak_ptr<Connection>& to, HttpResponse response);
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
};

// A piece of a large body as it arrives, mapped straight from the system: its pages take
// memory only once written, and all of it goes back the moment the piece is let go. (The
// allocator would keep freed pieces for the process, so that putting the body together
// at its end would take twice its size.)
class BodyPiece {
public:
    static constexpr std::size_t kSize = 256 * 1024;

    BodyPiece() {
        void* mapped = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<char*>(mapped);
    }
    ~BodyPiece() {
        if (data_ != nullptr) ::munmap(data_, kSize);
    }
    BodyPiece(BodyPiece&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), used_(std::exchange(other.used_, 0)) {}
    BodyPiece& operator=(BodyPiece&&) = delete;
    BodyPiece(const BodyPiece&) = delete;
    BodyPiece& operator=(const BodyPiece&) = delete;

    char* free_room() { return data_ + used_; }
    std::size_t room_left() const { return kSize - used_; }
    void filled(std::size_t count) { used_ += count; }
    std::string_view bytes() const { return {data_, used_}; }

private:
    char* data_ = nullptr;
    std::size_t used_ = 0;
};

}  // namespace

struct HttpServer::Core {
    explicit Core(HttpServerOptions o) : options(std::move(o)), workers(options.worker_threads) {}

    HttpServerOptions options;
    HttpRoutes routes;
    // The context is declared first so that it goes last: the connections below hold
    // sockets of it.
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> keep_running = asio::make_work_guard(io);
    std::shared_ptr<PostGate> gate = std::make_shared<PostGate>();
    // Accepting and stopping run on one strand of their own; each connection on another.
    tcp::acceptor acceptor{asio::make_strand(io)};
    asio::steady_timer accept_retry{acceptor.get_executor()};
    asio::thread_pool workers;
    std::vector<std::thread> io_threads;
    std::uint16_t port = 0;
    std::once_flag stopped;

    std::atomic<bool> closing{false};
    std::shared_ptr<BodyBudget> bodies = std::make_shared<BodyBudget>(options.limits.held_bodies_cap);
    // Shared by the connections, whichever I/O thread runs them.
    std::mutex state_mutex;
    std::list<std::shared_ptr<Connection>> connections;  // every open one; owns them
    std::list<Connection*> unauthenticated;               // those without a session, oldest first

    // How many connections are open, for stop(), which waits on another thread.
    std::mutex drained_mutex;
    std::condition_variable drained;
    std::size_t open_count = 0;

    void accept_next();
    void on_accepted(tcp::socket socket);
    void evict_oldest_unauthenticated();
    void evict_oldest_unauthenticated_locked();
    void close_all();
    void forget(Connection& connection);
};

namespace {

// One client connection, driven on its own strand (one I/O thread at a time, whichever it
// is): wait for a request, read its head and body under their deadlines, hand it to a
// worker, write the answer, and again. Its socket and timer carry the strand, so every
// handler of theirs runs on it.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Core& core, tcp::socket socket)
        : core_(core), limits_(core.options.limits), socket_(std::move(socket)), deadline_(socket_.get_executor()) {}

    // Under the core's state lock.
    std::list<std::shared_ptr<Connection>>::iterator in_all;
    std::list<Connection*>::iterator in_unauthenticated;
    bool counted_unauthenticated = false;

    tcp::socket::executor_type strand() { return socket_.get_executor(); }

    void start() { next_request(); }

    void close() {
        if (phase_ == Phase::Closed) return;
        auto keep = shared_from_this();  // forget() drops the list's hold on us
        phase_ = Phase::Closed;
        drop_body();
        std::error_code ignored;
        deadline_.cancel();
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        core_.forget(*this);
    }

    // Stopping: a connection that is writing its answer finishes first.
    void close_unless_writing() {
        if (phase_ != Phase::Writing) close();
    }

    // An answer from a worker; dropped when the connection no longer waits for one.
    void deliver(HttpResponse response) {
        if (phase_ != Phase::Serving) return;
        write(std::move(response));
    }

private:
    enum class Phase { Idle, Head, Body, Serving, Writing, Lingering, Closed };
    static constexpr std::size_t kReadChunk = 16 * 1024;

    std::size_t buffered() const { return buffer_.size() - begin_; }

    void consume(std::size_t count) {
        begin_ += count;
        if (begin_ == buffer_.size()) {
            buffer_.clear();
            begin_ = 0;
            scanned_ = 0;
        }
    }

    // Counted from now, whatever arrives meanwhile. A deadline that fired just before it
    // was moved finds itself in the future and does nothing.
    void arm(std::chrono::milliseconds limit) {
        deadline_.expires_after(limit);
        deadline_.async_wait([self = shared_from_this()](const std::error_code& ec) {
            if (ec || self->phase_ == Phase::Closed || self->deadline_.expiry() > Clock::now()) return;
            self->close();
        });
    }

    void disarm() { deadline_.expires_at(Clock::time_point::max()); }

    template <typename Then>
    void read_some(Then then) {
        const std::size_t old_size = buffer_.size();
        buffer_.resize(old_size + kReadChunk);
        socket_.async_read_some(asio::buffer(buffer_.data() + old_size, kReadChunk),
                                [self = shared_from_this(), old_size, then](const std::error_code& ec, std::size_t n) {
                                    if (self->phase_ == Phase::Closed) return;
                                    self->buffer_.resize(old_size + n);
                                    if (ec) {
                                        self->close();
                                        return;
                                    }
                                    then();
                                });
    }

    void next_request() {
        if (core_.closing) {
            close();
            return;
        }
        phase_ = Phase::Idle;
        if (begin_ > 0) {
            buffer_.erase(0, begin_);
            scanned_ -= std::min(scanned_, begin_);
            begin_ = 0;
        }
        if (buffered() > 0) {
            begin_head();
            return;
        }
        arm(limits_.idle_timeout);
        read_some([this] { begin_head(); });
    }

    void begin_head() {
        phase_ = Phase::Head;
        arm(limits_.head_timeout);
        scan_head();
    }

    void scan_head() {
        const std::size_t from = std::max(begin_, scanned_ >= 3 ? scanned_ - 3 : 0);
        const std::size_t found = buffer_.find("\r\n\r\n", from);
        if (found == std::string::npos) {
            scanned_ = buffer_.size();
            if (buffered() >= kMaxRequestHeadBytes) {
                refuse({431, "The request head is too large"});
                return;
            }
            read_some([this] { scan_head(); });
            return;
        }
        const std::size_t head_size = found + 4 - begin_;
        auto parsed = parse_request_head(std::string_view(buffer_).substr(begin_, head_size));
        consume(head_size);
        if (!parsed) {
            refuse(parsed.error());
            return;
        }
        request_ = std::move(*parsed);
        on_head();
    }

    void on_head() {
        Screening screening;
        try {
            screening = core_.routes.screen(request_);
        } catch (...) {
            screening.answer = plain_text_response(500, "Internal error");
        }
        if (screening.authenticated) {
            std::lock_guard lock(core_.state_mutex);
            if (counted_unauthenticated) {
                core_.unauthenticated.erase(in_unauthenticated);
                counted_unauthenticated = false;
            }
        }
        head_only_ = request_.method == "HEAD";
        ++served_;
        close_after_ = !request_.keeps_alive() || served_ >= limits_.max_requests_per_connection;
        if (screening.answer) {
            answer_now(std::move(*screening.answer));
            return;
        }
        if (request_.has_transfer_encoding) {
            answer_now(plain_text_response(411, "A Content-Length is required"));
            return;
        }
        // Refused on the declared length alone: nothing of such a body is ever read.
        const std::uint64_t length = request_.content_length.value_or(0);
        if (length > limits_.body_cap) {
            answer_now(plain_text_response(413, "The request body is too large"));
            return;
        }
        phase_ = Phase::Body;
        arm(limits_.body_timeout);
        if (length > buffered() && request_.expects_continue()) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            asio::async_write(socket_, asio::buffer(kContinue),
                              [self = shared_from_this(), length](const std::error_code& ec, std::size_t) {
                                  if (self->phase_ == Phase::Closed) return;
                                  if (ec) {
                                      self->close();
                                      return;
                                  }
                                  self->read_body(static_cast<std::size_t>(length));
                              });
            return;
        }
        read_body(static_cast<std::size_t>(length));
    }

    // A body up to one piece long is read straight into its place; a longer one into
    // pieces as its bytes arrive, put together once it is whole. Either way it is counted
    // by the bytes that have arrived, not by the room made for them.
    void read_body(std::size_t length) {
        body_length_ = length;
        body_have_ = 0;
        always_admitted_ = length < kAlwaysAdmittedBodyBytes;
        const std::size_t early = std::min(length, buffered());
        if (!count_arrived(early)) return;
        if (length <= BodyPiece::kSize) {
            // The room is read into before anything else sees it: no need to clear it first.
            // (The size is the body's own: the library may offer more room than asked.)
            request_.body.resize_and_overwrite(length, [length](char*, std::size_t) { return length; });
            std::memcpy(request_.body.data(), buffer_.data() + begin_, early);
        } else if (early > 0) {
            pieces_.emplace_back();
            std::memcpy(pieces_.back().free_room(), buffer_.data() + begin_, early);
            pieces_.back().filled(early);
        }
        body_have_ = early;
        consume(early);
        continue_body();
    }

    void continue_body() {
        if (body_have_ == body_length_) {
            if (!pieces_.empty()) put_pieces_together();
            hand_count_to_request();
            serve();
            return;
        }
        const std::size_t wanted = body_length_ - body_have_;
        char* room = nullptr;
        std::size_t room_size = 0;
        if (pieces_.empty() && body_length_ <= BodyPiece::kSize) {
            room = request_.body.data() + body_have_;
            room_size = wanted;
        } else {
            if (pieces_.empty() || pieces_.back().room_left() == 0) pieces_.emplace_back();
            room = pieces_.back().free_room();
            room_size = std::min(wanted, pieces_.back().room_left());
        }
        socket_.async_read_some(asio::buffer(room, room_size),
                                [self = shared_from_this()](const std::error_code& ec, std::size_t n) {
                                    if (self->phase_ == Phase::Closed) return;
                                    if (ec) {
                                        self->close();
                                        return;
                                    }
                                    if (!self->count_arrived(n)) return;
                                    if (!self->pieces_.empty()) self->pieces_.back().filled(n);
                                    self->body_have_ += n;
                                    self->continue_body();
                                });
    }

    // Counts bytes that have just arrived. False, with the request answered 503, when the
    // bodies together would hold more than their cap.
    bool count_arrived(std::size_t bytes) {
        if (bytes == 0) return true;
        const std::size_t counted = bytes * limits_.body_byte_weight;
        if (core_.bodies->take(counted, always_admitted_)) {
            counted_body_bytes_ += counted;
            return true;
        }
        drop_body();
        request_ = {};
        refuse({503, std::string(kServerBusyText)});
        return false;
    }

    // Each piece goes as soon as it is copied: the body never takes much more than its size.
    void put_pieces_together() {
        request_.body.resize_and_overwrite(body_length_, [this](char* out, std::size_t) {
            std::size_t at = 0;
            for (BodyPiece& piece : pieces_) {
                std::memcpy(out + at, piece.bytes().data(), piece.bytes().size());
                at += piece.bytes().size();
                BodyPiece gone = std::move(piece);
            }
            return at;
        });
        pieces_.clear();
    }

    // The whole body's count leaves with the request and is given back when its hold goes.
    // Every body gets one, an empty one too, so that whatever reads a body served here reads
    // it within the budget.
    void hand_count_to_request() {
        const std::size_t reading_room = counted_body_bytes_ > body_length_ ? counted_body_bytes_ - body_length_ : 0;
        request_.body_hold =
            std::make_shared<BodyCount>(core_.bodies, counted_body_bytes_, reading_room, always_admitted_);
        counted_body_bytes_ = 0;
    }

    // Lets go of a body not yet handed on, and of its count.
    void drop_body() {
        pieces_.clear();
        if (counted_body_bytes_ == 0) return;
        core_.bodies->give(counted_body_bytes_);
        counted_body_bytes_ = 0;
    }

    void serve() {
        phase_ = Phase::Serving;
        disarm();  // the command takes the time it takes; the page waits for it
        Respond respond = [gate = core_.gate, weak = weak_from_this()](HttpResponse response) {
            gate->deliver(weak, std::move(response));
        };
        asio::post(core_.workers, [&core = core_, request = std::move(request_), respond]() mutable {
            try {
                core.routes.serve(std::move(request), respond);
            } catch (...) {
                respond(plain_text_response(500, "Internal error"));  // dropped when it had answered
            }
        });
        request_ = {};
    }

    // A refusal before the body was read: the connection cannot find the next request's
    // start, so it ends after the answer.
    void refuse(const HeadRefusal& refusal) {
        close_after_ = true;
        linger_ = true;
        head_only_ = false;
        write(plain_text_response(refusal.status, refusal.why));
    }

    void answer_now(HttpResponse response) {
        if (request_.has_body()) {
            close_after_ = true;
            linger_ = true;
        }
        write(std::move(response));
    }

    void write(HttpResponse response) {
        phase_ = Phase::Writing;
        response_ = std::move(response);
        response_head_ = response_head(response_, response_.body.size(), close_after_ || core_.closing);
        arm(limits_.write_timeout);
        const std::array<asio::const_buffer, 2> parts{
            asio::buffer(response_head_),
            head_only_ ? asio::const_buffer() : asio::buffer(response_.body),
        };
        asio::async_write(socket_, parts, [self = shared_from_this()](const std::error_code& ec, std::size_t) {
            const bool large = self->response_.body.size() >= kLargeCallBytes;
            self->response_ = {};  // lets its owner know it is written (or given up)
            // A large answer's text is freed only here, after the command gave back what it
            // had freed: this gives back the text too.
            if (large) give_back_freed_memory();
            if (self->phase_ == Phase::Closed) return;
            if (ec) {
                self->close();
            } else if (self->linger_) {
                self->linger();
            } else if (self->close_after_) {
                self->close();
            } else {
                self->next_request();
            }
        });
    }

    // Half-closes, then reads and drops what the client still sends until it closes too
    // or the linger time is up. Closing with unread bytes would answer them with a reset,
    // which can destroy our answer before the client has read it.
    void linger() {
        phase_ = Phase::Lingering;
        std::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        buffer_.clear();
        begin_ = 0;
        arm(limits_.linger_timeout);
        drain();
    }

    void drain() {
        buffer_.clear();
        read_some([this] { drain(); });
    }

    HttpServer::Core& core_;
    const HttpServerLimits& limits_;
    tcp::socket socket_;
    asio::steady_timer deadline_;
    Phase phase_ = Phase::Idle;
    std::string buffer_;       // received bytes; those from begin_ on are not yet used
    std::size_t begin_ = 0;
    std::size_t scanned_ = 0;  // how far the search for the end of the head has looked
    HttpRequest request_;
    HttpResponse response_;
    std::string response_head_;
    std::size_t served_ = 0;
    std::size_t body_length_ = 0;         // the body being read, as declared
    std::size_t body_have_ = 0;           // its bytes received so far
    std::size_t counted_body_bytes_ = 0;  // its share of what the bodies hold
    std::vector<BodyPiece> pieces_;       // a long body's bytes so far
    bool always_admitted_ = false;        // a small body: admitted past the cap
    bool head_only_ = false;
    bool close_after_ = false;
    bool linger_ = false;
};

void PostGate::deliver(const std::weak_ptr<Connection>& to, HttpResponse response) {
    std::lock_guard lock(mutex);
    if (!open) return;
    std::shared_ptr<Connection> connection = to.lock();
    if (!connection) return;
    const auto strand = connection->strand();
    asio::post(strand, [connection = std::move(connection), response = std::move(response)]() mutable {
        connection->deliver(std::move(response));
    });
}

}  // namespace

void HttpServer::Core::accept_next() {
    acceptor.async_accept(asio::make_strand(io), [this](const std::error_code& ec, tcp::socket socket) {
        if (closing || ec == asio::error::operation_aborted) return;
        if (!ec) {
            on_accepted(std::move(socket));
            accept_next();
            return;
        }
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory || ec.value() == ENFILE) {
            // Out of descriptors: give one back and try again shortly instead of spinning.
            evict_oldest_unauthenticated();
            accept_retry.expires_after(std::chrono::milliseconds(20));
            accept_retry.async_wait([this](const std::error_code& wait_ec) {
                if (!wait_ec && !closing) accept_next();
            });
            return;
        }
        accept_next();
    });
}

void HttpServer::Core::on_accepted(tcp::socket socket) {
    // A restart replaces the process image; no connection may live on in it.
    ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
    std::error_code ignored;
    // Head and body go out in one gather write, but a small answer must not wait for the
    // peer's delayed acknowledgement either.
    socket.set_option(tcp::no_delay(true), ignored);
    auto connection = std::make_shared<Connection>(*this, std::move(socket));
    {
        std::lock_guard lock(drained_mutex);
        ++open_count;
    }
    {
        std::lock_guard lock(state_mutex);
        if (unauthenticated.size() >= options.limits.max_unauthenticated) evict_oldest_unauthenticated_locked();
        connection->in_all = connections.insert(connections.end(), connection);
        connection->in_unauthenticated = unauthenticated.insert(unauthenticated.end(), connection.get());
        connection->counted_unauthenticated = true;
    }
    asio::post(connection->strand(), [connection] { connection->start(); });
}

void HttpServer::Core::evict_oldest_unauthenticated() {
    std::lock_guard lock(state_mutex);
    evict_oldest_unauthenticated_locked();
}

// The oldest stops counting at once, so that the next arrival pushes out the next one; it
// closes on its own strand.
void HttpServer::Core::evict_oldest_unauthenticated_locked() {
    if (unauthenticated.empty()) return;
    Connection* oldest = unauthenticated.front();
    unauthenticated.pop_front();
    oldest->counted_unauthenticated = false;
    std::shared_ptr<Connection> held = *oldest->in_all;
    asio::post(held->strand(), [held] { held->close(); });
}

void HttpServer::Core::forget(Connection& connection) {
    {
        std::lock_guard lock(state_mutex);
        if (connection.counted_unauthenticated) {
            unauthenticated.erase(connection.in_unauthenticated);
            connection.counted_unauthenticated = false;
        }
        connections.erase(connection.in_all);
    }
    {
        std::lock_guard lock(drained_mutex);
        --open_count;
    }
    drained.notify_all();
}

void HttpServer::Core::close_all() {
    closing = true;
    std::error_code ignored;
    acceptor.close(ignored);
    accept_retry.cancel();
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(state_mutex);
        open.assign(connections.begin(), connections.end());
    }
    for (const auto& connection : open) {
        asio::post(connection->strand(), [connection] { connection->close_unless_writing(); });
    }
}

HttpServer::HttpServer(std::unique_ptr<Core> core) : core_(std::move(core)) {}

HttpServer::~HttpServer() { stop(); }

Result<std::unique_ptr<HttpServer>> HttpServer::listen(HttpServerOptions options) {
    const std::uint16_t wanted = options.port;
    auto core = std::make_unique<Core>(std::move(options));
    std::error_code ec;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), wanted);
    core->acceptor.open(endpoint.protocol(), ec);
    if (!ec) {
        // A restart replaces the process image, and the new image binds the port afresh.
        ::fcntl(core->acceptor.native_handle(), F_SETFD, FD_CLOEXEC);
        core->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) core->acceptor.bind(endpoint, ec);
    // A page fires a dozen calls at once, a browser opens several connections: a short
    // accept queue overflows before the I/O thread wakes, and the kernel then drops or
    // resets connections. The kernel caps this at net.core.somaxconn.
    if (!ec) core->acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec == asio::error::address_in_use) return fail("BRIDGE_PORT_IN_USE", "127.0.0.1:" + std::to_string(wanted));
    if (ec) {
        return fail("BRIDGE_BIND", "cannot listen on 127.0.0.1:" + std::to_string(wanted) + ": " + ec.message());
    }
    core->port = core->acceptor.local_endpoint(ec).port();
    return std::unique_ptr<HttpServer>(new HttpServer(std::move(core)));
}

void HttpServer::serve(HttpRoutes routes) {
    Core* self = core_.get();
    if (!self->io_threads.empty()) return;
    self->routes = std::move(routes);
    asio::post(self->acceptor.get_executor(), [self] { self->accept_next(); });
    for (std::size_t i = 0; i < std::max<std::size_t>(self->options.io_threads, 1); ++i) {
        self->io_threads.emplace_back([self] {
            for (;;) {
                try {
                    self->io.run();
                    return;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "bridge I/O: %s\n", e.what());
                }
            }
        });
    }
}

std::uint16_t HttpServer::port() const { return core_->port; }

std::size_t HttpServer::held_body_bytes() const { return core_->bodies->held(); }

void HttpServer::stop() {
    Core& core = *core_;
    std::call_once(core.stopped, [&core] {
        asio::post(core.acceptor.get_executor(), [&core] { core.close_all(); });
        {
            std::unique_lock lock(core.drained_mutex);
            core.drained.wait_for(lock, std::chrono::seconds(2), [&core] { return core.open_count == 0; });
        }
        // Work already running finishes (a command in progress); work not begun never runs.
        core.workers.stop();
        core.workers.join();
        core.gate->close();
        core.keep_running.reset();
        core.io.stop();
        for (std::thread& thread : core.io_threads) thread.join();
    });
}

}  // namespace vkr::platform
