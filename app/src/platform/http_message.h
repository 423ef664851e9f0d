#pragma once
// The HTTP/1.1 messages of the loopback bridge: a request head read strictly, and the
// response we write. Only what a browser page and our own clients send is accepted; what
// could frame a request two ways (two lengths, a length beside a transfer coding, folded
// or bare-newline header lines) is refused, so that no request can hide inside another.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/body_budget.h"

namespace vkr::platform {

// A request head (request line, headers, blank line) is at most this long. A browser's
// heads are well under 8 KiB; cookies that other loopback services plant (cookies ignore
// ports) can add some.
inline constexpr std::size_t kMaxRequestHeadBytes = 32 * 1024;
inline constexpr std::size_t kMaxRequestHeaders = 100;

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method;
    std::string target;  // as sent
    std::string path;    // the target up to '?', percent-decoded
    std::vector<std::pair<std::string, std::string>> params;  // the query, decoded, in order
    int minor_version = 1;                                    // HTTP/1.0 or HTTP/1.1
    std::vector<HttpHeader> headers;                          // in order, names as sent
    std::optional<std::uint64_t> content_length;              // saturates at the largest value
    bool has_transfer_encoding = false;
    std::string body;
    // Keeps the body's bytes counted against what all request bodies may hold together
    // (http_server.h): let it go once what was read from the body is gone, and not before.
    std::shared_ptr<BodyCount> body_hold;

    // Header names compare without case.
    std::size_t header_count(std::string_view name) const;
    std::string_view header(std::string_view name, std::size_t index = 0) const;  // "" when absent
    bool has_header(std::string_view name) const { return header_count(name) > 0; }
    std::size_t param_count(std::string_view key) const;
    std::string_view param(std::string_view key) const;  // the first; "" when absent

    bool has_body() const { return has_transfer_encoding || content_length.value_or(0) > 0; }
    bool keeps_alive() const;        // HTTP/1.1 without "Connection: close"
    bool expects_continue() const;   // "Expect: 100-continue"
};

// Why a head cannot be served: the status to answer and a short text for it.
struct HeadRefusal {
    int status;
    std::string why;
};

// Reads one request head: `head` runs from the request line to the blank line that ends
// it, both included. Answers 400 for anything malformed, 431 for too many headers, 505 for
// an HTTP version other than 1.0 and 1.1.
std::expected<HttpRequest, HeadRefusal> parse_request_head(std::string_view head);

// %XX sequences decoded (and, in a query, '+' as a blank); a '%' not followed by two hex
// digits stays as it is.
std::string percent_decode(std::string_view text, bool plus_is_blank);

struct HttpResponse {
    int status = 200;
    std::vector<HttpHeader> headers;  // Content-Length and Connection are the server's
    std::string body;
    // Released once the response has been written or given up; its owner learns so.
    std::shared_ptr<void> on_written;

    void set_header(std::string_view name, std::string_view value);
    void set_content(std::string content, std::string_view content_type);
    void redirect(std::string_view location, int status);
};

// A short plain-text answer that is never cached: `status` with `text` and a line end.
HttpResponse plain_text_response(int status, std::string_view text);

// "OK", "Not Found" ...; "Unknown" for a status we never send.
std::string_view reason_phrase(int status);

// The status line and headers of `response` for a body of `content_length` bytes, ending
// with the blank line.
std::string response_head(const HttpResponse& response, std::size_t content_length, bool close_after);

}  // namespace vkr::platform
