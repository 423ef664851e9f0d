#include "platform/bridge.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/bridge_guard.h"
#include "platform/broken_pipes.h"
#include "platform/pending_call.h"

namespace vkr::platform {
namespace {

constexpr std::size_t kSecretBytes = 32;

// Set while a bridge thread writes the reply of an answered call; the logger, which the
// server calls once the response is on the wire, clears it.
thread_local bool t_reply_being_written = false;

void log_asset_miss(std::string_view missing, std::string_view next) {
    // The paths come decoded from the request, so anything may stand in them.
    const std::string shown_missing = printable_for_log(missing);
    const std::string shown_next = printable_for_log(next);
    std::fprintf(stderr, "asset %s not found; trying %s\n", shown_missing.c_str(), shown_next.c_str());
}

void refuse(httplib::Response& res, int status, std::string_view why) {
    res.status = status;
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::string(why) + "\n", "text/plain");
}

void set_cloexec_and_reuse(socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // A restart replaces the process image; the new image binds the port afresh.
    ::fcntl(sock, F_SETFD, FD_CLOEXEC);
}

// The HTTP library listens with a queue of 5, which a page firing a dozen calls at once
// overflows before the accepting thread wakes up. The kernel then drops connections or
// answers with SYN cookies; a cookie connection whose first segment meets a full queue is
// forgotten, and its next segment is answered with a reset: the call is lost. Listening
// again on the same socket only changes its queue length (the kernel caps it at
// net.core.somaxconn).
Status widen_listen_queue(socket_t sock, int port) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (sock < 0 || ::getsockname(sock, reinterpret_cast<sockaddr*>(&bound), &size) != 0 ||
        ntohs(bound.sin_port) != port || ::listen(sock, SOMAXCONN) != 0) {
        return fail("BRIDGE_BIND", "cannot widen the listen queue of 127.0.0.1:" + std::to_string(port));
    }
    return ok();
}

}  // namespace

struct Bridge::Impl {
    BridgeOptions options;
    CommandHandler handler;
    const AssetTable* assets = nullptr;
    httplib::Server server;
    std::thread listener;
    socket_t listening_socket = -1;  // seen as the library creates it, to widen its queue
    std::uint16_t port = 0;
    std::string host;          // "127.0.0.1:PORT"
    std::string origin;        // "http://127.0.0.1:PORT"
    std::string launch_code;
    std::string session_secret;
    std::atomic<bool> launch_code_used{false};
    std::shared_ptr<CallBoard> board = std::make_shared<CallBoard>();
    std::once_flag stopped;

    bool has_session(const httplib::Request& req) const {
        std::size_t count = req.get_header_value_count("Cookie");
        for (std::size_t i = 0; i < count; ++i) {
            const std::string header = req.get_header_value("Cookie", i);
            for (std::string_view value : find_cookies(header, kSessionCookieName)) {
                if (secrets_equal(value, session_secret)) return true;
            }
        }
        return false;
    }

    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res);
    void serve_launch(const httplib::Request& req, httplib::Response& res);
    void serve_asset(const httplib::Request& req, httplib::Response& res);
    void invoke(const httplib::Request& req, httplib::Response& res);
    void reply_written();
};

httplib::Server::HandlerResponse Bridge::Impl::screen(const httplib::Request& req,
                                                      httplib::Response& res) {
    using Handled = httplib::Server::HandlerResponse;
    // Only one Host and at most one Origin; both exactly ours. A page of another site
    // that resolves its own name to 127.0.0.1 still sends its own Host.
    if (req.get_header_value_count("Host") != 1 || req.get_header_value("Host") != host) {
        refuse(res, 421, "This address serves only http://" + host + "/");
        return Handled::Handled;
    }
    std::size_t origins = req.get_header_value_count("Origin");
    if (origins > 1 || (origins == 1 && req.get_header_value("Origin") != origin)) {
        refuse(res, 403, "Cross-origin requests are refused");
        return Handled::Handled;
    }

    const bool get_like = req.method == "GET" || req.method == "HEAD";
    if (req.path.starts_with(kInvokePathPrefix)) {
        if (req.method != "POST") {
            res.set_header("Allow", "POST");
            refuse(res, 405, "Commands are called with POST");
            return Handled::Handled;
        }
        if (!has_session(req)) {
            refuse(res, 403, "No session: open the address printed at start");
            return Handled::Handled;
        }
        if (!is_json_content_type(req.get_header_value("Content-Type"))) {
            refuse(res, 415, "The arguments must be sent as application/json");
            return Handled::Handled;
        }
        // A length known up front lets the server refuse an oversized body before keeping
        // any of it; chunked bodies would have to be read to find out.
        if (req.has_header("Transfer-Encoding") || !req.has_header("Content-Length")) {
            refuse(res, 411, "A Content-Length is required");
            return Handled::Handled;
        }
        // The server itself refuses (413) a declared length over the cap, after draining
        // it so the client reads the answer instead of a reset connection.
        return Handled::Unhandled;
    }
    if (!get_like) {
        res.set_header("Allow", "GET, HEAD");
        refuse(res, 405, "Method not allowed");
        return Handled::Handled;
    }
    if (req.path == "/" && req.has_param("code")) {
        serve_launch(req, res);
        return Handled::Handled;
    }
    if (!has_session(req)) {
        refuse(res, 403, "No session: open the address printed at start");
        return Handled::Handled;
    }
    serve_asset(req, res);
    return Handled::Handled;
}

void Bridge::Impl::serve_launch(const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    if (req.method == "GET" && req.get_param_value_count("code") == 1) {
        std::string code = req.get_param_value("code");
        if (secrets_equal(code, launch_code) && !launch_code_used.exchange(true)) {
            res.set_header("Set-Cookie", std::string(kSessionCookieName) + "=" + session_secret +
                                             "; Path=/; HttpOnly; SameSite=Strict");
            res.set_redirect("/", 303);
            return;
        }
    }
    // A page that already has its session (a reload of the first address) goes on to the
    // page; anyone else needs a fresh launch.
    if (has_session(req)) {
        res.set_redirect("/", 303);
        return;
    }
    refuse(res, 403, "This launch address is no longer valid");
}

void Bridge::Impl::serve_asset(const httplib::Request& req, httplib::Response& res) {
    std::string_view target = req.target;
    auto resolved = resolve_asset(*assets, target, log_asset_miss);
    if (!resolved) {
        refuse(res, 404, "Not found");
        return;
    }
    res.status = 200;
    if (resolved->key.ends_with(".html")) {
        // The page is assembled per start (marker, owner flag) and must not be cached
        // across starts with different settings.
        res.set_header("Cache-Control", "no-store");
        res.set_content(page_with_desktop_marker(resolved->bytes, options.owner_mode),
                        std::string(resolved->content_type));
        return;
    }
    res.set_header("Cache-Control", "no-cache");
    // Handed over as a sized stream rather than a body: the server then sends the bytes as
    // they are instead of compressing them again for a client that offers gzip or br,
    // which on loopback only costs time (seconds, for the script bundle at br's level).
    auto bytes = std::make_shared<std::string>(std::move(resolved->bytes));
    res.set_content_provider(bytes->size(), std::string(resolved->content_type),
                             [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(bytes->data() + offset, length);
                             });
}

void Bridge::Impl::invoke(const httplib::Request& req, httplib::Response& res) {
    std::string_view name = std::string_view(req.path).substr(kInvokePathPrefix.size());
    res.set_header("Cache-Control", "no-store");
    if (req.body.size() > options.body_cap) {
        refuse(res, 413, "The arguments are too large");
        return;
    }

    auto slot = std::make_shared<CallSlot>(board);
    try {
        handler(name, req.body, make_reply_channel(slot));
    } catch (...) {
        // A handler must answer through its channel; one that throws instead has lost its
        // call, and the page hears so rather than waiting forever.
        std::fprintf(stderr, "command %.*s threw instead of answering\n",
                     static_cast<int>(name.size()), name.data());
    }

    std::unique_lock lock(board->mutex);
    board->changed.wait(lock, [&] {
        return slot->settled || board->closing || (slot->abandoned && !board->holding_unanswered);
    });
    if (slot->settled) {
        std::string body = slot->ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
        body += slot->json;
        body += '}';
        lock.unlock();
        res.status = 200;
        res.set_content(std::move(body), "application/json");
        t_reply_being_written = true;
        return;
    }
    // Nobody waits for an answer from here on; one that still comes is dropped.
    slot->abandoned = true;
    bool closing = board->closing;
    lock.unlock();
    res.status = closing ? 503 : 500;
    res.set_content(closing ? R"({"ok":false,"error":"BRIDGE_CLOSING"})"
                            : R"({"ok":false,"error":"BRIDGE_NO_REPLY"})",
                    "application/json");
}

void Bridge::Impl::reply_written() {
    if (!t_reply_being_written) return;
    t_reply_being_written = false;
    {
        std::lock_guard lock(board->mutex);
        --board->answered_unwritten;
    }
    board->changed.notify_all();
}

Bridge::Bridge(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Bridge::~Bridge() { stop(); }

Result<std::unique_ptr<Bridge>> Bridge::start(BridgeOptions options, CommandHandler handler) {
    auto impl = std::make_unique<Impl>();
    impl->assets = options.assets != nullptr ? options.assets : &compiled_assets();
    impl->handler = std::move(handler);
    impl->launch_code = VKR_TRY(random_hex(kSecretBytes));
    if (is_secret_form(options.session_secret)) {
        impl->session_secret = options.session_secret;
    } else {
        impl->session_secret = VKR_TRY(random_hex(kSecretBytes));
    }
    options.session_secret.clear();
    impl->options = std::move(options);

    Impl* self = impl.get();
    httplib::Server& server = impl->server;
    std::size_t threads = impl->options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_socket_options([self](socket_t sock) {
        set_cloexec_and_reuse(sock);
        self->listening_socket = sock;
    });
    server.set_payload_max_length(impl->options.body_cap);
    // Headers and body go out in separate writes; without this, the body of every small
    // reply waits for the peer's delayed acknowledgement (tens of milliseconds).
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(100);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(std::chrono::seconds(30));
    server.set_write_timeout(std::chrono::seconds(30));
    server.set_pre_routing_handler(
        [self](const httplib::Request& req, httplib::Response& res) { return self->screen(req, res); });
    server.Post(std::string(kInvokePathPrefix) + "([^/]+)",
                [self](const httplib::Request& req, httplib::Response& res) { self->invoke(req, res); });
    server.set_logger([self](const httplib::Request&, const httplib::Response&) { self->reply_written(); });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        refuse(res, 500, "Internal error");
    });

    int port = 0;
    if (impl->options.port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
    } else {
        port = server.bind_to_port("127.0.0.1", impl->options.port) ? impl->options.port : -1;
    }
    if (port <= 0) {
        return fail("BRIDGE_BIND", "cannot listen on 127.0.0.1:" + std::to_string(impl->options.port) +
                                       ": " + std::strerror(errno));
    }
    VKR_TRY(widen_listen_queue(impl->listening_socket, port));
    impl->port = static_cast<std::uint16_t>(port);
    impl->host = "127.0.0.1:" + std::to_string(port);
    impl->origin = "http://" + impl->host;
    make_broken_pipes_harmless();
    impl->listener = std::thread([self] { self->server.listen_after_bind(); });
    // stop() only reaches a server that has begun listening.
    for (int i = 0; i < 5000 && !server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

std::uint16_t Bridge::port() const { return impl_->port; }
std::string Bridge::origin() const { return impl_->origin; }
std::string Bridge::launch_url() const { return impl_->origin + "/?code=" + impl_->launch_code; }
const std::string& Bridge::session_secret() const { return impl_->session_secret; }

void Bridge::hold_unanswered_calls() {
    std::lock_guard lock(impl_->board->mutex);
    impl_->board->holding_unanswered = true;
}

bool Bridge::wait_for_written_replies(std::chrono::milliseconds limit) {
    std::unique_lock lock(impl_->board->mutex);
    return impl_->board->changed.wait_for(lock, limit, [&] { return impl_->board->answered_unwritten <= 0; });
}

void Bridge::stop() {
    std::call_once(impl_->stopped, [this] {
        {
            std::lock_guard lock(impl_->board->mutex);
            impl_->board->closing = true;
        }
        impl_->board->changed.notify_all();
        impl_->server.stop();
        if (impl_->listener.joinable()) impl_->listener.join();
    });
}

}  // namespace vkr::platform
