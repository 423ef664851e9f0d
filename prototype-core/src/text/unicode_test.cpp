#include "text/unicode.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "text/utf8.h"

namespace vkr::text {
namespace {

// ICU over the whole text at once, through UTF-16: the reference the split ASCII/ICU path
// must agree with.
std::string lower_whole_text_with_icu(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length16 = 0;
    u_strFromUTF8(nullptr, 0, &length16, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    std::u16string source(static_cast<size_t>(length16), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8(source.data(), length16, nullptr, utf8.data(), static_cast<int32_t>(utf8.size()), &status);
    std::u16string lowered(source.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t lowered_length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), source.data(),
                                                length16, "", &status);
    EXPECT_TRUE(U_SUCCESS(status));
    int32_t length8 = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &length8, lowered.data(), lowered_length, &status);
    std::string out(static_cast<size_t>(length8), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length8, nullptr, lowered.data(), lowered_length, &status);
    return out;
}

// About 2 MiB of report-like text: mostly ASCII, with Vietnamese, Greek and Cyrillic words.
std::string large_mixed_text() {
    const std::string_view lines[] = {
        "panic(cpu 0 caller 0xfffffff01234abcd): userspace watchdog timeout: no successful checkins\n",
        "Lỗi cảm biến: MISSING SENSOR(S): mic1 — ĐIỆN THOẠI KHÔNG KHỞI ĐỘNG\n",
        "ΣΦΑΛΜΑ ΑΙΣΘΗΤΗΡΑ ΟΔΟΣ. Ошибка ДАТЧИКА ТЕМПЕРАТУРЫ\n",
        "Kernel Extensions in backtrace: com.apple.driver.AppleSMC(1.0)\n",
    };
    std::string text;
    size_t i = 0;
    while (text.size() < (size_t{2} << 20)) text.append(lines[i++ % std::size(lines)]);
    return text;
}

TEST(ToLowerFull, AppliesTheFullRootMappingWithFinalSigma) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Watchdog Timeout: AppleSMC", "watchdog timeout: applesmc"},
        {"[@AZ`az{]~ \x7F MIXED Case 09", "[@az`az{]~ \x7F mixed case 09"},  // the letter range's neighbours
        {"\xC4\xB0", "i\xCC\x87"},                                      // İ: two scalars
        {"\xE1\xBA\x9E", "\xC3\x9F"},                                   // ẞ becomes ß
        {"TI\xE1\xBA\xBENG VI\xE1\xBB\x86T", "ti\xE1\xBA\xBFng vi\xE1\xBB\x87t"},  // TIẾNG VIỆT
        {"\xC4\x90I\xE1\xBB\x86N", "\xC4\x91i\xE1\xBB\x87n"},           // ĐIỆN
        {"\xD0\x9F\xD0\xA0\xD0\x98", "\xD0\xBF\xD1\x80\xD0\xB8"},       // ПРИ
        {"\xCE\xA3", "\xCF\x83"},                                       // a lone Σ is not final
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},  // ΟΔΟΣ: final ς
        {"\xCE\x9F\xCE\xA3 x", "\xCE\xBF\xCF\x82 x"},
        // The neighbours that decide the sigma may be ASCII, even far from the Σ.
        {"A\xCE\xA3", "a\xCF\x82"},
        {"A\xCE\xA3" "B", "a\xCF\x83" "b"},
        {"A \xCE\xA3", "a \xCF\x83"},
        {"A'\xCE\xA3", "a'\xCF\x82"},                                   // ' is case-ignorable
        {"A\xCE\xA3'B", "a\xCF\x83'b"},
        {"A\xCE\xA3......................................B", "a\xCF\x83......................................b"},
        {"A\xCE\xA3........................................ B", "a\xCF\x82........................................ b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        EXPECT_EQ(to_lower_full(c.input), c.expected);
        EXPECT_EQ(lower_whole_text_with_icu(c.input), c.expected);
    }
}

TEST(ToLowerFull, AgreesWithIcuOnTheWholeTextForLongMixedInput) {
    std::string tricky;
    for (int i = 0; i < 40; ++i) tricky += "ABCDEFGHIJ";
    tricky += "\xCE\xA3";  // a Σ whose deciding neighbour is 400 ASCII letters back
    for (int i = 0; i < 40; ++i) tricky += " \xCE\x9F\xCE\xA3 wORD\xCE\xA3.";
    EXPECT_EQ(to_lower_full(tricky), lower_whole_text_with_icu(tricky));

    const std::string large = large_mixed_text();
    EXPECT_EQ(to_lower_full(large), lower_whole_text_with_icu(large));
}

TEST(ToLowerFull, DecodesInvalidInputLossilyFirst) {
    EXPECT_EQ(to_lower_full("AB\xC3(\xED\xA0\x80Z"), "ab\xEF\xBF\xBD(\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_TRUE(is_valid_utf8(to_lower_full("\xCE\xA3\xFF\xCE")));
}

TEST(WhiteSpace, IsExactlyTheWhiteSpaceProperty) {
    const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,
                              0x1680, 0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    // Look-alikes that are not White_Space: information separators, zero-width space, BOM,
    // the Mongolian vowel separator.
    const char32_t other[] = {0x00, 0x08, 0x1C, 0x1F, U'a', 0x180E, 0x200B, 0x2060, 0xFEFF, 0x110000};
    for (char32_t c : other) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(WhiteSpace, TrimsUnicodeWhiteSpaceAndReturnsViewsIntoTheInput) {
    struct Case {
        std::string_view input;
        std::string_view both;
        std::string_view start;
        std::string_view end;
    };
    const Case cases[] = {
        {"", "", "", ""},
        {" \t\r\n", "", "", ""},
        {"abc", "abc", "abc", "abc"},
        {" a b ", "a b", "a b ", " a b"},
        // NBSP, ideographic space, NEL, line separator
        {"\xC2\xA0x\xE3\x80\x80", "x", "x\xE3\x80\x80", "\xC2\xA0x"},
        {"\xC2\x85x\xE2\x80\xA8", "x", "x\xE2\x80\xA8", "\xC2\x85x"},
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},  // zero-width space stays
        // Broken bytes are not white space: a lone 0x85 or 0xA0 is not NEL or NBSP.
        {"\x85x\xA0", "\x85x\xA0", "\x85x\xA0", "\x85x\xA0"},
        {" x\xC2", "x\xC2", "x\xC2", " x\xC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        EXPECT_EQ(trim_white_space(c.input), c.both);
        EXPECT_EQ(trim_start_white_space(c.input), c.start);
        EXPECT_EQ(trim_end_white_space(c.input), c.end);
    }
    const std::string owned = "  kept  ";
    const std::string_view trimmed = trim_white_space(owned);
    EXPECT_EQ(trimmed.data(), owned.data() + 2);
}

TEST(WhiteSpace, TrimsALargeText) {
    const std::string body = large_mixed_text();
    const std::string text = "\xE3\x80\x80 \n" + body + "\t\xC2\xA0";
    const std::string_view expected = trim_end_white_space(body);  // the body ends in a line feed
    EXPECT_EQ(trim_white_space(text), expected);
    EXPECT_EQ(trim_white_space(std::string(size_t{2} << 20, ' ')), "");
}

TEST(DecimalDigit, IsGeneralCategoryNd) {
    const char32_t digits[] = {U'0', U'9', 0x0660, 0x0966, 0x0E50, 0xFF10, 0x1D7CE};
    for (char32_t c : digits) EXPECT_TRUE(is_decimal_digit(c)) << std::hex << static_cast<unsigned>(c);
    // Superscript two (No), Roman numeral one (Nl), circled one (No), letters.
    const char32_t others[] = {U'/', U':', U'a', 0x00B2, 0x2160, 0x2460, 0x110000};
    for (char32_t c : others) EXPECT_FALSE(is_decimal_digit(c)) << std::hex << static_cast<unsigned>(c);
}

}  // namespace
}  // namespace vkr::text
