/*
 * Checks the UTF-8 validator, lossy decoder, scalar iterator, encoder, offset helpers and
 * ASCII-insensitive comparison and search, mostly by running tables of inputs through one loop of
 * assertions. Related functions are checked against each other on the same bytes: the three
 * validators must agree, lossy output must validate, and encoded scalars must decode back. The
 * tables cluster around the edges where a length, range or boundary rule changes. The offset tests
 * share one text that mixes characters of one to four bytes.
 */
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vkr::text {
namespace {

// U+FFFD as three bytes: the payload bits F, 3F and 3D join to 0xF000 + 0xFC0 + 0x3D = 0xFFFD.
constexpr std::string_view kFffd = "\xEF\xBF\xBD";

TEST(Utf8Validation, AcceptsShortestFormsAndRejectsEverythingElseAtTheFirstBadByte) {
    struct Case {
        std::string_view bytes;
        std::optional<size_t> first_invalid;
    };
    // The expected offset is that of the lead byte of the broken sequence, not of the byte that
    // broke it: "ab\xE2\x82" gives 2, not 4. In the last row the offset is 4 + 2 + 4 = 10. Its
    // literal is split after \xA9 because a hex escape takes in every hex digit that follows, so
    // "4567" would otherwise become part of it.
    const Case cases[] = {
        {"", std::nullopt},
        {"plain ascii", std::nullopt},
        {"\xC3\xA9", std::nullopt},                  // U+00E9
        {"\xE2\x82\xAC", std::nullopt},              // U+20AC
        {"\xF0\x9D\x84\x9E", std::nullopt},          // U+1D11E
        {"\xED\x9F\xBF", std::nullopt},              // U+D7FF, just below the surrogates
        {"\xEE\x80\x80", std::nullopt},              // U+E000, just above them
        {"\xF4\x8F\xBF\xBF", std::nullopt},          // U+10FFFF, the last scalar
        {"\xC0\x80", 0},                             // overlong NUL
        {"\xC1\xBF", 0},                             // overlong two-byte
        {"ab\xE0\x80\x80", 2},                       // overlong three-byte
        {"\xF0\x80\x80\x80", 0},                     // overlong four-byte
        {"x\xED\xA0\x80", 1},                        // surrogate U+D800
        {"\xED\xBF\xBF", 0},                         // surrogate U+DFFF
        {"\xF4\x90\x80\x80", 0},                     // U+110000
        {"\xF5\x80\x80\x80", 0},                     // lead byte beyond the range
        {"\xFF", 0},
        {"ab\xE2\x82", 2},                           // truncated at the end
        {"\xC3(", 0},                                // truncated by an ASCII byte
        {"abc\x80", 3},                              // lone continuation byte
        {"0123456789abcdef\x80", 16},                // after a long ASCII run
        {"0123\xC3\xA9" "4567\xC3", 10},             // non-ASCII inside the eight-byte steps
    };
    for (const auto& c : cases) {
        // All rows share the assertions below, so the trace is what tells which input failed.
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(first_invalid_utf8_offset(c.bytes), c.first_invalid);
        EXPECT_EQ(is_valid_utf8(c.bytes), !c.first_invalid.has_value());
        const Status status = validate_utf8(c.bytes);
        // This has to be an ASSERT: the block below reads both status.error() and
        // *c.first_invalid, which is only valid when the two agree that the input is bad.
        ASSERT_EQ(status.has_value(), !c.first_invalid.has_value());
        if (!status) {
            EXPECT_EQ(status.error().code, "INVALID_UTF8");
            EXPECT_EQ(status.error().detail, std::to_string(*c.first_invalid));
        }
    }
}

TEST(Utf8LossyDecoding, ReplacesEachMaximalInvalidSubpartOnce) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // A std::string rather than a view, so that the expected texts can be joined with +.
    const std::string r(kFffd);
    // How many replacements are due depends on how far a sequence was still possible. E2 82 could
    // have become a character, so both bytes cost one; E0 must be followed by A0..BF, so in E0 80
    // 80 it fails alone and each 80 is then a stray. In the last row F1 80 80, E1 80 and C2 cost
    // one each, which gives the three before "b".
    const Case cases[] = {
        {"valid \xC3\xA9 text", "valid \xC3\xA9 text"},
        {"\x80", r},
        {"\xE2\x82", r},                      // one broken sequence, one replacement
        {"\xE2\x82" "A", r + "A"},           // the byte that broke it is kept
        {"\xF0\x9F\x98", r},
        {"\xC0\x80", r + r},                  // C0 never starts a sequence
        {"\xE0\x80\x80", r + r + r},          // overlong: E0 then two stray continuations
        {"\xED\xA0\x80", r + r + r},          // surrogate
        {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
        // The worked example of the Unicode standard's replacement practice.
        {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
         "a" + r + r + r + "b" + r + "c" + r + r + "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        const std::string decoded = decode_utf8_lossy(c.bytes);
        EXPECT_EQ(decoded, c.expected);
        // Lossy output is fed to helpers that do not validate again, so it must itself be valid
        // whatever the input was.
        EXPECT_TRUE(is_valid_utf8(decoded));
    }
}

TEST(Utf8Scalars, IteratesScalarsAndTurnsBrokenSubpartsIntoOneReplacement) {
    struct Seen {
        size_t offset;
        char32_t value;
        size_t length;
        // EXPECT_EQ on the vectors below needs this comparison; it covers offset, value and length
        // together.
        bool operator==(const Seen&) const = default;
    };
    auto walk = [](std::string_view text) {
        std::vector<Seen> seen;
        // The bindings follow the declaration order of Utf8Scalars::Item, so reordering its fields
        // would silently swap the numbers here.
        for (auto [offset, value, length] : Utf8Scalars(text)) seen.push_back({offset, value, length});
        return seen;
    };
    // Each offset is the previous offset plus the previous length: 0, 0 + 1 = 1, 1 + 2 = 3, 3 + 3
    // = 6.
    EXPECT_EQ(walk("a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E"),
              (std::vector<Seen>{{0, U'a', 1}, {1, U'\u00E9', 2}, {3, U'\u20AC', 3}, {6, U'\U0001D11E', 4}}));
    // The broken pair E2 82 spans two bytes, so "b" must still be reported at offset 2.
    EXPECT_EQ(walk("\xE2\x82" "b\x80"),
              (std::vector<Seen>{{0, kReplacementCharacter, 2}, {2, U'b', 1}, {3, kReplacementCharacter, 1}}));
    // With no bytes, begin() and end() both stand at offset 0 and compare equal, so the loop body
    // does not run.
    EXPECT_TRUE(walk("").empty());
}

TEST(Utf8Scalars, NextScalarReadsOnlyWholeValidSequencesInsideTheText) {
    // Layout: "a" at byte 0, the euro sign at 1 to 3, and a cut-off euro sign at 4 and 5, so the
    // size is 6.
    const std::string_view text = "a\xE2\x82\xAC\xE2\x82";
    auto first = next_scalar(text, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, U'a');
    auto euro = next_scalar(text, 1);
    ASSERT_TRUE(euro);
    EXPECT_EQ(euro->value, U'\u20AC');
    EXPECT_EQ(euro->length, 3u);
    EXPECT_FALSE(next_scalar(text, 2));            // a continuation byte
    EXPECT_FALSE(next_scalar(text, 4));            // truncated at the end
    EXPECT_FALSE(next_scalar(text, text.size()));
    EXPECT_FALSE(next_scalar(text, 100));
}

TEST(Utf8Encoding, WritesScalarsAndReplacesNonScalars) {
    struct Case {
        char32_t value;
        std::string_view expected;
        bool written_as_given;
    };
    // The valid rows sit on both sides of each change in encoded length: 0x7F and 0x80, 0x7FF and
    // 0x800, 0xFFFF and 0x10000. The last three are the two ends of the surrogate range and the
    // first value past U+10FFFF.
    const Case cases[] = {
        {U'A', "A", true},
        {0x7F, "\x7F", true},
        {0x80, "\xC2\x80", true},
        {0x7FF, "\xDF\xBF", true},
        {0x800, "\xE0\xA0\x80", true},
        {0xFFFF, "\xEF\xBF\xBF", true},
        {0x10000, "\xF0\x90\x80\x80", true},
        {0x10FFFF, "\xF4\x8F\xBF\xBF", true},
        {0xD800, kFffd, false},
        {0xDFFF, kFffd, false},
        {0x110000, kFffd, false},
    };
    for (const auto& c : cases) {
        // Starting from a non-empty string shows that the encoder appends and keeps what is there;
        // it also puts the new scalar at byte 1 for the decoding below.
        std::string out = "x";
        EXPECT_EQ(encode_utf8(c.value, out), c.written_as_given) << std::hex << static_cast<unsigned>(c.value);
        EXPECT_EQ(out, "x" + std::string(c.expected));
        auto back = next_scalar(out, 1);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->value, c.written_as_given ? c.value : kReplacementCharacter);
    }
}

// "aé€𝄞b": scalars start at bytes 0, 1, 3, 6 and 10; the text has 11 bytes.
constexpr std::string_view kMixed = "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E" "b";

TEST(Utf8Offsets, ConvertBetweenBytesAndScalars) {
    EXPECT_EQ(scalar_count(kMixed), 5u);
    EXPECT_EQ(scalar_count(""), 0u);

    // Index 5 equals the scalar count and gives the size, 11, as an end position; index 6 is the
    // first without an answer.
    const std::optional<size_t> byte_of_scalar[] = {0, 1, 3, 6, 10, 11, std::nullopt};
    for (size_t index = 0; index < std::size(byte_of_scalar); ++index)
        EXPECT_EQ(byte_offset_of_scalar(kMixed, index), byte_of_scalar[index]) << index;

    struct ByteCase {
        size_t offset;
        std::optional<size_t> scalar_index;
    };
    // Offsets 2, 5 and 9 fall inside the two-, three- and four-byte characters; 11 is the end and
    // counts all five scalars, while 12 is past it.
    const ByteCase byte_cases[] = {{0, 0},  {1, 1},  {2, std::nullopt}, {3, 2}, {5, std::nullopt},
                                   {6, 3},  {9, std::nullopt}, {10, 4}, {11, 5}, {12, std::nullopt}};
    for (const auto& c : byte_cases) {
        EXPECT_EQ(scalar_index_of_byte(kMixed, c.offset), c.scalar_index) << c.offset;
        // An offset is a boundary exactly when it has a scalar index, so one table serves both
        // functions.
        EXPECT_EQ(is_char_boundary(kMixed, c.offset), c.scalar_index.has_value()) << c.offset;
    }
}

TEST(Utf8Offsets, StepByScalarsAndStopAtTheEnds) {
    struct Case {
        size_t from;
        size_t count;
        size_t forward;
        size_t back;
    };
    // From 1, two steps forward go 1, 3, 6, while going back stops at 0 after one. From 10, one
    // step forward already reaches the end at 11, and two steps back go 6, 3.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 2, 6, 0},
        {6, 1, 10, 3},
        {10, 2, 11, 3},
        {3, 24, 11, 0},
        {11, 1, 11, 10},
        {50, 1, 11, 10},  // an offset past the end counts from the end
    };
    for (const auto& c : cases) {
        EXPECT_EQ(advance_scalars(kMixed, c.from, c.count), c.forward) << c.from << "+" << c.count;
        EXPECT_EQ(retreat_scalars(kMixed, c.from, c.count), c.back) << c.from << "-" << c.count;
    }
}

TEST(AsciiCaseFolding, FoldsOnlyAsciiLetters) {
    // The four trailing signs are the direct neighbours of the letter ranges: @ and [ enclose A-Z,
    // the backtick and { enclose a-z. An off-by-one in a range check would change one of them.
    EXPECT_EQ(ascii_lower("Hello, WORLD \xC3\x89 [@`{]"), "hello, world \xC3\x89 [@`{]");
    EXPECT_EQ(ascii_upper("Hello, world \xC3\xA9 [@`{]"), "HELLO, WORLD \xC3\xA9 [@`{]");

    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    // The unequal pairs of the last three rows each differ only in bit 0x20, as a letter's two
    // cases do, so a comparison that merely ignored that bit would wrongly accept them.
    const Case cases[] = {
        {"Dorer String", "dorer string", true},
        {"", "", true},
        {"abc", "abcd", false},
        {"\xC3\x89", "\xC3\xA9", false},  // É and é differ: no folding beyond ASCII
        {"@", "`", false},                // 0x40 and 0x60 are not letters
        {"[", "{", false},
    };
    for (const auto& c : cases) EXPECT_EQ(equals_ascii_ci(c.a, c.b), c.equal) << c.a << " / " << c.b;

    EXPECT_TRUE(starts_with_ascii_ci("PanicString: x", "panicstring"));
    EXPECT_FALSE(starts_with_ascii_ci("Panic", "panicstring"));
    EXPECT_TRUE(ends_with_ascii_ci("report.IPS", ".ips"));
    // The text is shorter than the suffix, which must give false without reading before its start.
    EXPECT_FALSE(ends_with_ascii_ci("ips", ".ips"));
}

TEST(AsciiCaseFolding, FindsTheFirstOccurrenceAtOrAfterTheStart) {
    struct Case {
        std::string_view text;
        std::string_view needle;
        size_t from;
        size_t expected;
    };
    constexpr size_t npos = std::string_view::npos;
    // In "aaab" the attempt at 0 fails on its third byte, and the search must resume at 1 rather
    // than behind the bytes already compared. An empty needle is still found at 3, the size of
    // "abc", but not at 4.
    const Case cases[] = {
        {"Loaded KEXTS: x", "kexts:", 0, 7},
        {"abcABC", "abc", 1, 3},
        {"abc", "", 2, 2},
        {"abc", "", 3, 3},
        {"abc", "", 4, npos},
        {"ab", "abc", 0, npos},
        {"xxab", "ab", 5, npos},
        {"aaab", "aab", 0, 1},
        {"xPanic panic", "panic", 0, 1},
        {"panic xPANIC", "panic", 1, 7},
        {"a.b.c", ".c", 0, 3},
        {"\xC3\x89T\xC3\x89", "\xC3\xA9t", 0, npos},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_ascii_ci(c.text, c.needle, c.from), c.expected) << c.text << " / " << c.needle;
}

// A long text is searched by memchr for the needle's letter its start holds least often.
TEST(AsciiCaseFolding, FindsTheFirstOccurrenceInALongText) {
    const std::string text = std::string(70000, 'a') + "ASLR Slide: 1 aslr slide: 2" + std::string(70000, 's');
    EXPECT_EQ(find_ascii_ci(text, "aslr slide:"), 70000u);
    // Starting one byte into the first occurrence skips it; the second lies 14 bytes after the
    // first, at 70000 + 14.
    EXPECT_EQ(find_ascii_ci(text, "aslr slide:", 70001), 70014u);
    // Both occurrences agree with this needle up to the final digit, so candidates must be
    // compared to their last byte.
    EXPECT_EQ(find_ascii_ci(text, "aslr slide: 3"), std::string_view::npos);
    // This is the last offset at which a two-byte needle still fits.
    EXPECT_EQ(find_ascii_ci(text, "ss", text.size() - 2), text.size() - 2);
    // The letter looked for is not the needle's first, nor always a letter.
    const std::string rare_second = "ab" + std::string(70000, 'a') + "A:B";
    EXPECT_EQ(find_ascii_ci(rare_second, "ab"), 0u);
    // The two leading bytes and the 70000 letters put "A:B" at 70002; every "a" before it is a
    // false start for this needle.
    EXPECT_EQ(find_ascii_ci(rare_second, "a:b"), 70002u);
}

}  // namespace
}  // namespace vkr::text
