#include "platform/bridge_guard.h"

#include <gtest/gtest.h>

namespace vkr::platform {
namespace {

TEST(FindCookies, FindsEveryValueOfTheExactNameInOrder) {
    using Values = std::vector<std::string_view>;
    struct Case {
        const char* header;
        Values expected;
    };
    const Case cases[] = {
        {"vkr_session=abc", {"abc"}},
        {"theme=dark; vkr_session=abc; lang=vi", {"abc"}},
        {"  vkr_session = abc ;x=1", {"abc"}},
        {"vkr_session=\"abc\"", {"abc"}},
        {"xvkr_session=abc; vkr_session_old=def", {}},
        {"vkr_session=first; vkr_session=second", {"first", "second"}},
        {"vkr_session", {}},
        {"", {}},
        {"vkr_session=", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(find_cookies(c.header, "vkr_session"), c.expected) << c.header;
}

TEST(PrintableForLog, ControlBytesAndBackslashesAreEscaped) {
    struct Case {
        std::string_view text;
        std::string_view shown;
    };
    const Case cases[] = {
        {"/assets/index.js", "/assets/index.js"},
        {"/a\nasset /index.html served\x1b[2J", "/a\\x0aasset /index.html served\\x1b[2J"},
        {std::string_view("\0\r\x7f", 3), "\\x00\\x0d\\x7f"},
        {"/a\\x0a", "/a\\x5cx0a"},
        {"/ảnh/ô.jpg", "/ảnh/ô.jpg"},
    };
    for (const Case& c : cases) EXPECT_EQ(printable_for_log(c.text), c.shown) << c.text;
}

TEST(Secrets, RandomHexHasTheSecretFormAndDiffers) {
    auto a = random_hex(32);
    auto b = random_hex(32);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(is_secret_form(*a));
    EXPECT_NE(*a, *b);
}

TEST(Secrets, FormAndComparison) {
    const std::string secret(64, 'a');
    EXPECT_TRUE(is_secret_form(secret));
    EXPECT_FALSE(is_secret_form(std::string(63, 'a')));
    EXPECT_FALSE(is_secret_form(std::string(64, 'A')));
    EXPECT_FALSE(is_secret_form(std::string(63, 'a') + "g"));
    EXPECT_TRUE(secrets_equal(secret, std::string(64, 'a')));
    EXPECT_FALSE(secrets_equal(secret, std::string(63, 'a') + "b"));
    EXPECT_FALSE(secrets_equal(secret, std::string(32, 'a')));
    EXPECT_FALSE(secrets_equal("", ""));
}

TEST(JsonContentType, AcceptsJsonWithParametersOnly) {
    EXPECT_TRUE(is_json_content_type("application/json"));
    EXPECT_TRUE(is_json_content_type("application/json; charset=utf-8"));
    EXPECT_TRUE(is_json_content_type("Application/JSON"));
    EXPECT_FALSE(is_json_content_type("text/plain"));
    EXPECT_FALSE(is_json_content_type("application/x-www-form-urlencoded"));
    EXPECT_FALSE(is_json_content_type("application/jsonp"));
    EXPECT_FALSE(is_json_content_type(""));
}

TEST(DesktopMarker, GoesIntoTheHeadBeforeThePagesScripts) {
    std::string page = page_with_desktop_marker(
        "<html><head><script type=\"module\" src=\"/a.js\"></script></head><body></body></html>", false);
    EXPECT_EQ(page,
              "<html><head><script type=\"module\" src=\"/a.js\"></script>"
              "<script>window.__VKR_DESKTOP__=true;</script></head><body></body></html>");
}

TEST(DesktopMarker, OwnerFlagOnlyWhenAsked) {
    EXPECT_EQ(page_with_desktop_marker("<head></head>", false).find("__VKR_OWNER_MODE__"), std::string::npos);
    EXPECT_NE(page_with_desktop_marker("<head></head>", true).find("window.__VKR_OWNER_MODE__=true;"),
              std::string::npos);
    // A page without a head still gets the marker first.
    EXPECT_TRUE(page_with_desktop_marker("<p>x</p>", false).starts_with("<script>"));
}

}  // namespace
}  // namespace vkr::platform
