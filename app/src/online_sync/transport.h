#pragma once
// The one way the case sync talks to its server: a JSON POST over https, answered with a
// status and a text.
//
// The client (libcurl) speaks https only, TLS 1.2 or later, trusts only the public roots
// compiled into the program (never a CA folder of the machine), waits 10 s for a connection
// and 30 s for a whole request, and never follows a redirect: a 3xx is an answer like any
// other. Proxies come from HTTPS_PROXY (HTTP_PROXY for http), else ALL_PROXY, with NO_PROXY's
// exceptions; libcurl's own lookup of the environment never applies.
//
// An answer is read to at most 262,144 bytes (room for 65,536 characters), so a hostile
// server cannot fill memory; the text is decoded lossily and cut to 65,536 characters.
// A body that breaks off after the status arrived gives that status with the empty text.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::online_sync {

inline constexpr std::string_view kSyncNetwork = "SYNC_NETWORK";
inline constexpr std::size_t kAnswerReadLimitBytes = 262'144;
inline constexpr std::size_t kAnswerKeptChars = 65'536;

struct HttpAnswer {
    std::uint16_t status = 0;
    std::string text;
};

// The proxy of a request and the hosts that go around it, from the four variables.
struct ProxyChoice {
    std::string proxy;     // empty: no proxy
    std::string no_proxy;  // empty: every host goes through the proxy
    friend bool operator==(const ProxyChoice&, const ProxyChoice&) = default;
};
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
ProxyChoice proxy_for_scheme(std::string_view scheme, const EnvironmentLookup& environment);

// One blocking client, used by one thread at a time; it keeps its connection between
// requests. Move-only.
class SyncHttpClient {
public:
    SyncHttpClient(SyncHttpClient&& other) noexcept;
    SyncHttpClient& operator=(SyncHttpClient&& other) noexcept;
    SyncHttpClient(const SyncHttpClient&) = delete;
    SyncHttpClient& operator=(const SyncHttpClient&) = delete;
    ~SyncHttpClient();

    // The libcurl easy handle (CURL*), for the test suite's route to its loopback server.
    void* native_handle() const { return handle_; }

private:
    friend Result<SyncHttpClient> build_sync_http_client();
    explicit SyncHttpClient(void* handle) : handle_(handle) {}
    void* handle_ = nullptr;
};

// "SYNC_NETWORK" when the client cannot be made.
Result<SyncHttpClient> build_sync_http_client();

// POSTs `body` to `url` as application/json, with "Authorization: Bearer TOKEN" when a token
// is given. Any failure before a status arrived is "SYNC_NETWORK" (libcurl's text is dropped).
Result<HttpAnswer> http_post_json(SyncHttpClient& client, std::string_view url,
                                  std::optional<std::string_view> token, std::string_view body);

// The public root certificates compiled into the program (PEM).
std::string_view compiled_root_certificates();

}  // namespace vkr::online_sync
