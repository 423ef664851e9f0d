/*
 * Turns the raw bytes of a request head into an HttpRequest and writes the head of an
 * HttpResponse. parse_request_head cuts the head into lines, checks each part with the small
 * predicates before copying it, and lets split_target fill the decoded path and parameters; the
 * first broken rule ends the parse with a HeadRefusal. The framing checks on lengths and codings
 * come last, because they look headers up in the finished list. The lookup methods scan that list
 * or the parameters on each call, so nothing has to be kept in step with them.
 */
#include "platform/http_message.h"

#include <array>
#include <limits>

#include "text/utf8.h"

namespace vkr::platform {
namespace {

struct Reason {
    int status;
    std::string_view phrase;
};

// The array takes its size from its rows, so a new status needs only a new row here. A status
// without a row still gets a well-formed status line, with "Unknown" as its phrase.
constexpr std::array kReasons{
    Reason{100, "Continue"},
    Reason{200, "OK"},
    Reason{303, "See Other"},
    Reason{304, "Not Modified"},
    Reason{400, "Bad Request"},
    Reason{403, "Forbidden"},
    Reason{404, "Not Found"},
    Reason{405, "Method Not Allowed"},
    Reason{411, "Length Required"},
    Reason{413, "Content Too Large"},
    Reason{415, "Unsupported Media Type"},
    Reason{421, "Misdirected Request"},
    Reason{431, "Request Header Fields Too Large"},
    Reason{500, "Internal Server Error"},
    Reason{503, "Service Unavailable"},
    Reason{505, "HTTP Version Not Supported"},
};

// The characters of a method or a header name.
bool is_token_char(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // Neither the blank nor the colon is in this set, which is what makes "Host : a" fail as a
    // header name.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view text) {
    // Without this an empty name, as in the line ": x", would pass the loop unchecked.
    if (text.empty()) return false;
    for (char c : text) {
        if (!is_token_char(c)) return false;
    }
    return true;
}

// Control bytes other than the tab end a field: a lone CR or LF inside a line would let a
// value start a header of its own for anyone who splits lines more loosely than we do.
bool is_field_value(std::string_view text) {
    for (char c : text) {
        // Where char is signed, a byte from 0x80 up would be negative and count as a control byte;
        // the cast keeps UTF-8 text acceptable.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) return false;
    }
    return true;
}

bool is_target(std::string_view text) {
    if (text.empty() || text.front() != '/') return false;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return false;
    }
    return true;
}

// The result is a view into the same characters, not a copy. Text made only of blanks becomes
// empty; a stray CR is not trimmed, so is_field_value still sees and refuses it.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // Folding the case first leaves one range to test: 'F' becomes 'f' and gives 15.
    c = text::ascii_lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Digits only; a value too large for 64 bits stays the largest one, which every cap
// refuses as it should.
std::optional<std::uint64_t> read_length(std::string_view text) {
    // "Content-Length:" with nothing after it is thus refused as not a number, not read as zero.
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Compares before multiplying, so the sum cannot wrap. With digit 5 the bound is
        // 1844674407370955161: that value still gives exactly the maximum, one more saturates.
        // Once at the maximum it stays there, while later characters are still checked to be
        // digits.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return value;
}

std::unexpected<HeadRefusal> refuse(int status, std::string why) {
    return std::unexpected(HeadRefusal{status, std::move(why)});
}

// Needs request.target to be set already. "/a?x=1&&flag" gives the path "/a" and the parameters
// x="1" and flag="". The text is split before it is decoded, so an escaped "%26" or "%3D" stays
// part of a key or value and never acts as a separator.
void split_target(HttpRequest& request) {
    std::string_view target = request.target;
    const std::size_t question = target.find('?');
    // Without a '?' the position is npos and substr takes the whole target. A '+' in the path
    // stays a plus, as the blank meaning belongs to queries.
    request.path = percent_decode(target.substr(0, question), false);
    if (question == std::string_view::npos) return;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) continue;
        const std::size_t eq = pair.find('=');
        std::string_view key = pair.substr(0, eq);
        std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        request.params.emplace_back(percent_decode(key, true), percent_decode(value, true));
    }
}

}  // namespace

std::size_t HttpRequest::header_count(std::string_view name) const {
    std::size_t count = 0;
    for (const HttpHeader& h : headers) count += text::equals_ascii_ci(h.name, name) ? 1 : 0;
    return count;
}

std::string_view HttpRequest::header(std::string_view name, std::size_t index) const {
    for (const HttpHeader& h : headers) {
        // The index counts down only on a matching name, because && stops before the decrement
        // otherwise. The view returned points into this request's headers and lasts only while
        // they are unchanged.
        if (text::equals_ascii_ci(h.name, name) && index-- == 0) return h.value;
    }
    return {};
}

std::size_t HttpRequest::param_count(std::string_view key) const {
    std::size_t count = 0;
    // Unlike header names, keys are compared exactly, case included, and in their decoded form.
    for (const auto& [k, v] : params) count += k == key ? 1 : 0;
    return count;
}

std::string_view HttpRequest::param(std::string_view key) const {
    for (const auto& [k, v] : params) {
        if (k == key) return v;
    }
    return {};
}

bool HttpRequest::keeps_alive() const {
    // An HTTP/1.0 connection ends after its answer even if the client asked for keep-alive.
    if (minor_version == 0) return false;
    // The header may be repeated and each one may list several options: "keep-alive, Close" is cut
    // at the comma, trimmed, and its second option ends the connection.
    for (std::size_t i = 0, n = header_count("Connection"); i < n; ++i) {
        std::string_view options = header("Connection", i);
        while (!options.empty()) {
            const std::size_t comma = options.find(',');
            if (text::equals_ascii_ci(trim_blanks(options.substr(0, comma)), "close")) return false;
            options = comma == std::string_view::npos ? std::string_view{} : options.substr(comma + 1);
        }
    }
    return true;
}

bool HttpRequest::expects_continue() const {
    // A repeated Expect header counts as none, even when each one says "100-continue".
    return header_count("Expect") == 1 && text::equals_ascii_ci(header("Expect"), "100-continue");
}

std::string percent_decode(std::string_view text, bool plus_is_blank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: for "%4" alone, i + 2 is 2, the size, so the '%'
        // is copied as it is.
        if (c == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                // With the loop's own step this passes the whole escape, so decoded text is never
                // decoded again: "%2541" gives "%41". The continue also keeps a decoded "%2B" a
                // plus, out of reach of the blank rule below.
                i += 2;
                continue;
            }
        }
        out.push_back(plus_is_blank && c == '+' ? ' ' : c);
    }
    return out;
}

std::expected<HttpRequest, HeadRefusal> parse_request_head(std::string_view head) {
    constexpr std::string_view kCrlf = "\r\n";
    // A head of exactly the limit passes. The size is tested before the ending, so an oversized
    // head gets 431 even when it is also incomplete.
    if (head.size() > kMaxRequestHeadBytes) return refuse(431, "The request head is too large");
    if (!head.ends_with("\r\n\r\n")) return refuse(400, "The request head is incomplete");
    head.remove_suffix(2);  // the blank line; every line now ends with CRLF

    HttpRequest request;
    // Cannot fail: the text still ends with CRLF, here and at each turn of the header loop, so end
    // + 2 stays within it.
    std::size_t end = head.find(kCrlf);
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);

    const std::size_t first = line.find(' ');
    // A missing first blank makes the second npos too, so the next test covers both. Exactly two
    // blanks may occur, which also refuses doubled ones.
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        return refuse(400, "Malformed request line");
    }
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    if (!is_token(method) || !is_target(target)) return refuse(400, "Malformed request line");
    if (version == "HTTP/1.1") {
        request.minor_version = 1;
    } else if (version == "HTTP/1.0") {
        request.minor_version = 0;
    } else if (version.starts_with("HTTP/") && version.size() == 8) {
        // Reached by anything shaped like "HTTP/2.0"; a shorter "HTTP/2" falls through to 400.
        return refuse(505, "Only HTTP/1.1 is served");
    } else {
        return refuse(400, "Malformed request line");
    }
    // The request takes its own copies, so the caller may discard the buffer behind head
    // afterwards.
    request.method = method;
    request.target = target;
    split_target(request);

    while (!head.empty()) {
        end = head.find(kCrlf);
        line = head.substr(0, end);
        head.remove_prefix(end + 2);
        // Tested before the line is read: the 101st field gives 431 even if it is malformed.
        if (request.headers.size() == kMaxRequestHeaders) return refuse(431, "Too many header fields");
        const std::size_t colon = line.find(':');
        // A name must touch its colon, and a line that begins with a blank would continue
        // the previous value (obsolete folding): both are refused.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
            return refuse(400, "Malformed header field");
        }
        std::string_view value = trim_blanks(line.substr(colon + 1));
        if (!is_field_value(value)) return refuse(400, "Malformed header field");
        request.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
    }

    const std::size_t lengths = request.header_count("Content-Length");
    // Two equal lengths are refused as well; the values are not compared.
    if (lengths > 1) return refuse(400, "More than one Content-Length");
    if (lengths == 1) {
        request.content_length = read_length(request.header("Content-Length"));
        if (!request.content_length) return refuse(400, "The Content-Length is not a number");
    }
    request.has_transfer_encoding = request.has_header("Transfer-Encoding");
    // Tests that a length is present, not its value, so "Content-Length: 0" beside a coding is
    // refused too.
    if (request.has_transfer_encoding && request.content_length) {
        return refuse(400, "A Content-Length beside a Transfer-Encoding");
    }
    return request;
}

void HttpResponse::set_header(std::string_view name, std::string_view value) {
    for (HttpHeader& h : headers) {
        if (text::equals_ascii_ci(h.name, name)) {
            // Replaces in place, so the header keeps its position and its first spelling of the
            // name.
            h.value = value;
            return;
        }
    }
    headers.push_back({std::string(name), std::string(value)});
}

void HttpResponse::set_content(std::string content, std::string_view content_type) {
    body = std::move(content);
    set_header("Content-Type", content_type);
}

void HttpResponse::redirect(std::string_view location, int redirect_status) {
    status = redirect_status;
    set_header("Location", location);
}

HttpResponse plain_text_response(int status, std::string_view text) {
    HttpResponse response;
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    // The added line end is part of the body, so a length taken from the body counts it.
    response.set_content(std::string(text) + "\n", "text/plain");
    return response;
}

std::string_view reason_phrase(int status) {
    for (const Reason& r : kReasons) {
        if (r.status == status) return r.phrase;
    }
    return "Unknown";
}

// The length is passed in because it need not match what is sent: an answer to HEAD states the
// body's size but leaves the body out.
std::string response_head(const HttpResponse& response, std::size_t content_length, bool close_after) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " ";
    head += reason_phrase(response.status);
    head += "\r\n";
    for (const HttpHeader& h : response.headers) {
        head += h.name;
        head += ": ";
        head += h.value;
        head += "\r\n";
    }
    // A 304 has no body, and a length there would have to be the full file's.
    if (response.status != 304) head += "Content-Length: " + std::to_string(content_length) + "\r\n";
    if (close_after) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

}  // namespace vkr::platform
