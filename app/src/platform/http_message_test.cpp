// Reading request heads: what a browser sends is read whole, and every head that could
// be framed two ways, or is not HTTP/1.x, is refused with its status.
#include "platform/http_message.h"

#include <gtest/gtest.h>

namespace vkr::platform {
namespace {

// One head exercises decoding, repeated names and trimming together; the second covers HTTP/1.0.
TEST(RequestHead, ABrowserHeadIsReadWhole) {
    auto request = parse_request_head(
        "POST /__vkr/invoke/ech%6F?code=a%2Bb+c&code=2&flag HTTP/1.1\r\n"
        "Host: 127.0.0.1:47615\r\n"
        "cookie:  a=1; vkr_session=x \r\n"
        "Cookie: b=2\r\n"
        "Content-Length: 17\r\n"
        "Connection: keep-alive, Close\r\n\r\n");
    // ASSERT stops the test here, since reading the value of a refused result below would be
    // undefined.
    ASSERT_TRUE(request) << request.error().why;
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->target, "/__vkr/invoke/ech%6F?code=a%2Bb+c&code=2&flag");
    // "%6F" is 6 * 16 + 15 = 111, the letter 'o'; the target above keeps the escape as sent.
    EXPECT_EQ(request->path, "/__vkr/invoke/echo");
    EXPECT_EQ(request->param_count("code"), 2u);
    // The first of the two values wins. Its "%2B" becomes a plus while the bare '+' becomes a
    // blank, so the two stay distinct.
    EXPECT_EQ(request->param("code"), "a+b c");
    // A key without '=' still counts as present, with an empty value, so only the count tells it
    // from a missing one.
    EXPECT_EQ(request->param_count("flag"), 1u);
    EXPECT_EQ(request->header_count("COOKIE"), 2u);
    // The blanks around the value are gone, the one after the semicolon stays.
    EXPECT_EQ(request->header("Cookie"), "a=1; vkr_session=x");
    EXPECT_EQ(request->header("cookie", 1), "b=2");
    EXPECT_EQ(request->header("Origin"), "");
    EXPECT_EQ(request->content_length, 17u);
    EXPECT_TRUE(request->has_body());
    // "Close" is found as the second option of the list and in another case.
    EXPECT_FALSE(request->keeps_alive());
    EXPECT_FALSE(request->expects_continue());

    auto plain = parse_request_head("GET / HTTP/1.0\r\nExpect: 100-continue\r\n\r\n");
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->keeps_alive());  // HTTP/1.0 ends with its answer
    EXPECT_TRUE(plain->expects_continue());
    EXPECT_FALSE(plain->has_body());
}

TEST(RequestHead, HeadsThatCannotBeServedAreRefusedWithTheirStatus) {
    struct Case {
        const char* what;
        // A std::string, not a literal, because the oversized head is put together at run time.
        std::string head;
        int status;
    };
    // Each head breaks one rule, though not always where its label suggests: the bare line feed
    // stays inside the request line, whose third blank then refuses it, and the folded line fails
    // because " b" has no colon.
    const Case cases[] = {
        {"bare line feeds inside", "GET / HTTP/1.1\nHost: a\r\n\r\n", 400},
        {"a lone carriage return in a value", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
        {"a folded header", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
        {"a blank before the colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
        {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
        {"a request line of two parts", "GET /\r\n\r\n", 400},
        {"a request line of four parts", "GET / x HTTP/1.1\r\n\r\n", 400},
        {"an absolute target", "GET http://evil.example/ HTTP/1.1\r\n\r\n", 400},
        {"a control byte in the target", "GET /\x01 HTTP/1.1\r\n\r\n", 400},
        {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
        {"not HTTP", "GET / FTP/1.1\r\n\r\n", 400},
        {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400},
        {"a signed length", "POST / HTTP/1.1\r\nContent-Length: +3\r\n\r\n", 400},
        {"an empty length", "POST / HTTP/1.1\r\nContent-Length:\r\n\r\n", 400},
        {"two equal lengths", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\n", 400},
        {"a length beside a coding", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n", 400},
        {"no blank line", "GET / HTTP/1.1\r\nHost: a\r\n", 400},
        {"too large", "GET / HTTP/1.1\r\nX: " + std::string(kMaxRequestHeadBytes, 'a') + "\r\n\r\n", 431},
    };
    for (const Case& c : cases) {
        auto request = parse_request_head(c.head);
        ASSERT_FALSE(request) << c.what;
        EXPECT_EQ(request.error().status, c.status) << c.what;
    }
    std::string many = "GET / HTTP/1.1\r\n";
    // The <= makes 101 fields, one over the limit. At six bytes each they stay far below the size
    // limit, so the 431 can only come from the count.
    for (std::size_t i = 0; i <= kMaxRequestHeaders; ++i) many += "X: 1\r\n";
    auto too_many = parse_request_head(many + "\r\n");
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().status, 431);
}

TEST(RequestHead, LengthsBeyondAnyCapSaturateAndChunksAreNoted) {
    // The number has more digits than the 20 of the largest 64-bit value, so it saturates instead
    // of wrapping to something small that a cap would let through.
    auto huge = parse_request_head("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->content_length, UINT64_MAX);
    auto chunked = parse_request_head("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
    ASSERT_TRUE(chunked);
    EXPECT_TRUE(chunked->has_transfer_encoding);
    // No length is known, yet has_body() holds through the coding alone.
    EXPECT_FALSE(chunked->content_length);
    EXPECT_TRUE(chunked->has_body());
}

TEST(PercentDecoding, OnlyWholeEscapesAreDecoded) {
    // Covers the three outcomes: a whole escape, one with wrong digits, and one cut off by the end
    // of the text.
    EXPECT_EQ(percent_decode("a%2Fb%zz%4", false), "a/b%zz%4");
    EXPECT_EQ(percent_decode("a+b%20c", false), "a+b c");
    EXPECT_EQ(percent_decode("a+b%20c", true), "a b c");
}

TEST(ResponseHead, CarriesLengthAndTheEndOfTheConnection) {
    HttpResponse response;
    response.redirect("/", 303);
    response.set_header("Cache-Control", "no-store");
    response.set_header("cache-control", "no-cache");  // replaces, whatever the case
    // The order is that of the first insertion: the replaced Cache-Control keeps its place and
    // spelling, and the length and Connection lines follow the response's own headers.
    EXPECT_EQ(response_head(response, 0, true),
              "HTTP/1.1 303 See Other\r\nLocation: /\r\nCache-Control: no-cache\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n");
    response.status = 200;
    // Without this the Location and Cache-Control set above would appear in the next expected
    // head.
    response.headers.clear();
    EXPECT_EQ(response_head(response, 12, false), "HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n");
    response.status = 304;
    response.set_header("ETag", "W/\"1\"");
    // The length passed is 0, but a 304 must not state it.
    EXPECT_EQ(response_head(response, 0, false), "HTTP/1.1 304 Not Modified\r\nETag: W/\"1\"\r\n\r\n");
}

}  // namespace
}  // namespace vkr::platform
