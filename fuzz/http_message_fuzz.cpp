// Any bytes as a request head of the loopback bridge: the reader either refuses them with
// one of its statuses or hands back a request that can be framed one way only (at most one
// length, never a length beside a transfer coding), whose parts all come from the head,
// and whose headers stay within their count. The decoding of targets takes the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http_message.h"

namespace {

using vkr::platform::HttpRequest;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// Whether `part` occurs in `whole` (every text of a request is cut from its head).
bool inside(std::string_view whole, std::string_view part) { return whole.find(part) != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // Decoding never grows a text: "%XX" becomes one byte, '+' one blank.
    check(vkr::platform::percent_decode(bytes, true).size() <= bytes.size());
    check(vkr::platform::percent_decode(bytes, false).size() <= bytes.size());

    const auto parsed = vkr::platform::parse_request_head(bytes);
    if (!parsed) {
        const int status = parsed.error().status;
        check(status == 400 || status == 431 || status == 505);
        check(!parsed.error().why.empty());
        return 0;
    }
    const HttpRequest& request = *parsed;
    check(bytes.size() <= vkr::platform::kMaxRequestHeadBytes);
    check(bytes.ends_with("\r\n\r\n"));
    check(!request.method.empty() && inside(bytes, request.method));
    check(!request.target.empty() && inside(bytes, request.target));
    check(request.path.size() <= request.target.size());
    check(request.minor_version == 0 || request.minor_version == 1);
    check(request.headers.size() <= vkr::platform::kMaxRequestHeaders);
    for (const auto& header : request.headers) {
        check(!header.name.empty() && inside(bytes, header.name));
        check(header.value.find_first_of("\r\n") == std::string::npos);
        check(header.value.empty() || inside(bytes, header.value));
    }
    check(request.header_count("Content-Length") <= 1);
    check(!(request.content_length && request.has_transfer_encoding));
    check(request.has_transfer_encoding == request.has_header("Transfer-Encoding"));
    check(request.body.empty());
    for (const auto& [key, value] : request.params) {
        check(key.size() + value.size() <= request.target.size());
        (void)request.param(key);
    }
    (void)request.keeps_alive();
    (void)request.expects_continue();

    // What we would answer it with is one head that ends where it should.
    vkr::platform::HttpResponse response = vkr::platform::plain_text_response(404, request.path);
    const std::string head = vkr::platform::response_head(response, response.body.size(), !request.keeps_alive());
    check(head.starts_with("HTTP/1.1 404 ") && head.ends_with("\r\n\r\n"));
    return 0;
}
