/*
 * Pins down the byte-exact and per-character behaviour of the text helpers with small literal
 * inputs. The tests share no state: one walks a table of texts and expected headlines, the others
 * call a helper directly. Non-ASCII inputs keep byte offsets and character counts apart.
 */
#include "dorer_core/match_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vkr::dorer {
namespace {

TEST(DorerHeadline, CutsBeforeTheEarliestTrailingSection) {
    struct Case {
        std::string text;
        std::string headline;
    };
    // A CR stays on the headline before the two backtrace markers, so "a\r\nbacktrace: x" gives
    // "a\r". A marker with no line feed before it cuts nothing.
    const Case cases[] = {
        {"no sections", "no sections"},
        {"a\ndebugger message: x", "a"},
        {"a\r\ndebugger message: x", "a"},
        {"a\r\nbacktrace: x", "a\r"},
        {"a\r\nkernel extensions in backtrace: x", "a\r"},
        {"a\nlast started kext at 1\nbacktrace:", "a"},
        {"a\nb\nloaded kexts:\nbacktrace:", "a\nb"},
        {"a\nDebugger message: x", "a\nDebugger message: x"},  // byte-exact: callers lower-case first
        {"debugger message: at the very start", "debugger message: at the very start"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dorer_headline(c.text), c.headline) << c.text;
}

TEST(EvidenceExcerpt, Takes25CharactersBeforeAnd24AfterClippedAtTheEnds) {
    const std::string before(30, 'b');
    const std::string after(30, 'a');
    const std::string text = before + "HIT" + after;
    EXPECT_EQ(evidence_excerpt(text, 30, 33), std::string(25, 'b') + "HIT" + std::string(24, 'a'));
    EXPECT_EQ(evidence_excerpt("xxHITyy", 2, 5), "xxHITyy");
}

TEST(EvidenceExcerpt, CountsCharactersNotBytes) {
    std::string prefix;
    for (int i = 0; i < 26; ++i) prefix += "\u00E9";  // two bytes each
    const std::string text = prefix + "hit" + "\u1EA1\u1EA1";
    // The 26 two-byte characters put the hit at byte 52; stepping back 25 characters reaches byte
    // 2, hence substr(2) below.
    const size_t start = prefix.size();
    EXPECT_EQ(evidence_excerpt(text, start, start + 3), prefix.substr(2) + "hit\u1EA1\u1EA1");
}

TEST(TrimStartSeparators, SkipsWhiteSpaceCommasAndSemicolons) {
    EXPECT_EQ(trim_start_separators(" ,;\u00A0\u3000TG0B, x"), "TG0B, x");
    EXPECT_EQ(trim_start_separators("TG0B"), "TG0B");
    EXPECT_EQ(trim_start_separators(" ;, "), "");
    EXPECT_EQ(str_trim_start("\u2003 ,x"), ",x");
}

}  // namespace
}  // namespace vkr::dorer
