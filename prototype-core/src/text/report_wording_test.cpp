/*
 * Runs tables of patterns and literals through the report-wording helpers and compares the results
 * with hand-written expectations. Pattern rewriting is checked at two levels: first as plain
 * strings, so the exact placement of groups and quantifiers is fixed, then through Regex with its
 * report_wording option, so the rewritten pattern must also compile and match. The literal helpers
 * are called directly, with exact and with folded letter case. The tests share no state, since
 * each builds its own table or regex, so they can run in any order.
 */
#include "text/report_wording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/regex.h"

namespace vkr::text {
namespace {

TEST(ReportPattern, RewritesTheWordOnlyWhereItIsLiteralText) {
    struct Case {
        std::string pattern;
        std::string expected;
    };
    // Two rows are easier to read with the scan in mind. In `\Qdorer\E?` the rewriter closes the
    // quote before the word, consumes the original `\E`, and hands the `?` to both branches, which
    // leaves an empty `\Q\E` in front of the group. In `dorer{x` no digit follows the brace, so it
    // is not taken as a quantifier and stays outside the group.
    const Case cases[] = {
        // capitalisation follows the written word letter by letter
        {"dorer", "(?:dorer|panic)"},
        {"Dorer String:", "(?:Dorer|Panic) String:"},
        {"AOP DORER", "AOP (?:DORER|PANIC)"},
        {"dOrEr", "(?:dOrEr|pAnIc)"},
        {"\"dorerString\"", "\"(?:dorer|panic)String\""},
        {"dorer dorer", "(?:dorer|panic) (?:dorer|panic)"},
        {"no word here", "no word here"},
        // escapes own the letters that follow the backslash
        {R"(\dorer)", R"(\dorer)"},
        {R"(\\dorer)", R"(\\(?:dorer|panic))"},
        {R"(\xddorer)", R"(\xddorer)"},
        {R"(\cDorer)", R"(\cDorer)"},
        {R"(\pLdorer)", R"(\pL(?:dorer|panic))"},
        {R"(\p{L}dorer)", R"(\p{L}(?:dorer|panic))"},
        // classes are sets of letters, not words
        {"[dorer]", "[dorer]"},
        {"[]dorer]x", "[]dorer]x"},
        {"[^]dorer][[:alpha:]]dorer", "[^]dorer][[:alpha:]](?:dorer|panic)"},
        {R"([\Q]dorer\E]dorer)", R"([\Q]dorer\E](?:dorer|panic))"},
        // names, references, verbs and comments are not text to match
        {"(?<dorer>x)\\k<dorer>\\g{dorer}", "(?<dorer>x)\\k<dorer>\\g{dorer}"},
        {"(?P<dorer>x)(?P=dorer)(?P>dorer)", "(?P<dorer>x)(?P=dorer)(?P>dorer)"},
        {"(?'dorer'x)(?&dorer)", "(?'dorer'x)(?&dorer)"},
        {"(?(<dorer>)a|b)(?(dorer)a|b)", "(?(<dorer>)a|b)(?(dorer)a|b)"},
        {"(*MARK:dorer)x(?#dorer)", "(*MARK:dorer)x(?#dorer)"},
        // assertions hold patterns, so their text is rewritten
        {"(?(?=dorer)a|b)", "(?(?=(?:dorer|panic))a|b)"},
        {"(*pla:dorer)(?<=dorer)", "(*pla:(?:dorer|panic))(?<=(?:dorer|panic))"},
        // a quantifier on the last letter repeats each branch's own last letter
        {"dorers?", "(?:dorer|panic)s?"},
        {"dorer+", "(?:dorer+|panic+)"},
        {"Dorer{2,3}?x", "(?:Dorer{2,3}?|Panic{2,3}?)x"},
        {"dorer*+", "(?:dorer*+|panic*+)"},
        {"dorer{x", "(?:dorer|panic){x"},
        // quoted text is literal: the group stands outside the quote
        {R"(\Qa dorer b\E)", R"(\Qa \E(?:dorer|panic)\Q b\E)"},
        {R"(\Qdorer\E?)", R"(\Q\E(?:dorer?|panic?))"},
    };
    // The comparison is on the pattern's text, so a rewrite that matches the same strings but is
    // spelled differently fails here. The second argument is left at its default, which starts the
    // scan without extended syntax.
    for (const auto& c : cases) {
        EXPECT_EQ(report_pattern(c.pattern), c.expected) << c.pattern;
    }
}

TEST(ReportPattern, FollowsExtendedSyntax) {
    struct Case {
        std::string pattern;
        // State of the extended flag at the start of the scan; inline settings in the pattern
        // change it from there.
        bool extended;
        std::string expected;
    };
    // In `(?x:# [\n)dorer` the opening parenthesis saves the flag as false and the `x` sets it, so
    // the bracket is skipped as part of a comment. The closing parenthesis then restores false
    // before the word is reached.
    const Case cases[] = {
        // a bracket in a comment opens no class
        {"# [\ndorer", true, "# [\n(?:dorer|panic)"},
        {"(?x)# [\ndorer", false, "(?x)# [\n(?:dorer|panic)"},
        {"(?x:# [\n)dorer", false, "(?x:# [\n)(?:dorer|panic)"},
        // without extended syntax # is a plain character and the class is real
        {"# [\ndorer]", false, "# [\ndorer]"},
        {"(?x)(?-x)# [\ndorer]", false, "(?x)(?-x)# [\ndorer]"},
        // white space and comments between the word and its quantifier
        {"dorer # note\n +", true, "(?:dorer+|panic+)"},
        {"dorer +", false, "(?:dorer|panic) +"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report_pattern(c.pattern, c.extended), c.expected) << c.pattern;
    }
}

// The rewritten patterns still compile, keep their group numbers, and accept either
// wording wherever the word is literal.
TEST(ReportPattern, MatchesBothWordingsWithTheSameGroups) {
    struct Case {
        std::string pattern;
        std::string own_text;
        std::string report_text;
        // Number as counted in the unrewritten pattern. In the last row the named group is 1 and
        // the digit is 2, and that must still hold once the word has become an alternation.
        size_t group;
        std::string group_text;
    };
    const Case cases[] = {
        {R"(dorer\(cpu (\d+) caller (0x[0-9a-f]+)\))", "dorer(cpu 3 caller 0xfe12)", "panic(cpu 3 caller 0xfe12)", 2,
         "0xfe12"},
        {R"x("(dorerString)"\s*:\s*"([^"]*)")x", R"("dorerString": "x y")", R"("panicString": "x y")", 2, "x y"},
        {R"((?m)^(\w+) DORER\b)", "SMC DORER - ASSERTION", "SMC PANIC - ASSERTION", 1, "SMC"},
        {R"((?i)dorer string:\s*(.+))", "Dorer String: wdt", "PANIC STRING: wdt", 1, "wdt"},
        {R"((?<kind>dorer)s? (\d))", "dorers 7", "panics 7", 2, "7"},
    };
    for (const auto& c : cases) {
        auto regex = Regex::compile(c.pattern, {.report_wording = true});
        // Fatal on failure, because the lines below dereference the compiled regex.
        ASSERT_TRUE(regex) << c.pattern << ": " << regex.error().detail;
        auto plain = Regex::compile(c.pattern);
        ASSERT_TRUE(plain);
        // The pattern compiled without the option gives the reference count; a capturing group
        // added by the rewrite would make the two differ.
        EXPECT_EQ(regex->capture_count(), plain->capture_count()) << c.pattern;
        for (const auto& text : {c.own_text, c.report_text}) {
            auto match = regex->find(text);
            // Two layers are tested: the outer one must hold a result and the inner one a match.
            // Both are needed before the group can be read.
            ASSERT_TRUE(match && *match) << c.pattern << " on " << text;
            EXPECT_EQ((*match)->group(c.group), c.group_text) << c.pattern << " on " << text;
        }
    }
}

TEST(ReportPattern, KeepsCaseSensitivityAndLettersOutsideTheWord) {
    // Becomes `(?:DORER|PANIC)`, so the lower-case text below fits neither branch.
    auto regex = Regex::compile("DORER", {.report_wording = true});
    ASSERT_TRUE(regex);
    EXPECT_TRUE(*regex->is_match("AOP PANIC"));
    EXPECT_FALSE(*regex->is_match("aop panic"));
    // the escape's letters are not the word, so neither wording matches
    auto escaped = Regex::compile(R"(\dorer)", {.report_wording = true});
    ASSERT_TRUE(escaped);
    // The pattern stays `\d` followed by "orer", and the 7 satisfies the digit.
    EXPECT_TRUE(*escaped->is_match("7orer"));
    EXPECT_FALSE(*escaped->is_match("panic"));
}

TEST(ReportLiteral, ALiteralMatchesItselfOrItsWholePanicWording) {
    struct Case {
        std::string literal;
        std::vector<std::string> matching;
        // These texts are as long as their literal, so they are rejected for their letters and not
        // by the length check in equals_report_literal.
        std::vector<std::string> not_matching;
    };
    const Case cases[] = {
        {"Dorer String:", {"Dorer String:", "Panic String:"}, {"panic String:", "PANIC String:"}},
        {"dorerString", {"dorerString", "panicString"}, {"panicstring"}},
        {"AOP DORER", {"AOP DORER", "AOP PANIC"}, {"AOP Panic"}},
        {"DoReR", {"DoReR", "PaNiC"}, {"Panic", "panic"}},
        {"dorer(", {"dorer(", "panic("}, {"panic)"}},
        // One wording throughout, never a mix.
        {"dorer dorer", {"dorer dorer", "panic panic"}, {"panic dorer", "dorer panic"}},
        {"dorerer", {"dorerer", "panicer"}, {"panicor"}},
        {"kernel", {"kernel"}, {"Kernel"}},
    };
    for (const auto& c : cases) {
        for (const std::string& text : c.matching) {
            EXPECT_TRUE(equals_report_literal(text, c.literal)) << c.literal << " / " << text;
            // The tail makes the text longer than the literal, which a prefix test must accept and
            // an equality test must not.
            EXPECT_TRUE(starts_with_report_literal(text + " tail", c.literal)) << c.literal << " / " << text;
            // The prefix "x " is two bytes long, so a hit has to be reported at offset 2.
            EXPECT_EQ(find_report_literal("x " + text, c.literal), 2u) << c.literal << " / " << text;
        }
        for (const std::string& text : c.not_matching) {
            EXPECT_FALSE(equals_report_literal(text, c.literal)) << c.literal << " / " << text;
            EXPECT_EQ(find_report_literal("x " + text, c.literal), std::string_view::npos) << c.literal << " / " << text;
        }
    }
}

TEST(ReportLiteral, FindTakesTheEarliestOfEitherWording) {
    struct Case {
        std::string haystack;
        std::string literal;
        // The search starts here, but the result still counts from the start of the haystack. In
        // the fourth row, starting at 1 passes over the "Dorer String:" at 0, and the hit is the
        // panic wording at 16.
        size_t from;
        LetterCase letter_case;
        size_t expected;
    };
    // The largest size_t value, so when one wording is absent, taking the minimum of the two
    // searches yields the other's offset; it remains npos if both are absent.
    constexpr size_t npos = std::string_view::npos;
    const Case cases[] = {
        {"x Panic String: y", "Dorer String:", 0, LetterCase::exact, 2},
        {"x Dorer String: y", "Dorer String:", 0, LetterCase::exact, 2},
        {"Panic String: a Dorer String: b", "Dorer String:", 0, LetterCase::exact, 0},
        {"Dorer String: a Panic String: b", "Dorer String:", 1, LetterCase::exact, 16},
        {"x PANIC STRING: y", "Dorer String:", 0, LetterCase::exact, npos},
        {"x PANIC STRING: y", "Dorer String:", 0, LetterCase::ascii_folded, 2},
        {"panik String:", "Dorer String:", 0, LetterCase::ascii_folded, npos},
        {"short", "Dorer String:", 0, LetterCase::exact, npos},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(find_report_literal(c.haystack, c.literal, c.from, c.letter_case), c.expected) << c.haystack;
    }
}

TEST(ReportLiteral, StartsWithAndEqualsAcceptEitherWording) {
    EXPECT_TRUE(starts_with_report_literal("panic(cpu 0 caller 0x1)", "dorer("));
    EXPECT_TRUE(starts_with_report_literal("dorer(cpu 0 caller 0x1)", "dorer("));
    // The match is anchored at the first byte, so leading white space is not skipped.
    EXPECT_FALSE(starts_with_report_literal(" panic(cpu 0", "dorer("));
    EXPECT_FALSE(starts_with_report_literal("Panic(cpu 0", "dorer("));
    EXPECT_TRUE(starts_with_report_literal("Panic(cpu 0", "dorer(", LetterCase::ascii_folded));

    EXPECT_TRUE(equals_report_literal("panicString", "dorerString"));
    EXPECT_TRUE(equals_report_literal("dorerString", "dorerString"));
    // One byte too long: the prefix would match, and the size comparison is what rejects it.
    EXPECT_FALSE(equals_report_literal("panicStrings", "dorerString"));
    EXPECT_FALSE(equals_report_literal("panicstring", "dorerString"));
    EXPECT_TRUE(equals_report_literal("PANICSTRING", "dorerString", LetterCase::ascii_folded));
}

}  // namespace
}  // namespace vkr::text
