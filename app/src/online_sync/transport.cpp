/*
 * Makes the libcurl client and sends JSON POSTs through it, one at a time. Options that hold for
 * the client's whole life are set when it is built; http_post_json adds those of a single request,
 * runs it, and takes its pointers out of the handle again. The answer's bytes pass through
 * BodySink, which bounds them, and are then decoded and cut to a number of characters. All
 * failures carry the code kSyncNetwork, with a short detail that tells the step.
 */
#include "online_sync/transport.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "text/take_chars.h"
#include "text/utf8.h"

namespace vkr::online_sync {
namespace {

// Connecting counts towards the whole request's limit: after 9 s of connecting, 21 s are left for
// the rest.
constexpr long kConnectTimeoutMs = 10'000;
constexpr long kRequestTimeoutMs = 30'000;

// Frees the whole chain of headers, not just its first node, on every way out of the request.
struct HeaderListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

// The name is copied because getenv needs a terminated string. An unset variable gives no value
// and an empty one gives empty text; proxy_for_scheme relies on the difference.
std::optional<std::string> process_environment(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    return std::nullopt;
}

// Collects the answer's body up to the read limit; past it, the transfer is stopped (the
// callback takes fewer bytes than offered) and what was read is the answer.
struct BodySink {
    std::string bytes;
    // Tells our own stop at the limit from a broken transfer, since libcurl reports both as an
    // error.
    bool cut = false;

    // Static because libcurl takes a plain function pointer; the sink comes back through the user
    // pointer set as CURLOPT_WRITEDATA. It may be called many times for one answer.
    static size_t write(char* data, size_t size, size_t count, void* user) {
        auto* sink = static_cast<BodySink*>(user);
        const size_t offered = size * count;
        // Cannot wrap below zero, as bytes never grows past the limit. With 262,000 bytes held,
        // the room is 144: a block of 1,000 adds 144 and stops the transfer, while a block of
        // exactly 144 is taken whole and is no cut.
        const size_t room = kAnswerReadLimitBytes - sink->bytes.size();
        if (offered > room) {
            sink->bytes.append(data, room);
            sink->cut = true;
            // Here offered is at least 1, so 0 always differs from it, which is what makes libcurl
            // stop.
            return 0;
        }
        sink->bytes.append(data, offered);
        return offered;
    }
};

// The setopt calls in the braces have all run, in order, before this function starts. A failed one
// therefore does not keep the later ones from being tried; it only makes the result false.
bool set_all(CURL* curl, std::initializer_list<CURLcode> results) {
    for (CURLcode result : results) {
        if (result != CURLE_OK) return false;
    }
    (void)curl;
    return true;
}

}  // namespace

ProxyChoice proxy_for_scheme(std::string_view scheme, const EnvironmentLookup& environment) {
    auto non_empty = [&](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> value = environment(name);
        if (value && value->empty()) return std::nullopt;
        return value;
    };
    ProxyChoice choice;
    std::optional<std::string> proxy = non_empty(scheme == "http" ? "HTTP_PROXY" : "HTTPS_PROXY");
    if (!proxy) proxy = non_empty("ALL_PROXY");
    choice.proxy = proxy.value_or("");
    choice.no_proxy = environment("NO_PROXY").value_or("");
    return choice;
}

// The source is left with a null handle, so just one object cleans up; http_post_json answers "no
// client" for such an emptied one.
SyncHttpClient::SyncHttpClient(SyncHttpClient&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

SyncHttpClient& SyncHttpClient::operator=(SyncHttpClient&& other) noexcept {
    // Without this test, a self-move would clean up the handle and then go on holding it.
    if (this != &other) {
        if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

SyncHttpClient::~SyncHttpClient() {
    if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

Result<SyncHttpClient> build_sync_http_client() {
    static std::once_flag global_init;
    static CURLcode global_result = CURLE_OK;
    // libcurl's global set-up must precede the first handle and runs once per process; threads
    // arriving together wait for it. Its result is kept, so a failure here fails each later build
    // too.
    std::call_once(global_init, [] { global_result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (global_result != CURLE_OK) return fail(std::string(kSyncNetwork), "global init");
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return fail(std::string(kSyncNetwork), "init");
    // From here the client owns the handle, so the early return below releases it.
    SyncHttpClient client(curl);

    // Read once per client: a later change of the variables reaches only clients built after it.
    const ProxyChoice proxy = proxy_for_scheme("https", process_environment);
    const std::string_view roots = compiled_root_certificates();
    // With NOCOPY libcurl keeps pointing at the certificate bytes, so they must stay in place as
    // long as the client does. The cast only fits the struct's non-const field.
    curl_blob root_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
    // NOSIGNAL keeps libcurl's timeouts from using signals, which matters in a program with
    // several threads. VERIFYHOST takes 2 to demand that the certificate names the host. libcurl
    // copies string options, so proxy may go out of scope afterwards.
    const bool configured = set_all(
        curl, {
                  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L),
                  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https"),
                  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
                  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L),
                  curl_easy_setopt(curl, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2)),
                  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L),
                  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L),
                  // The compiled-in roots and nothing else: no CA file or folder of the machine.
                  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr),
                  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr),
                  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &root_blob),
                  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs),
                  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs),
                  // An empty proxy disables libcurl's own reading of the environment; an empty
                  // exception list sends every host through the proxy.
                  curl_easy_setopt(curl, CURLOPT_PROXY, proxy.proxy.c_str()),
                  curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy.no_proxy.c_str()),
                  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &BodySink::write),
              });
    if (!configured) return fail(std::string(kSyncNetwork), "options");
    return client;
}

Result<HttpAnswer> http_post_json(SyncHttpClient& client, std::string_view url,
                                  std::optional<std::string_view> token, std::string_view body) {
    CURL* curl = static_cast<CURL*>(client.native_handle());
    if (curl == nullptr) return fail(std::string(kSyncNetwork), "no client");
    // Appending to a non-empty list returns the same head, or null on failure with the list left
    // as it was. The later results are therefore only tested, and headers stays the owner
    // throughout.
    HeaderList headers(curl_slist_append(nullptr, "content-type: application/json"));
    // No "Expect: 100-continue" pause before a large batch.
    bool listed = headers && curl_slist_append(headers.get(), "Expect:") != nullptr;
    if (listed && token) {
        listed = curl_slist_append(headers.get(), ("Authorization: Bearer " + std::string(*token)).c_str()) != nullptr;
    }
    if (!listed) return fail(std::string(kSyncNetwork), "headers");

    BodySink sink;
    // Terminated copy for libcurl, since a string_view need not end in a zero byte.
    const std::string url_text(url);
    // The body is not copied: libcurl reads it from the caller's memory while the request runs.
    // Its size is given explicitly, so it may hold zero bytes and needs no terminator.
    const bool prepared = set_all(curl, {
                                            curl_easy_setopt(curl, CURLOPT_URL, url_text.c_str()),
                                            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get()),
                                            curl_easy_setopt(curl, CURLOPT_POST, 1L),
                                            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data()),
                                            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                                                             static_cast<curl_off_t>(body.size())),
                                            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink),
                                        });
    if (!prepared) return fail(std::string(kSyncNetwork), "request options");
    const CURLcode performed = curl_easy_perform(curl);
    // Stays 0 when no status line arrived, for example after a refused connection.
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle outlives this call: it must not keep pointers into it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);

    // A cut answer skips this branch and counts as a success. Otherwise the status decides:
    // refused with status 0 is a failure, while a 200 whose body breaks off is a 200 with empty
    // text.
    if (performed != CURLE_OK && !sink.cut) {
        if (status <= 0 || status > 0xFFFF) return fail(std::string(kSyncNetwork), curl_easy_strerror(performed));
        // The status arrived, the body did not: the status stands, with no text.
        sink.bytes.clear();
    }
    if (status <= 0 || status > 0xFFFF) return fail(std::string(kSyncNetwork), "no status");
    // The range check above makes the narrowing exact. Decoding comes before the cut because the
    // cut counts characters. A character split by the read limit never shows: the 262,141 or more
    // bytes before it already hold at least 65,536 characters.
    return HttpAnswer{static_cast<std::uint16_t>(status),
                      text::take_chars(text::decode_utf8_lossy(sink.bytes), kAnswerKeptChars)};
}

}  // namespace vkr::online_sync
