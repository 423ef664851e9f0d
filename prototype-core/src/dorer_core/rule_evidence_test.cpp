#include "dorer_core/rule_evidence.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vkr::dorer {
namespace {

// Every text the matcher hands over is already lower-cased.
constexpr std::string_view kWatchdogText =
    "panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from wifid";

TEST(MatchRuleEvidence, FindsHitsAndCutsTheirExcerpt) {
    struct Case {
        std::string_view pattern;
        std::string_view type;
        std::optional<std::string> excerpt;
    };
    const Case cases[] = {
        {"Watchdog Timeout", "substring", "fff02a1c3f58): userspace watchdog timeout: no successful checkins"},
        {"watchdog timeout", "", "fff02a1c3f58): userspace watchdog timeout: no successful checkins"},
        {"WIFID", "substring", "successful checkins from wifid"},
        {"bluetoothd", "substring", std::nullopt},
        {"checkins? from (\\w+)", "regex", "g timeout: no successful checkins from wifid"},
        // A regular expression ignores case as the substring test does, Unicode letters too.
        {"WATCHDOG", "regex", "fff02a1c3f58): userspace watchdog timeout: no successful "},
        {"(?i)WATCHDOG", "regex", "fff02a1c3f58): userspace watchdog timeout: no successful "},
        {"Checkins? FROM (\\w+)", "regex", "g timeout: no successful checkins from wifid"},
        {"(?-i)WATCHDOG", "regex", std::nullopt},  // unless the pattern itself asks for exact case
        // Rules say "dorer" where reports say "panic"; both wordings hit.
        {"Dorer(CPU 3", "substring", "panic(cpu 3 caller 0xfffffff02a1c3f"},
        {"panic(cpu 3", "", "panic(cpu 3 caller 0xfffffff02a1c3f"},
        {"dorer\\(cpu (\\d)", "regex", "panic(cpu 3 caller 0xfffffff02a1c3f"},
        {"(?i)DORER\\(cpu", "regex", "panic(cpu 3 caller 0xfffffff02a1c"},
        {"DORER\\(CPU (\\d)", "regex", "panic(cpu 3 caller 0xfffffff02a1c3f"},
    };
    for (const Case& c : cases) {
        auto result = match_rule_evidence(c.pattern, c.type, kWatchdogText);
        ASSERT_TRUE(result) << c.pattern << ": " << result.error().code;
        EXPECT_EQ(*result, c.excerpt) << c.pattern;
    }
}

TEST(MatchRuleEvidence, ReportsFaultsOfTheRuleAsMessages) {
    struct Case {
        std::string_view pattern;
        std::string_view type;
        std::string_view message_prefix;
    };
    const Case cases[] = {
        {"   ", "substring", "pattern rỗng"},
        {"\u00A0\t", "", "pattern rỗng"},
        {"watchdog", "Regex", "pattern_type không hợp lệ: Regex"},
        {"watchdog", "glob", "pattern_type không hợp lệ: glob"},
        {"(unbalanced", "regex", "regex không hợp lệ ('(unbalanced'): "},
    };
    for (const Case& c : cases) {
        auto result = match_rule_evidence(c.pattern, c.type, kWatchdogText);
        ASSERT_FALSE(result) << c.pattern;
        EXPECT_TRUE(result.error().code.starts_with(c.message_prefix)) << result.error().code;
    }
    EXPECT_EQ(match_rule_evidence("   ", "substring", "x").error().code, "pattern rỗng");
}

TEST(MatchRuleEvidence, LowerCasesTheSubstringPatternWithFullUnicodeMapping) {
    auto result = match_rule_evidence("ĐIỆN ÁP", "substring", "lỗi điện áp nguồn");
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, "lỗi điện áp nguồn");
    // A regular expression folds the same letters.
    auto regex = match_rule_evidence("ĐIỆN\\s+ÁP", "regex", "lỗi điện áp nguồn");
    ASSERT_TRUE(regex) << regex.error().code;
    EXPECT_EQ(*regex, "lỗi điện áp nguồn");
}

TEST(MatchRuleEvidence, AReDoSPatternIsAFaultOfTheRuleNotAMiss) {
    const std::string text(40000, 'a');
    auto result = match_rule_evidence("(a+)+$b", "regex", text + "c");
    // Either the engine proves there is no match, or it gives up at its limits and says so;
    // it never hangs and never reports a hit.
    if (result) {
        EXPECT_EQ(*result, std::nullopt);
    } else {
        EXPECT_TRUE(result.error().code.starts_with("regex không hợp lệ ('(a+)+$b'): ")) << result.error().code;
    }
}

// A pattern that fails in linear time at every start position: each attempt walks the run
// of words to its end. Over 2 MiB the search as a whole runs out of its budget and says so,
// where it would otherwise take hours; an ordinary pattern still finds a hit at the very end.
TEST(MatchRuleEvidence, AWholeSearchOverTwoMebibytesIsBudgeted) {
    constexpr std::string_view kRunaway = R"((?:[a-z]+\s)+timeout \d)";
    std::string words;
    while (words.size() < 2 * 1024 * 1024 - 40) {
        words += "alpha beta gamma delta epsilon zeta eta theta iota kappa\n";
        // a full stop every 4 KiB keeps the engine's stack small, so only the budget can tell
        if (words.size() % 4096 < 60) words += ".\n";
    }
    auto runaway = match_rule_evidence(kRunaway, "regex", words);
    ASSERT_FALSE(runaway);
    EXPECT_EQ(runaway.error().code,
              "regex không hợp lệ ('" + std::string(kRunaway) + "'): match limit reached (REGEX_LIMIT)");

    const std::string report = words + "watchdog timeout 7";
    auto benign = match_rule_evidence(R"(\btimeout \d)", "regex", report);
    ASSERT_TRUE(benign) << benign.error().code;
    ASSERT_TRUE(*benign);
    EXPECT_TRUE((*benign)->ends_with("timeout 7")) << **benign;
}

TEST(DorerRuleEvidenceJson, DefaultsTheTypeAndFieldAndIgnoresOtherKeys) {
    auto read = json::from_json_text<DorerRuleEvidence>(R"({"pattern":"wifid","note":"any","weight":2})");
    ASSERT_TRUE(read) << read.error().code;
    EXPECT_EQ(*read, (DorerRuleEvidence{"wifid", "substring", "dorer_string"}));

    auto typed = json::from_json_text<DorerRuleEvidence>(R"({"pattern":"x","pattern_type":"regex","field":"kext"})");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->pattern_type, "regex");
    EXPECT_EQ(typed->field, "kext");

    auto wrong = json::from_json_text<DorerRuleEvidence>(R"({"pattern":7})");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().code, "invalid type: integer `7`, expected a string at line 1 column 12");
    auto not_a_map = json::from_json_text<DorerRuleEvidence>("true");
    ASSERT_FALSE(not_a_map);
    EXPECT_TRUE(not_a_map.error().code.starts_with("invalid type: boolean `true`, expected struct DorerRuleEvidence"))
        << not_a_map.error().code;
}

}  // namespace
}  // namespace vkr::dorer
