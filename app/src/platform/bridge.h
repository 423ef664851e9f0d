#pragma once
// The loopback bridge: our stand-in for a desktop web view's asset protocol and command
// channel. It serves the compiled-in page on http://127.0.0.1:PORT and answers each
// command at POST /__vkr/invoke/<command> (body: the arguments object as JSON) with
// HTTP 200 and {"ok":true,"value":V} or {"ok":false,"error":E}.
//
// Every process and browser tab on the machine can reach a loopback port, so:
//  - each start makes a one-time launch code; GET /?code=CODE (once) sets an HttpOnly,
//    SameSite=Strict session cookie and redirects to "/"; every other request needs the
//    cookie;
//  - a Host other than the bridge's own "127.0.0.1:PORT" (DNS rebinding) and an Origin,
//    when present, other than the page's own are refused;
//  - command bodies must be JSON with a Content-Length no larger than the cap, nor than
//    what the command's arguments can make;
//  - no CORS headers are ever sent, so other origins can neither read nor preflight;
//  - slow, idle and cookie-less connections cost a socket and a timer, never a thread,
//    and cannot keep the page's own calls waiting (http_server.h).
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/error.h"
#include "platform/assets.h"
#include "platform/command_bridge.h"
#include "platform/http_server.h"

namespace vkr::platform {

// The largest request a command accepts is an owner's photo import into the atlas: a Base64
// text of up to 100,663,296 bytes (its alphabet needs no JSON escaping) in a small envelope.
// The next largest, an input draft, is 20,971,520 decoded screenshot bytes as Base64 (about
// 28 MB) beside two texts of 2 MiB each, which JSON escaping can make six times longer.
// 128 MiB leaves room above both; a body beyond it is refused before any of it is kept.
inline constexpr std::size_t kInvokeBodyCap = 128u * 1024 * 1024;
inline constexpr std::size_t kLargestAtlasBase64 = 100'663'296;
static_assert(kInvokeBodyCap > kLargestAtlasBase64 + 64 * 1024);
static_assert(kInvokeBodyCap > 20'971'520 / 3 * 4 + 4 + 2 * 6 * 2'097'152);
// Each body byte counts once for itself and once for the arguments it is read into; a body
// at the cap, counted so, fits what bodies may hold.
inline constexpr std::size_t kInvokeBodyByteWeight = 2;
static_assert(kInvokeBodyByteWeight * kInvokeBodyCap <= kHeldBodiesCap);

// Owner mode: set only by VKR_OWNER_MODE=1 in the environment at start; no control of the
// page sets it.
bool owner_mode_requested();

inline constexpr std::string_view kInvokePathPrefix = "/__vkr/invoke/";

struct BridgeOptions {
    std::uint16_t port = 0;                // 0: any free port
    const AssetTable* assets = nullptr;    // null: the compiled-in table
    bool owner_mode = false;               // inject the owner flag into the page
    std::string session_secret;            // carried over a restart; empty: a fresh one
    // How long a request may take to arrive, how large a command's body may be, and how
    // many connections without a session may stay open (see http_server.h). A command
    // reads its body into arguments about as large (its texts), which live beside the body
    // while it is read and on until the command is done with them: each byte of a body
    // counts twice against what bodies may hold together, and the count goes only with the
    // arguments (CallBody::count), so that the cap bounds both whatever the number of calls.
    // Arguments that take more than their body (many small values) count the rest through
    // the same count as they are read; a call whose arguments find no room is refused 503,
    // as a body is (ReplyChannel::refuse_as_busy).
    HttpServerLimits limits{.body_cap = kInvokeBodyCap, .max_unauthenticated = 256, .body_byte_weight = kInvokeBodyByteWeight};
    // The longest body a command's arguments can make (null: every command may take
    // `limits.body_cap`). A longer one is refused 413 from its declared length, before any
    // of it is read: a body far beyond what its command could accept would otherwise be
    // held whole and parsed before the command refused what it holds.
    std::function<std::size_t(std::string_view command)> largest_body;
    // Threads that run commands and decompress assets: no more than the cores (beyond them,
    // a call's answer waits on the scheduler, and the I/O threads with it), but no fewer
    // than a page's inline calls that may wait for the data gate at once.
    std::size_t threads = std::max<std::size_t>(8, std::thread::hardware_concurrency());
    // Called once, when the launch code has been traded for a session.
    std::function<void()> on_launch_code_redeemed;
};

class Bridge {
public:
    // Binds 127.0.0.1 and starts serving. "BRIDGE_PORT_IN_USE" when another socket holds the
    // port, "BRIDGE_BIND" when it cannot be had otherwise, "BRIDGE_RANDOM" when no secret can
    // be made.
    static Result<std::unique_ptr<Bridge>> start(BridgeOptions options, CommandHandler handler);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    std::uint16_t port() const;
    std::string origin() const;       // "http://127.0.0.1:PORT"
    std::string launch_url() const;   // origin + "/?code=" + the launch code
    // Only for handing over to the next program image on a restart.
    const std::string& session_secret() const;

    // From now on a call that loses its last reply channel unanswered stays unanswered
    // (a restart will end it) instead of being answered "BRIDGE_NO_REPLY".
    void hold_unanswered_calls();
    // Waits until every answered call has been written to its connection, or `limit`.
    bool wait_for_written_replies(std::chrono::milliseconds limit);
    // Stops listening; calls still waiting for their command are answered "BRIDGE_CLOSING".
    void stop();

    struct Impl;

private:
    explicit Bridge(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vkr::platform
