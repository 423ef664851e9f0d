/*
 * Exercises the PCRE2 wrapper from compilation through matching, iteration, limits, threads and
 * fixed patterns. Most tests walk a table of cases, build a Regex with `compiled`, run it on a
 * text and compare spans or error codes. A search answers on two levels: the outer Result says
 * whether it ran, the inner optional whether it matched, so the checks unwrap both in that order.
 * Many tests repeat their cases with the JIT on and off, because the two engines must agree.
 * Subjects and matches view their text, so the strings here are kept alive for as long as anything
 * reads them.
 */
#include "text/regex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/stop_test_for_tests.h"

namespace vkr::text {
namespace {

using ::testing::HasSubstr;

// Whole-match spans of every match, or the error code.
struct Spans {
    std::vector<ByteSpan> spans;
    // Stays empty when the iteration succeeded, so an empty `spans` with an empty `error` means no
    // match, not a failure.
    std::string error;
};

// Collects through the string_view overload, so the text is checked as UTF-8 first. On an error no
// spans are returned, even if some matches came before it. Groups are dropped: a comparison of two
// results covers whole matches and error codes.
Spans all_spans(const Regex& regex, std::string_view text) {
    auto matches = regex.find_all(text);
    if (!matches) return {{}, matches.error().code};
    Spans out;
    for (const auto& m : *matches) out.spans.push_back({m.begin(), m.end()});
    return out;
}

// Unwraps the compile Result for tests where the pattern is expected to be valid, with the pattern
// itself handed over as the label. Tests of compile errors call Regex::compile directly instead.
Regex compiled(std::string_view pattern, RegexOptions options = {}) {
    return test_support::value_or_stop(Regex::compile(pattern, options), pattern);
}

TEST(RegexCompile, ReportsThePcreMessageAndOffset) {
    struct Case {
        std::string pattern;
        std::string detail;
    };
    // Offsets count bytes of the pattern: "(abc" is found unclosed at its end, offset 4, and in
    // "a{3,1}" offset 5 is the closing brace, just after the second number was read.
    const Case cases[] = {
        {"(abc", "missing closing parenthesis at offset 4"},
        {"a{3,1}", "numbers out of order in {} quantifier at offset 5"},
        {"(?<n>a)(?<n>b)", "two named subpatterns have the same name"},
        {"x\\C", "\\C is disabled"},  // could split a character
        {"\xff", "UTF-8 error"},
        {"(?<=a+)b", "lookbehind assertion is not fixed length"},
    };
    for (const auto& c : cases) {
        auto regex = Regex::compile(c.pattern);
        // A fatal assertion, because error() below is meaningful only when compilation failed.
        ASSERT_FALSE(regex) << c.pattern;
        EXPECT_EQ(regex.error().code, "REGEX_COMPILE");
        EXPECT_THAT(regex.error().detail, HasSubstr(c.detail)) << c.pattern;
    }
}

// The first check needs a platform on which PCRE2 has JIT support; elsewhere the wrapper falls
// back to the interpreter and uses_jit() is false.
TEST(RegexCompile, JitIsUsedUnlessTurnedOff) {
    EXPECT_TRUE(compiled("a+b").uses_jit());
    EXPECT_FALSE(compiled("a+b", {.jit = false}).uses_jit());
}

TEST(RegexMatch, OptionsAndDefaultsDecideWhatMatches) {
    struct Case {
        std::string pattern;
        RegexOptions options;
        std::string text;
        // std::nullopt means the search must succeed and find nothing.
        std::optional<std::string> expected;
    };
    // Some cases pass over an earlier candidate. "(?-i:a)b" skips "AB" because its a stays
    // case-sensitive while the b does not, so it finds "ab" at offset 3. In "écpu cpu" the é
    // counts as a word character, so there is no boundary before the first cpu and the second one
    // matches.
    const Case cases[] = {
        {"panic", {}, "PANIC", std::nullopt},
        {"panic", {.case_insensitive = true}, "AOP PANIC", "PANIC"},
        // inline groups switch case-insensitivity for part of a pattern
        {"(?i)abc", {}, "xABC", "ABC"},
        {"a(?i:b)c", {}, "aBc", "aBc"},
        {"a(?i:b)c", {}, "ABc", std::nullopt},
        {"(?-i:a)b", {.case_insensitive = true}, "AB ab", "ab"},
        {"^b", {}, "a\nb", std::nullopt},
        {"^b", {.multiline = true}, "a\nb", "b"},
        {"a.b", {}, "a\nb", std::nullopt},
        {"a.b", {.dotall = true}, "a\nb", "a\nb"},
        {"a b # note\n c", {.extended = true}, "abc", "abc"},
        {"b", {.anchored = true}, "ab", std::nullopt},
        {"a", {.anchored = true}, "ab", "a"},
        // $ means the very end, not before a final line end
        {"a$", {}, "a\n", std::nullopt},
        {"a$", {.multiline = true}, "a\n", "a"},
        // only LF ends a line: CR is an ordinary character
        {"a$", {.multiline = true}, "a\r\n", std::nullopt},
        {"a.b", {}, "a\rb", "a\rb"},
        // Unicode classes, word boundaries and case folding
        {"\\w+", {}, "Đèn ok", "Đèn"},
        {"\\d+", {}, "x٣٤", "٣٤"},
        {"\\bcpu\\b", {}, "écpu cpu", "cpu"},
        {"đèn", {.case_insensitive = true}, "ĐÈN", "ĐÈN"},
    };
    for (const auto& c : cases) {
        for (bool jit : {true, false}) {
            // The table is const, so the engine choice goes into a copy and the case's other
            // options stay as written.
            RegexOptions options = c.options;
            options.jit = jit;
            const Regex regex = compiled(c.pattern, options);
            auto match = regex.find(c.text);
            // This says only that the search ran without an error; whether it matched is the next
            // check.
            ASSERT_TRUE(match) << c.pattern;
            // Must be fatal: it guarantees that a match exists whenever `expected` has a value,
            // which the double dereference below relies on.
            ASSERT_EQ(match->has_value(), c.expected.has_value()) << c.pattern << " on " << c.text << " jit " << jit;
            if (c.expected) {
                EXPECT_EQ((*match)->text(), *c.expected) << c.pattern;
            }
        }
    }
}

TEST(RegexMatch, CaptureGroupsTellUnsetFromEmpty) {
    const Regex either = compiled("(a)|(b)");
    // The star unwraps the Result, leaving the optional match. The text is a literal, so the
    // match's view of it stays valid for the whole test.
    auto m = *either.find("xb");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group_count(), 2u);
    EXPECT_FALSE(m->has_group(1));
    EXPECT_EQ(m->group_span(1), std::nullopt);
    EXPECT_EQ(m->group(1), "");
    EXPECT_EQ(m->group_span(2), (ByteSpan{1, 2}));
    EXPECT_EQ(m->group(2), "b");

    // At offset 0 the group matches empty but b fails against x; at offset 1 it matches empty
    // again and b follows. The group is therefore set with the span {1, 1}, unlike the unset group
    // above.
    const Regex empty_group = compiled("(a*)b");
    m = *empty_group.find("xb");
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->has_group(1));
    EXPECT_EQ(m->group_span(1), (ByteSpan{1, 1}));

    // groups after the last one that took part are unset too
    const Regex trailing = compiled("(a)(x)?(y)?");
    m = *trailing.find("a");
    ASSERT_TRUE(m);
    // The count comes from the pattern, not from how far the match got: the spans must keep
    // entries for groups 2 and 3 although neither took part.
    EXPECT_EQ(m->group_count(), 3u);
    EXPECT_TRUE(m->has_group(1));
    EXPECT_FALSE(m->has_group(2));
    EXPECT_FALSE(m->has_group(3));
    EXPECT_FALSE(m->has_group(4));  // no such group
    EXPECT_EQ(m->group(4), "");

    // Names map to ordinary group numbers, counted by opening parenthesis: cpu is 1 and caller is
    // 2.
    const Regex named = compiled(R"(cpu (?<cpu>\d+) caller (?<caller>0x[0-9a-f]+))");
    EXPECT_EQ(named.group_number("caller"), 2u);
    EXPECT_EQ(named.group_number("nope"), std::nullopt);
    m = *named.find("panic(cpu 1 caller 0xfe)");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->group(*named.group_number("cpu")), "1");
}

TEST(RegexMatch, StartOffsetKeepsTheTextBeforeItInView) {
    for (bool jit : {true, false}) {
        const Regex after_a = compiled("(?<=a)b", {.jit = jit});
        auto m = *after_a.find("ab", 1);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->begin(), 1u);
        // the x before the start still counts for the word boundary
        EXPECT_FALSE(*compiled("\\bcpu", {.jit = jit}).find("xcpu", 1));
        // A start equal to the text's size is allowed, and an empty match can still be found
        // there.
        EXPECT_TRUE(*compiled("$", {.jit = jit}).find("ab", 2));
    }
}

TEST(RegexMatch, OffsetsOutsideTheTextOrInsideACharacterAreRefused) {
    const Regex regex = compiled("x");
    const auto subject = *Subject::from("aé");  // é is bytes 1-2
    struct Case {
        size_t offset;
        bool refused;
    };
    // The three bytes give valid starts at 0, 1 and 3, the last being the end of the text. Offset
    // 2 is the second byte of é and 4 is past the end.
    for (const auto& c : {Case{0, false}, Case{1, false}, Case{2, true}, Case{3, false}, Case{4, true}}) {
        auto found = regex.find(subject, c.offset);
        auto anchored = regex.match_at(subject, c.offset);
        // The text has no x, so an accepted offset gives a successful Result with no match in it.
        // Only a refused offset makes the Result itself false.
        EXPECT_EQ(!found, c.refused) << c.offset;
        EXPECT_EQ(!anchored, c.refused) << c.offset;
        if (c.refused) {
            EXPECT_EQ(found.error().code, "REGEX_OFFSET");
        }
    }
}

TEST(RegexMatch, MatchAtDoesNotSearchForward) {
    for (bool jit : {true, false}) {
        const Regex digits = compiled("\\d+", {.jit = jit});
        const auto subject = *Subject::from("ab12 34");
        auto m = *digits.match_at(subject, 2);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->text(), "12");
        // Offsets 1 and 4 stand on "b" and the space, each directly before a digit, so a search
        // that slid forward by even one byte would match here.
        EXPECT_FALSE(*digits.match_at(subject, 1));
        EXPECT_FALSE(*digits.match_at(subject, 4));
        EXPECT_EQ((*digits.match_at(subject, 5))->text(), "34");
    }
}

TEST(RegexIteration, FindsEveryNonOverlappingMatchAndMovesPastEmptyOnes) {
    struct Case {
        std::string pattern;
        std::string text;
        std::vector<ByteSpan> expected;
    };
    // For "a*" on "baaac": empty at 0, and no non-empty match there, so the search moves to 1 and
    // takes {1, 4}. An empty match right after a non-empty one is allowed, giving {4, 4}, and the
    // end gives {5, 5}. For "(?=€)|€" the lookahead matches empty at 2, then the retry at the same
    // offset must be non-empty and takes the second alternative, {2, 5}.
    const Case cases[] = {
        {"\\d+", "a1b22c333", {{1, 2}, {3, 5}, {6, 9}}},
        {"aa", "aaaaa", {{0, 2}, {2, 4}}},
        {"a*", "baaac", {{0, 0}, {1, 4}, {4, 4}, {5, 5}}},
        {"a|", "ab", {{0, 1}, {1, 1}, {2, 2}}},
        {"x*", "", {{0, 0}}},
        {"\\b", "ab cd", {{0, 0}, {2, 2}, {3, 3}, {5, 5}}},
        // an empty match moves on by a whole character: é is 2 bytes, € is 3
        {"", "é€", {{0, 0}, {2, 2}, {5, 5}}},
        {"(?=€)|€", "é€", {{2, 2}, {2, 5}}},
        {"\\w*", "dé ü", {{0, 3}, {3, 3}, {4, 6}, {6, 6}}},
        {"z", "abc", {}},
    };
    for (const auto& c : cases) {
        for (bool jit : {true, false}) {
            const Regex regex = compiled(c.pattern, {.jit = jit});
            const Spans got = all_spans(regex, c.text);
            EXPECT_EQ(got.error, "") << c.pattern;
            EXPECT_EQ(got.spans, c.expected) << c.pattern << " on " << c.text << " jit " << jit;
        }
    }
}

TEST(RegexIteration, IteratorStopsForGoodAtTheEnd) {
    const Regex regex = compiled("\\d");
    const auto subject = *Subject::from("1 2");
    MatchIterator it = regex.matches(subject);
    EXPECT_EQ((*it.next())->begin(), 0u);
    EXPECT_EQ((*it.next())->begin(), 2u);
    EXPECT_FALSE(*it.next());
    // Asking again after the end must give no match again, rather than an error or a restart from
    // the first digit.
    EXPECT_FALSE(*it.next());
}

TEST(RegexIteration, CountingStopsAtEnoughAndAtALimit) {
    const Regex digit = compiled("\\d");
    const auto digits = *Subject::from("1 2 3");
    // With `enough` at 0 the answer is 0 even though the text has matches.
    EXPECT_EQ(digit.count_matches_up_to(digits, 0), 0u);
    EXPECT_EQ(digit.count_matches_up_to(digits, 2), 2u);
    EXPECT_EQ(digit.count_matches_up_to(digits, 10), 3u);
    // A runaway pattern counts nothing rather than failing the caller.
    const Regex runaway = compiled("(a+)+$", {.limits = {.match_limit = 1000}});
    // Sixteen a's can be split into runs in 2^15 = 32768 ways, and the c makes each of them fail
    // at $, far beyond 1000 steps. The temporary string lives until the end of the full
    // expression, so the Subject's view holds during the count.
    EXPECT_EQ(runaway.count_matches_up_to(*Subject::from(std::string(16, 'a') + "c"), 5), 0u);
}

TEST(RegexIteration, ReplaceAllTakesTheReplacementLiterally) {
    struct Case {
        std::string pattern;
        std::string text;
        std::string replacement;
        std::string expected;
    };
    // The first case follows the empty matches of iteration: "-" at 0, the b copied, "-" for
    // "aaa", "-" for the empty match at 4, the c copied, and "-" at the end. "$1" comes out as
    // written because group references are not expanded.
    const Case cases[] = {
        {"a*", "baaac", "-", "-b--c-"},
        {"\\d+", "cpu 12 caller 7", "#", "cpu # caller #"},
        {"(x)", "axb", "$1", "a$1b"},
        {"z", "abc", "-", "abc"},
    };
    for (const auto& c : cases) {
        const Regex regex = compiled(c.pattern);
        auto replaced = regex.replace_all(*Subject::from(c.text), c.replacement);
        ASSERT_TRUE(replaced);
        EXPECT_EQ(*replaced, c.expected) << c.pattern;
    }
}

TEST(RegexSubject, InvalidUtf8IsRefusedBeforeAnyMatch) {
    struct Case {
        std::string text;
        std::string offset;
    };
    // The detail is the decimal offset of the byte where the bad sequence starts, not of the byte
    // that proves it bad: the surrogate after "a" is reported at 1.
    const Case cases[] = {
        {"ok \xff", "3"},
        {"\xc3", "0"},                // cut short
        {"a\xed\xa0\x80", "1"},       // surrogate
        {"\xc0\xaf", "0"},            // overlong
        {"ab\xf4\x90\x80\x80", "2"},  // above U+10FFFF
    };
    // This pattern would match at offset 0 in two of the texts, before their bad byte, so an error
    // there shows that the whole text is checked before matching starts.
    const Regex regex = compiled("a");
    for (const auto& c : cases) {
        auto subject = Subject::from(c.text);
        ASSERT_FALSE(subject);
        EXPECT_EQ(subject.error().code, "INVALID_UTF8");
        EXPECT_EQ(subject.error().detail, c.offset);
        EXPECT_EQ(regex.find(c.text).error().code, "INVALID_UTF8");
        EXPECT_EQ(regex.match_at(c.text, 0).error().code, "INVALID_UTF8");
        EXPECT_EQ(regex.find_all(c.text).error().code, "INVALID_UTF8");
        EXPECT_EQ(regex.is_match(c.text).error().code, "INVALID_UTF8");
    }
}

// Patterns whose backtracking explodes, or that need more stack or memory than allowed,
// end with REGEX_LIMIT: never a hang, a crash or a quiet "no match".
TEST(RegexLimits, RunawayMatchesEndWithALimitError) {
    struct Case {
        std::string name;
        std::string pattern;
        std::string text;
        RegexOptions options;
    };
    // Forty a's split into runs in 2^39 ways, so the default limit of ten million steps is reached
    // long before the search could finish.
    const std::string forty_a(40, 'a');
    const std::string many_a(2 * 1024 * 1024, 'a');
    // The alternation texts end in "cb" because PCRE2 may reject a text at once when a literal the
    // pattern requires is absent; the b keeps it searching. The "(?:a|b)*c" cases would match if
    // given enough room, so their error is not a disguised non-match. For the stack case, 8 MiB
    // over two million repetitions leaves about 4 bytes each; for the heap case, 64 KiB over 5000
    // leaves about 13.
    const Case cases[] = {
        {"nested repeat, jit", "(a+)+$", forty_a + "c", {}},
        {"nested repeat, interpreter", "(a+)+$", forty_a + "c", {.jit = false}},
        {"alternation, jit", "(?:a|a)*b", forty_a + "cb", {}},
        {"alternation, interpreter", "(?:a|a)*b", forty_a + "cb", {.jit = false}},
        {"jit stack", "(?:a|b)*c", many_a + "c", {}},
        {"depth", "(?:a|b)*c", std::string(5000, 'a') + "c", {.jit = false, .limits = {.depth_limit = 1000}}},
        {"heap", "(?:a|b)*c", std::string(5000, 'a') + "c", {.jit = false, .limits = {.heap_limit_kib = 64}}},
        {"lowered match limit", "(a+)+$", std::string(16, 'a') + "c", {.limits = {.match_limit = 1000}}},
    };
    for (const auto& c : cases) {
        const Regex regex = compiled(c.pattern, c.options);
        const auto subject = *Subject::from(c.text);
        auto found = regex.find(subject);
        ASSERT_FALSE(found) << c.name;
        EXPECT_EQ(found.error().code, "REGEX_LIMIT") << c.name;
        auto all = regex.find_all(subject);
        ASSERT_FALSE(all) << c.name;
        EXPECT_EQ(all.error().code, "REGEX_LIMIT") << c.name;
        // the thread's scratch is still fit for ordinary matches
        auto small = regex.find("abc");
        // Checks for success only, since some of these patterns match "abc" and others do not. The
        // lowered limits still leave room for three characters.
        ASSERT_TRUE(small) << c.name;
    }
}

TEST(RegexLimits, DefaultsCarryAWholeReportSizedScan) {
    // one long JSON line of 2 MiB, read with an unrolled string pattern, and a greedy
    // scan across the whole text for a key near its end
    std::string json = R"({"panicString":")";
    while (json.size() < 2 * 1024 * 1024) json += R"(panic(cpu 0 caller 0xfffffff0): \"x\" at 0x1\n)";
    // The raw strings keep their backslashes, so the "\n" in the loop above is two characters and
    // the whole text is a single line. This tail is 11 bytes long and starts with the quote that
    // closes the string value.
    json += R"(","tail":1})";
    const auto subject = *Subject::from(json);
    for (bool jit : {true, false}) {
        // The raw string needs the x delimiter because the pattern itself contains a parenthesis
        // followed by a quote. Each escaped quote in the text is consumed by the \\. part, so the
        // value does not end early.
        const Regex string_value = compiled(R"x("panicString":"([^"\\]*+(?:\\.[^"\\]*+)*+)")x", {.jit = jit});
        auto m = string_value.find(subject);
        // The streamed message is evaluated only if the assertion fails, so error() is not called
        // on a successful Result.
        ASSERT_TRUE(m) << m.error().detail;
        ASSERT_TRUE(*m);
        // The end of the group is the offset of the closing quote, which is the first of the
        // tail's 11 bytes.
        EXPECT_EQ((*m)->group_span(1)->end, json.size() - 11);
        // The lazy repeat widens one character at a time over some 2.1 million bytes, which has to
        // fit within the default match limit. It can cross the whole text without dotall because
        // there is no line feed in it.
        const Regex late_key = compiled(R"(\{.*?"tail":(\d))", {.jit = jit});
        m = late_key.find(subject);
        ASSERT_TRUE(m) << m.error().detail;
        ASSERT_TRUE(*m);
        EXPECT_EQ((*m)->group(1), "1");
    }
}

// Per attempt the limits above hold, but a pattern that fails in linear time at every start
// costs the square of the text. A budgeted pattern stops when one whole search has spent its
// budget, the same way through find, iteration and counting.
TEST(RegexLimits, ABudgetedSearchEndsARunawayAcrossStartPositions) {
    std::string words;
    while (words.size() < 256 * 1024) words += "alpha beta gamma delta\n";
    const auto subject = *Subject::from(words);
    // Small numbers keep the test quick. The text is just over 256 KiB, so 64 units per byte gives
    // about 16.8 million, well above the minimum of 1048576, and the per-byte figure decides.
    const RegexOptions small_budget{.whole_search_budget = true,
                                    .limits = {.search_units_per_byte = 64, .search_units_minimum = 1 << 20}};
    for (bool jit : {true, false}) {
        RegexOptions options = small_budget;
        options.jit = jit;
        // \s also matches the line feeds, so the run of words reaches to the end of the text and
        // an attempt walks all of it before failing. At one unit per byte moved, about 64 such
        // walks would use up the budget even before the cost of the calls out, while the text
        // offers a start at nearly every byte.
        const Regex runaway = compiled(R"((?:[a-z]+\s)+timeout \d)", options);
        EXPECT_EQ(runaway.search_budget(subject), 64u * subject.size());
        auto found = runaway.find(subject);
        ASSERT_FALSE(found) << "jit " << jit;
        EXPECT_EQ(found.error().code, "REGEX_LIMIT");
        EXPECT_THAT(found.error().detail, HasSubstr("search budget"));
        EXPECT_EQ(runaway.find_all(subject).error().code, "REGEX_LIMIT");
        // The budget runs out before a first match, and counting turns that error into the count
        // so far.
        EXPECT_EQ(runaway.count_matches_up_to(subject, 3), 0u);
        // a short text gets the minimum
        EXPECT_EQ(runaway.search_budget(*Subject::from("alpha")), 1u << 20);
    }
    EXPECT_EQ(compiled("x").search_budget(subject), 0u) << "not budgeted";
}

// Counting steps changes no result: every match, group and empty match is the one the plain
// pattern finds, and an ordinary pattern finds its hit at the end of a 2 MiB text.
TEST(RegexLimits, ABudgetedPatternFindsWhatThePlainOneFinds) {
    struct Case {
        std::string pattern;
        std::string text;
    };
    const Case cases[] = {
        {R"(panic\(cpu (\d+) caller)", "x panic(cpu 3 caller 0x1) panic(cpu 12 caller"},
        {"a*", "baaac"},
        {R"((?<=\d)x|(?=y)y+)", "1x yy 2x"},
        {R"(\b\w+@\w+\b)", "mail a@b and c@d."},
        {R"((a|ab)(c|bcd)(d*))", "abcd abcd"},
        {"(?i)ÉTÉ", "été ÉTÉ"},
    };
    // These texts are short, so the default minimum budget applies and no case should run into it;
    // any difference would come from the calls out changing how the pattern matches.
    for (const auto& c : cases) {
        const Spans plain = all_spans(compiled(c.pattern), c.text);
        const Spans budgeted = all_spans(compiled(c.pattern, {.whole_search_budget = true}), c.text);
        EXPECT_EQ(budgeted.error, plain.error) << c.pattern;
        EXPECT_EQ(budgeted.spans, plain.spans) << c.pattern;
    }
    std::string report;
    while (report.size() < 2 * 1024 * 1024) report += "alpha beta gamma delta 0x1234 com.apple.driver.AppleSMC\n";
    // Appended once, after the loop, so the words "watchdog" and "timeout" occur nowhere earlier
    // and a hit must end exactly at the end of the report.
    report += "watchdog timeout 5";
    const auto subject = *Subject::from(report);
    for (const char* pattern : {R"(\btimeout \d)", R"(\w+ timeout \d)", R"((?i)\bWATCHDOG\s+timeout\s+\d+$)",
                                R"((?:watchdog|timeout)\s+\d)"}) {
        // The Regex is a temporary that is gone after this statement. The match stays usable
        // because it holds its own spans and views the text of `report`, not the Regex.
        auto found = compiled(pattern, {.whole_search_budget = true}).find(subject);
        ASSERT_TRUE(found) << pattern << " " << found.error().detail;
        ASSERT_TRUE(*found) << pattern;
        EXPECT_EQ((*found)->end(), report.size()) << pattern;
    }
    // iterating over every word of 2 MiB is one search and stays inside its budget
    auto words = compiled(R"(\w+)", {.whole_search_budget = true}).find_all(subject);
    ASSERT_TRUE(words) << words.error().detail;
    // Comparing with the unbudgeted count shows that the iteration ran to its end instead of
    // stopping early.
    EXPECT_EQ(words->size(), compiled(R"(\w+)").find_all(subject)->size());
}

TEST(RegexThreads, ManyThreadsShareOneCompiledPattern) {
    std::string text;
    for (int i = 0; i < 500; ++i) {
        // Line i carries the caller "0x" followed by i in decimal, so the expected group text of
        // any match follows from its index.
        text += "panic(cpu " + std::to_string(i % 8) + " caller 0x" + std::to_string(i) + ")\n";
    }
    const auto subject = *Subject::from(text);
    for (bool jit : {true, false}) {
        const Regex regex = compiled(R"(panic\(cpu (\d) caller (0x\d+)\))", {.jit = jit});
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // `t` is captured by value because the loop changes it while threads run. The rest is
            // shared by reference, which holds because the threads are joined before those objects
            // go out of scope.
            threads.emplace_back([&, t] {
                for (int round = 0; round < 20; ++round) {
                    auto all = regex.find_all(subject);
                    // The order matters: the Result is checked before its size, and the size
                    // before indexing. Thread t looks at match t, so the threads check different
                    // elements.
                    if (!all || all->size() != 500 || (*all)[t].group(2) != "0x" + std::to_string(t)) ++wrong;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(wrong.load(), 0) << "jit " << jit;
    }
}

TEST(FixedRegexTest, CompilesOnceOnFirstUseFromAnyThread) {
    // Being static, it stays registered after this test ends, so a later pass over the registry in
    // the same process compiles it too.
    static const FixedRegex caller_line{R"(dorer\(cpu (\d+) caller)", {.report_wording = true}};
    // One slot per thread, so the writes need no lock; a slot stays null if get() failed. The
    // vector must not be resized while the threads run.
    std::vector<const Regex*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            auto regex = caller_line.get();
            if (regex) seen[t] = *regex;
        });
    }
    for (auto& thread : threads) thread.join();
    // Without this, eight failed calls would leave eight equal null pointers and the comparison
    // below would pass.
    ASSERT_NE(seen[0], nullptr);
    // Equal addresses show that the threads were handed the same compiled object, not one each.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](const Regex* r) { return r == seen[0]; }));

    // written once in our wording, it reads both
    for (std::string text : {"dorer(cpu 4 caller 0x1)", "panic(cpu 4 caller 0x1)"}) {
        auto m = caller_line.find(*Subject::from(text));
        // The first operand rules out an error, the second a missing match; both are needed before
        // group 1 is read.
        ASSERT_TRUE(m && *m) << text;
        EXPECT_EQ((*m)->group(1), "4");
    }
}

TEST(FixedRegexTest, ABrokenFixedPatternIsAnErrorEveryTimeAndTheRegistryNamesIt) {
    const FixedRegex good{"cpu (\\d+)"};
    // Covers every fixed pattern alive at this moment, not just `good`, so a broken one elsewhere
    // in the test program would fail here as well.
    EXPECT_TRUE(compile_registered_fixed_regexes());
    {
        // The inner scope bounds the broken pattern's lifetime: its destructor has to take it off
        // the registry before the last check of the test.
        const FixedRegex broken{"caller (0x"};
        auto first = broken.get();
        // The second call must return the kept error again, not a null pointer or a success, since
        // compilation is attempted once.
        auto second = broken.get();
        ASSERT_FALSE(first);
        ASSERT_FALSE(second);
        EXPECT_EQ(first.error().code, "REGEX_COMPILE");
        EXPECT_EQ(second.error().code, "REGEX_COMPILE");
        EXPECT_FALSE(broken.find(*Subject::from("caller (0x1")));  // never a quiet non-match

        const auto registered = registered_fixed_regexes();
        // Looks the patterns up by address instead of comparing the whole list, because other
        // fixed patterns in the program may be registered too.
        EXPECT_NE(std::find(registered.begin(), registered.end(), &good), registered.end());
        EXPECT_NE(std::find(registered.begin(), registered.end(), &broken), registered.end());
        auto all = compile_registered_fixed_regexes();
        ASSERT_FALSE(all);
        EXPECT_THAT(all.error().detail, HasSubstr("caller (0x"));
    }
    // gone with its scope
    EXPECT_TRUE(compile_registered_fixed_regexes());
}

}  // namespace
}  // namespace vkr::text
