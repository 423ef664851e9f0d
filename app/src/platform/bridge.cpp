#include "platform/bridge.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>

#include "platform/bridge_guard.h"
#include "platform/broken_pipes.h"
#include "platform/pending_call.h"

namespace vkr::platform {
namespace {

constexpr std::size_t kSecretBytes = 32;

void log_asset_miss(std::string_view missing, std::string_view next) {
    // The paths come decoded from the request, so anything may stand in them.
    const std::string shown_missing = printable_for_log(missing);
    const std::string shown_next = printable_for_log(next);
    std::fprintf(stderr, "asset %s not found; trying %s\n", shown_missing.c_str(), shown_next.c_str());
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Whether an Accept-Encoding value lets the answer come in `coding`: named (or "*" when it
// is not named) with a weight above zero. "br;q=0" refuses it; a weight is zero only as
// "0" with zeros after the point.
bool accepts_coding(std::string_view accept_encoding, std::string_view coding) {
    std::optional<bool> named;
    std::optional<bool> any;
    while (!accept_encoding.empty()) {
        const std::size_t comma = accept_encoding.find(',');
        std::string_view item = accept_encoding.substr(0, comma);
        accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
        const std::size_t semicolon = item.find(';');
        const std::string_view name = trim_blanks(item.substr(0, semicolon));
        bool weighted = true;
        if (semicolon != std::string_view::npos) {
            const std::string_view parameter = trim_blanks(item.substr(semicolon + 1));
            if (parameter.size() >= 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=') {
                const std::string_view weight = trim_blanks(parameter.substr(2));
                weighted = !(weight.starts_with('0') && weight.find_first_not_of("0.", 1) == std::string_view::npos);
            }
        }
        if (same_ignoring_case(name, coding)) named = weighted;
        if (name == "*") any = weighted;
    }
    return named.value_or(any.value_or(false));
}

// The bundle, its chunks and the stylesheet are named by their content
// ("/assets/index-ABCDEFGH.js", "/assets/chunk-ABCDEFGH.js", "/assets/index-ABCDEFGH.css"):
// a changed file gets a new name, so a browser may keep one for good. Files under fixed
// names are checked again on every load, and the page that names them is never kept.
bool is_content_named(std::string_view key) {
    constexpr std::string_view kFolder = "/assets/";
    if (!key.starts_with(kFolder)) return false;
    std::string_view name = key.substr(kFolder.size());
    if (name.starts_with("chunk-") && name.ends_with(".js")) {
        name = name.substr(6, name.size() - 6 - 3);
    } else if (name.starts_with("index-") && (name.ends_with(".js") || name.ends_with(".css"))) {
        name = name.substr(6, name.size() - 6 - (name.ends_with(".js") ? 3 : 4));
    } else {
        return false;
    }
    return name.size() == 8 && std::ranges::all_of(name, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

// The validator of a file under a fixed name: the same bytes always give the same tag, so
// a reload asks whether its copy is still this one and gets an empty 304 instead of the
// file again. Weak, since one tag stands for the file both Brotli-compressed and as it is.
std::string entity_tag(std::span<const std::uint8_t> stored) {
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a, 64 bits
    for (const std::uint8_t byte : stored) {
        hash = (hash ^ byte) * 1099511628211ULL;
    }
    char text[48];
    std::snprintf(text, sizeof text, "W/\"%016llx-%zx\"", static_cast<unsigned long long>(hash), stored.size());
    return text;
}

// True when an If-None-Match value ("*" or a list of tags, each weak or strong) names `tag`;
// tags are compared weakly, as a conditional GET does.
bool names_entity_tag(std::string_view if_none_match, std::string_view tag) {
    const auto opaque = [](std::string_view t) { return t.starts_with("W/") ? t.substr(2) : t; };
    while (!if_none_match.empty()) {
        const std::size_t comma = if_none_match.find(',');
        const std::string_view item = trim_blanks(if_none_match.substr(0, comma));
        if_none_match = comma == std::string_view::npos ? std::string_view() : if_none_match.substr(comma + 1);
        if (item == "*" || (!item.empty() && opaque(item) == opaque(tag))) return true;
    }
    return false;
}

// A body its command cannot take, refused from its declared length.
HttpResponse too_large_for_command() {
    return plain_text_response(413, "The request body is too large for this command");
}

// A navigation that another site started (our forwarding file in the window's profile is
// one: its origin is a file) does not carry a SameSite=Strict cookie through a redirect,
// so a redirect would land on "/" without the session it has just been given. The page
// that goes on to "/" by itself starts a navigation of our own origin, which carries it.
constexpr std::string_view kContinueToPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"refresh\" content=\"0;url=/\">"
    "<title>Velkora Tessaro</title></head><body><a href=\"/\">Velkora Tessaro</a></body></html>\n";

// A refusal a person reads in the browser. Nothing tells the language of the page before a
// session, so it says it in Vietnamese, the page's first language, and then in English.
HttpResponse refusal_page(std::string_view vietnamese, std::string_view english) {
    std::string page;
    page.append("<!doctype html><html lang=\"vi\"><head><meta charset=\"utf-8\"><title>Velkora Tessaro</title></head><body>")
        .append("<p>").append(vietnamese).append("</p>")
        .append("<p lang=\"en\">").append(english).append("</p></body></html>\n");
    HttpResponse res;
    res.status = 403;
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(page), "text/html; charset=utf-8");
    return res;
}

// A page asked for without the session: a page of an earlier start reloaded (a start makes
// a new session), or the bare address opened by hand.
HttpResponse no_session_page() {
    return refusal_page(
        "Velkora Tessaro đã được mở lại, hoặc trang này chưa được mở từ địa chỉ của chương trình. "
        "Hãy mở địa chỉ mà chương trình in ra khi khởi động.",
        "Velkora Tessaro was started again, or this page was not opened from its address. "
        "Open the address it printed at start.");
}

// The launch address opened again after its one use, or a code that is not this start's.
HttpResponse spent_launch_page() {
    HttpResponse res = refusal_page("Địa chỉ mở Velkora Tessaro này không còn hiệu lực",
                                    "This launch address is no longer valid");
    res.set_header("Referrer-Policy", "no-referrer");
    return res;
}

}  // namespace

struct Bridge::Impl {
    BridgeOptions options;
    CommandHandler handler;
    const AssetTable* assets = nullptr;
    std::unique_ptr<HttpServer> server;
    std::string host;          // "127.0.0.1:PORT"
    std::string origin;        // "http://127.0.0.1:PORT"
    std::string launch_code;
    std::string session_secret;
    std::atomic<bool> launch_code_used{false};
    std::shared_ptr<CallBoard> board = std::make_shared<CallBoard>();
    std::once_flag stopped;

    bool has_session(const HttpRequest& req) const {
        for (std::size_t i = 0, count = req.header_count("Cookie"); i < count; ++i) {
            for (std::string_view value : find_cookies(req.header("Cookie", i), kSessionCookieName)) {
                if (secrets_equal(value, session_secret)) return true;
            }
        }
        return false;
    }

    Screening screen(const HttpRequest& req);
    HttpResponse launch(const HttpRequest& req, bool session, bool& redeemed);
    void serve(HttpRequest req, const Respond& respond);
    HttpResponse asset(const HttpRequest& req);
    void invoke(HttpRequest& req, const Respond& respond);
};

Screening Bridge::Impl::screen(const HttpRequest& req) {
    Screening screening;
    const bool session = has_session(req);
    screening.authenticated = session;
    auto refuse = [&screening](int status, std::string_view why) {
        screening.answer = plain_text_response(status, why);
        return screening;
    };
    // Only one Host and at most one Origin; both exactly ours. A page of another site
    // that resolves its own name to 127.0.0.1 still sends its own Host.
    if (req.header_count("Host") != 1 || req.header("Host") != host) {
        return refuse(421, "This address serves only http://" + host + "/");
    }
    const std::size_t origins = req.header_count("Origin");
    if (origins > 1 || (origins == 1 && req.header("Origin") != origin)) {
        return refuse(403, "Cross-origin requests are refused");
    }

    const bool get_like = req.method == "GET" || req.method == "HEAD";
    if (req.path.starts_with(kInvokePathPrefix)) {
        if (req.method != "POST") {
            screening.answer = plain_text_response(405, "Commands are called with POST");
            screening.answer->set_header("Allow", "POST");
            return screening;
        }
        if (!session) return refuse(403, "No session: open the address printed at start");
        const std::string_view name = std::string_view(req.path).substr(kInvokePathPrefix.size());
        if (name.empty() || name.find('/') != std::string_view::npos) return refuse(404, "Not found");
        if (!is_json_content_type(req.header("Content-Type"))) {
            return refuse(415, "The arguments must be sent as application/json");
        }
        // A length known up front lets the server refuse an oversized body before reading
        // any of it; chunked bodies would have to be read to find out.
        if (req.has_transfer_encoding || !req.content_length) return refuse(411, "A Content-Length is required");
        if (options.largest_body && *req.content_length > options.largest_body(name)) {
            screening.answer = too_large_for_command();
            return screening;
        }
        return screening;  // the server refuses a length over the cap, then reads the body
    }
    if (!get_like) {
        screening.answer = plain_text_response(405, "Method not allowed");
        screening.answer->set_header("Allow", "GET, HEAD");
        return screening;
    }
    if (req.path == "/" && req.param_count("code") > 0) {
        bool redeemed = false;
        screening.answer = launch(req, session, redeemed);
        screening.authenticated = session || redeemed;
        return screening;
    }
    if (!session) {
        screening.answer = no_session_page();
        return screening;
    }
    return screening;  // an asset, decompressed on a worker
}

HttpResponse Bridge::Impl::launch(const HttpRequest& req, bool session, bool& redeemed) {
    HttpResponse res;
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    if (req.method == "GET" && req.param_count("code") == 1) {
        if (secrets_equal(req.param("code"), launch_code) && !launch_code_used.exchange(true)) {
            redeemed = true;
            res.set_header("Set-Cookie", std::string(kSessionCookieName) + "=" + session_secret +
                                             "; Path=/; HttpOnly; SameSite=Strict");
            if (req.header("Sec-Fetch-Site") == "cross-site") {
                res.set_content(std::string(kContinueToPage), "text/html");
            } else {
                res.redirect("/", 303);
            }
            if (options.on_launch_code_redeemed) options.on_launch_code_redeemed();
            return res;
        }
    }
    // A page that already has its session (a reload of the first address) goes on to the
    // page; anyone else needs a fresh launch.
    if (session) {
        res.redirect("/", 303);
        return res;
    }
    return spent_launch_page();
}

void Bridge::Impl::serve(HttpRequest req, const Respond& respond) {
    if (req.path.starts_with(kInvokePathPrefix)) {
        invoke(req, respond);
    } else {
        respond(asset(req));
    }
}

HttpResponse Bridge::Impl::asset(const HttpRequest& req) {
    auto resolved = resolve_asset(*assets, req.target, log_asset_miss);
    if (!resolved) return plain_text_response(404, "Not found");
    HttpResponse res;
    if (resolved->key.ends_with(".html")) {
        // The page is assembled per start (marker, owner flag) and must not be cached
        // across starts with different settings.
        res.set_header("Cache-Control", "no-store");
        res.set_content(page_with_desktop_marker(resolved->bytes, options.owner_mode), resolved->content_type);
        return res;
    }
    const bool content_named = is_content_named(resolved->key);
    res.set_header("Cache-Control", content_named ? "max-age=31536000, immutable" : "no-cache");
    res.set_header("Vary", "Accept-Encoding");
    // Every file is kept as one Brotli stream: a browser that takes Brotli gets it as it
    // is, a quarter of the bytes and nothing to decode here.
    const AssetEntry* entry = assets->find(resolved->key);
    if (entry != nullptr && !content_named) {
        const std::string tag = entity_tag(entry->stored);
        res.set_header("ETag", tag);
        for (std::size_t i = 0, count = req.header_count("If-None-Match"); i < count; ++i) {
            if (names_entity_tag(req.header("If-None-Match", i), tag)) {
                res.status = 304;
                return res;
            }
        }
    }
    if (entry != nullptr && accepts_coding(req.header("Accept-Encoding"), "br")) {
        res.set_header("Content-Encoding", "br");
        res.set_content(std::string(reinterpret_cast<const char*>(entry->stored.data()), entry->stored.size()),
                        resolved->content_type);
        return res;
    }
    res.set_content(std::move(resolved->bytes), resolved->content_type);
    return res;
}

void Bridge::Impl::invoke(HttpRequest& req, const Respond& respond) {
    const std::string_view name = std::string_view(req.path).substr(kInvokePathPrefix.size());
    auto slot = open_call(board, [respond, board = board](CallEnd end) {
        if (end.busy) {
            respond(plain_text_response(503, kServerBusyText));
            return;
        }
        HttpResponse res;
        res.status = end.status;
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::move(end.body), "application/json");
        if (end.counted) {
            // Released once the reply is on the wire (or can no longer get there).
            res.on_written = std::shared_ptr<void>(nullptr, [board](void*) {
                {
                    std::lock_guard lock(board->mutex);
                    --board->answered_unwritten;
                }
                board->changed.notify_all();
            });
        }
        respond(std::move(res));
    });
    if (!slot) {
        HttpResponse res;
        res.status = 503;
        res.set_content(closing_end().body, "application/json");
        respond(std::move(res));
        return;
    }
    try {
        // The body goes to the command with its hold: it counts until the command has read it.
        handler(name, CallBody(std::move(req.body), std::move(req.body_hold)), make_reply_channel(slot));
    } catch (...) {
        // A handler must answer through its channel; one that throws instead has lost its
        // call, and the page hears so rather than waiting forever.
        const std::string shown = printable_for_log(name);
        std::fprintf(stderr, "command %s threw instead of answering\n", shown.c_str());
    }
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

    make_broken_pipes_harmless();
    HttpServerOptions server_options;
    server_options.port = impl->options.port;
    server_options.limits = impl->options.limits;
    server_options.worker_threads = impl->options.threads;
    impl->server = VKR_TRY(HttpServer::listen(std::move(server_options)));
    impl->host = "127.0.0.1:" + std::to_string(impl->server->port());
    impl->origin = "http://" + impl->host;

    Impl* self = impl.get();
    HttpRoutes routes;
    routes.screen = [self](const HttpRequest& req) { return self->screen(req); };
    routes.serve = [self](HttpRequest req, Respond respond) { self->serve(std::move(req), respond); };
    impl->server->serve(std::move(routes));
    return std::unique_ptr<Bridge>(new Bridge(std::move(impl)));
}

std::uint16_t Bridge::port() const { return impl_->server->port(); }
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
        // Calls still waiting hear that the bridge closes before their connections do.
        close_calls(*impl_->board);
        impl_->server->stop();
    });
}

bool owner_mode_requested() {
    const char* owner = std::getenv("VKR_OWNER_MODE");
    return owner != nullptr && std::string_view(owner) == "1";
}

}  // namespace vkr::platform
