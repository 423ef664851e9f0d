// Turning report files into text, and telling screenshots from texts.
#include "input_runtime/input_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "input_runtime/limits.h"
#include "json/writer.h"
#include "shell/test_support.h"
#include "text/base64.h"

namespace vkr::input {
namespace {

using test_support::text_at;

// Writes each unit low byte first, so U+20AC becomes AC 20. Units are not checked, which lets a
// case hold a lone surrogate; `mark` false leaves out FF FE.
std::string utf16le(std::u16string_view units, bool mark = true) {
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// The same with the high byte first and always with a mark: "p" becomes 00 70.
std::string utf16be(std::u16string_view units) {
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : units) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

// One row of the decoding table. Rows that expect an error leave `text` empty, since it is
// compared only on success.
struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string code_or_encoding;  // an encoding name on success
    std::string text = {};
};

TEST(DecodeInputText, FourEncodingsLineEndsAndLimits) {
    // Exactly kMaxTextBytes long, so it passes both size checks and comes out one byte shorter.
    // Were the size measured after the line ends are folded, this row could not tell the
    // difference, but one more byte is refused before decoding.
    const std::string crlf_at_limit = std::string(kMaxTextBytes - 2, 'a') + "\r\n";
    // 1,500,000 bytes of UTF-16 whose characters take three bytes each in UTF-8.
    const std::string wide = utf16le(std::u16string(749'999, u'\u20AC'));
    // Strings holding NUL are given an explicit length, as a plain literal would end at the NUL.
    // "panic" in UTF-16LE without its mark is valid UTF-8 with a NUL after each letter, so the NUL
    // check refuses it. `wide` enters with 1,500,000 bytes, under the limit, and decodes to
    // 749,999 * 3 = 2,249,997, over it.
    const DecodeCase cases[] = {
        {"empty", "", "UTF-8", ""},
        {"mark only, UTF-8", "\xEF\xBB\xBF", "UTF-8-BOM", ""},
        {"mark only, UTF-16LE", "\xFF\xFE", "UTF-16LE", ""},
        {"mark only, UTF-16BE", "\xFE\xFF", "UTF-16BE", ""},
        {"plain", "a\xC3\xA9", "UTF-8", "a\xC3\xA9"},
        {"CR LF made LF, lone CR kept", "a\r\nb\rc\r\r\n", "UTF-8", "a\nb\rc\r\n"},
        {"UTF-8 with mark", "\xEF\xBB\xBFpanic\r\n", "UTF-8-BOM", "panic\n"},
        {"UTF-16LE", utf16le(u"p\u00e9\r\nx"), "UTF-16LE", "p\xC3\xA9\nx"},
        {"UTF-16BE", utf16be(u"p\U0001F600\r\n"), "UTF-16BE", "p\xF0\x9F\x98\x80\n"},
        {"UTF-16 odd length", utf16le(u"ab") + "c", "INPUT_ENCODING"},
        {"UTF-16 lone high surrogate", utf16le(u"a\xD800"), "INPUT_ENCODING"},
        {"UTF-16 lone low surrogate", utf16be(u"\xDC00"), "INPUT_ENCODING"},
        {"UTF-16 holding NUL", utf16le(std::u16string(u"a\0b", 3)), "INPUT_ENCODING"},
        {"UTF-16LE without its mark", utf16le(u"panic", false), "INPUT_ENCODING"},
        {"Latin-1", "caf\xE9", "INPUT_ENCODING"},
        {"UTF-8 holding NUL", std::string("a\0b", 3), "INPUT_ENCODING"},
        {"overlong UTF-8", "\xC0\xAF", "INPUT_ENCODING"},
        {"at the limit with CR LF", crlf_at_limit, "UTF-8", std::string(kMaxTextBytes - 2, 'a') + "\n"},
        {"one byte over", std::string(kMaxTextBytes + 1, 'a'), "INPUT_LIMIT"},
        {"UTF-16 that grows past the limit", wide, "INPUT_LIMIT"},
    };
    for (const DecodeCase& c : cases) {
        auto decoded = decode_input_text(c.bytes);
        // No encoding name starts with "INPUT_", so the prefix alone tells an error row from a
        // success row.
        if (c.code_or_encoding.starts_with("INPUT_")) {
            // ASSERT ends the whole test here, because error() may not be read from a result that
            // holds a value; the EXPECT lines let later rows run.
            ASSERT_FALSE(decoded) << c.what;
            EXPECT_EQ(decoded.error().code, c.code_or_encoding) << c.what;
        } else {
            ASSERT_TRUE(decoded) << c.what << ": " << decoded.error().code;
            EXPECT_EQ(decoded->encoding, c.code_or_encoding) << c.what;
            EXPECT_EQ(decoded->text, c.text) << c.what;
        }
    }
}

TEST(DetectInputMime, FirstBytesDecideAndTextFilesAreDecodedAndChecked) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string name;
        std::string expected;  // the reply without `artifact.base64`, or an error code
    };
    // Two bytes of a JPEG start count as text and fail there, as FF never occurs in UTF-8. The big
    // images are three bytes of start plus filler: kMaxFileBytes - 3 meets the limit exactly, - 2
    // is one byte over. The U+00A0 row leaves its raw string for the escaped bytes, since raw
    // strings take no escapes. Keys are expected in alphabetical order, though detect_input_mime
    // inserts them in another.
    const Case cases[] = {
        {"PNG named .txt", "\x89PNG\r\n\x1A\n", "notes.txt",
         R"({"artifact":{"mime":"image/png","name":"notes.txt"},"image":true})"},
        {"JPEG start alone", "\xFF\xD8\xFF", "x", R"({"artifact":{"mime":"image/jpeg","name":"x"},"image":true})"},
        {"two bytes of a JPEG start", "\xFF\xD8", "x", "INPUT_ENCODING"},
        {"text named .png", "panic\r\n", "shot.png",
         R"({"artifact":{"mime":"text/plain","name":"shot.png"},"encoding":"UTF-8","image":false,"text":"panic\n"})"},
        {"PNG signature cut short", "\x89PNG\r\n\x1A", "x",
         "INPUT_ENCODING"},  // not an image, and 0x89 is no UTF-8
        {"TAB, CR and LF pass", "a\tb\rc\n", "r.txt",
         R"({"artifact":{"mime":"text/plain","name":"r.txt"},"encoding":"UTF-8","image":false,"text":"a\tb\rc\n"})"},
        {"form feed", "a\fb", "r", "FILE_TYPE"},
        {"escape", "a\x1B[0m", "r", "FILE_TYPE"},
        {"DEL", "a\x7F", "r", "FILE_TYPE"},
        {"U+0085", "a\xC2\x85", "r", "FILE_TYPE"},
        {"U+009F", "a\xC2\x9F", "r", "FILE_TYPE"},
        {"U+00A0 is no control", "a\xC2\xA0", "r",
         R"({"artifact":{"mime":"text/plain","name":"r"},"encoding":"UTF-8","image":false,"text":"a)" "\xC2\xA0" R"("})"},
        {"NUL is an encoding fault first", std::string("a\0\f", 3), "r", "INPUT_ENCODING"},
        {"UTF-16 text", utf16le(u"ok"), "r",
         R"({"artifact":{"mime":"text/plain","name":"r"},"encoding":"UTF-16LE","image":false,"text":"ok"})"},
        {"text over 2 MiB", std::string(kMaxTextBytes + 1, 'a'), "r", "INPUT_LIMIT"},
        {"image at 10 MiB", "\xFF\xD8\xFF" + std::string(kMaxFileBytes - 3, 'j'), "big.jpg",
         R"({"artifact":{"mime":"image/jpeg","name":"big.jpg"},"image":true})"},
        {"file over 10 MiB", "\xFF\xD8\xFF" + std::string(kMaxFileBytes - 2, 'j'), "big.jpg", "INPUT_LIMIT"},
    };
    for (const Case& c : cases) {
        auto classified = detect_input_mime(c.bytes, c.name);
        // Expected JSON starts with a brace and error codes do not, so the first character picks
        // the branch.
        if (!c.expected.starts_with("{")) {
            ASSERT_FALSE(classified) << c.what;
            EXPECT_EQ(classified.error().code, c.expected) << c.what;
            continue;
        }
        ASSERT_TRUE(classified) << c.what << ": " << classified.error().code;
        // The artifact carries the whole file, whatever its type.
        EXPECT_EQ(text_at(*classified, {"artifact", "base64"}), json::compact_json_text(json::Value(text::base64_encode(c.bytes))))
            << c.what;
        // Removed only after it has been compared above, so the rows need not spell out the
        // base64, which for the 10 MiB image would be over 13 million characters.
        classified->as_object()["artifact"].as_object().erase("base64");
        EXPECT_EQ(json::compact_json_text(*classified), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vkr::input
