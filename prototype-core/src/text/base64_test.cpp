#include "text/base64.h"

#include <gtest/gtest.h>

#include <vector>

namespace vkr::text {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    struct Case {
        std::string_view bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
        {"\xFB\xFF", "+/8="},  // the two symbols beyond letters and digits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded) << c.text;
        EXPECT_EQ(*decoded, c.bytes);
    }
}

TEST(Base64, RoundTripsEveryByteValue) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    for (size_t length : {size_t{254}, size_t{255}, size_t{256}}) {
        const std::span<const std::uint8_t> part(bytes.data(), length);
        auto decoded = base64_decode(base64_encode(part));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, std::string(reinterpret_cast<const char*>(part.data()), part.size()));
    }
}

TEST(Base64, RefusesAnyTextThatIsNotTheCanonicalForm) {
    struct Case {
        std::string_view text;
        std::string_view detail;
    };
    const Case cases[] = {
        {"Zg", "length"},          // unpadded
        {"Zm9vYmE", "length"},     // truncated
        {"Zg=", "length"},
        {"Zg==\n", "length"},
        {"Zh==", "1"},             // the low four bits of h are not zero
        {"Zk==", "1"},             // k sets a low bit above the lowest two
        {"Zm9=", "2"},             // the low two bits of 9 are not zero
        {"Zg ==", "length"},
        {"Zm9 ", "3"},             // white space inside a group
        {"Zm9v\r\nZm9v", "length"},
        {"Z===", "1"},             // three pads
        {"====", "0"},
        {"=Zm9", "0"},
        {"Zm=v", "2"},             // "=" before the end
        {"Zg==Zg==", "2"},
        {"Zm9v-_8=", "4"},         // URL-safe symbols
        {"Zm9v\xC3\xA9==", "4"},
    };
    for (const auto& c : cases) {
        auto decoded = base64_decode(c.text);
        ASSERT_FALSE(decoded) << c.text;
        EXPECT_EQ(decoded.error().code, "BASE64_INVALID");
        EXPECT_EQ(decoded.error().detail, c.detail) << c.text;
    }
}

}  // namespace
}  // namespace vkr::text
