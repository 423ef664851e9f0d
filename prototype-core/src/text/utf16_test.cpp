/*
 * Runs utf16_to_utf8 over one table of inputs in both byte orders. Two helpers spell out the bytes
 * of char16_t literals by shifting, so the inputs are the same whatever byte order the machine
 * has. A row holds either the expected UTF-8 or the detail of the expected error.
 */
#include "text/utf16.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vkr::text {
namespace {

// Code units written little-endian.
std::string le(std::u16string_view units) {
    std::string bytes;
    for (char16_t unit : units) {
        // Low byte first: U+20AC becomes AC 20, where be() gives 20 AC.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::string be(std::u16string_view units) {
    std::string bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

TEST(Utf16ToUtf8, ConvertsPairsAndRefusesWhatIsNotText) {
    struct Case {
        std::string bytes;
        ByteOrder order;
        std::optional<std::string> utf8;  // nothing: refused
        std::string detail = {};
    };
    // The expected details are byte offsets, not unit indexes: in "a" D83D the surrogate is unit 1
    // but byte 2. U+D7FF and U+E000 sit just outside the surrogate range, and must pass as
    // ordinary units.
    const Case cases[] = {
        {"", ByteOrder::LittleEndian, ""},
        {le(u"Ab"), ByteOrder::LittleEndian, "Ab"},
        {be(u"Ab"), ByteOrder::BigEndian, "Ab"},
        {le(u"\u00e9\u20ac"), ByteOrder::LittleEndian, "\xC3\xA9\xE2\x82\xAC"},
        {le(u"\U0001F600"), ByteOrder::LittleEndian, "\xF0\x9F\x98\x80"},  // a surrogate pair
        {be(u"\U0010FFFF"), ByteOrder::BigEndian, "\xF4\x8F\xBF\xBF"},
        {le(u"\uFFFF\uD7FF\uE000"), ByteOrder::LittleEndian, "\xEF\xBF\xBF\xED\x9F\xBF\xEE\x80\x80"},
        {le(u"a") + "b", ByteOrder::LittleEndian, std::nullopt, "length"},
        {le(u"a\xD83D"), ByteOrder::LittleEndian, std::nullopt, "2"},        // high at the end
        {le(u"a\xD83D" u"b"), ByteOrder::LittleEndian, std::nullopt, "2"},       // high, then no low
        {le(u"\xDE00z"), ByteOrder::LittleEndian, std::nullopt, "0"},        // low alone
        {le(u"\xD83D\xD83D\xDE00"), ByteOrder::LittleEndian, std::nullopt, "0"},
        // The same bytes in the other order are other units: here a lone low surrogate.
        {le(u"\x00DC"), ByteOrder::BigEndian, std::nullopt, "0"},
    };
    for (const Case& c : cases) {
        auto utf8 = utf16_to_utf8(c.bytes, c.order);
        if (c.utf8) {
            // ASSERT, because the next line dereferences the result; a failure here ends the whole
            // test, later rows included.
            ASSERT_TRUE(utf8) << testing::PrintToString(c.bytes);
            EXPECT_EQ(*utf8, *c.utf8);
        } else {
            ASSERT_FALSE(utf8) << testing::PrintToString(c.bytes);
            EXPECT_EQ(utf8.error().code, "INVALID_UTF16");
            EXPECT_EQ(utf8.error().detail, c.detail);
        }
    }
}

}  // namespace
}  // namespace vkr::text
