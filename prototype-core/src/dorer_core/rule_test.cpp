/*
 * Pins how a rule's JSON text is read and how a signature row is told to carry one. One table
 * feeds texts to the reader and compares the exact error text, so rewording a message or changing
 * the order of checks fails here. The other tests cover the defaults of an accepted rule and the
 * blank test on a row's rule text.
 */
#include "dorer_core/rule.h"

#include <gtest/gtest.h>

#include <string>

namespace vkr::dorer {
namespace {

TEST(ReadDorerRule, ChecksInOrderWithTheirMessages) {
    struct Case {
        std::string rule_json;
        std::string message;  // empty: the rule is valid
    };
    // Balanced, so it is valid JSON 10,000 arrays deep: a skip that recursed once per level could
    // overflow the call stack.
    const std::string deep = std::string(10'000, '[') + std::string(10'000, ']');
    // Where two faults meet, the message shows which check runs first: min_optional_matches of -1
    // without evidence reports the evidence. Columns count from 1: the rule object takes 49
    // characters, so an x right after it is at column 50, and a brace after one space at 51.
    const Case cases[] = {
        {R"({"schema_version":1})",
         "rule_json không có required lẫn optional evidence -- không có gì để đối chiếu"},
        {R"({"schema_version":1,"required":[{"pattern":"x"}]})", ""},
        {R"({"schema_version":2,"required":[{"pattern":"x"}]})",
         "schema_version 2 không được hỗ trợ (chỉ hỗ trợ 1)"},
        {R"({"schema_version":1,"fault_domain":"Audio","required":[{"pattern":"x"}]})",
         "fault_domain không hợp lệ: Audio"},
        {R"({"schema_version":1,"fault_domain":"audio","required":[{"pattern":"x"}]})", ""},
        {R"({"schema_version":1,"min_optional_matches":-1,"optional":[]," required":[],"required":[{"pattern":"x"}]})",
         "min_optional_matches không được nhỏ hơn 0"},
        {R"({"schema_version":1,"min_optional_matches":-1})",
         "rule_json không có required lẫn optional evidence -- không có gì để đối chiếu"},
        {R"({"schema_version":1,"required":[{"pattern":"x"}]} {})",
         "rule_json không parse được: trailing characters at line 1 column 51"},
        {R"({"schema_version":1,"required":[{"pattern":"x"}]}x)",
         "rule_json không parse được: trailing characters at line 1 column 50"},
        {R"({"schema_version":1,"schema_version":1,"required":[{"pattern":"x"}]})",
         "rule_json không parse được: duplicate field `schema_version` at line 1 column 36"},
        {R"({"required":[{"pattern":"x"}]})", "rule_json không parse được: missing field `schema_version` at line 1 column 30"},
        {R"({"schema_version":1,"required":[{"field":"kext"}]})",
         "rule_json không parse được: missing field `pattern` at line 1 column 48"},
        {R"({"schema_version":1,"fault_domain":null,"required":[{"pattern":"x"}]})",
         "rule_json không parse được: invalid type: null, expected a string at line 1 column 39"},
        // Positional form: trailing members keep their defaults.
        {R"([1,[["x"]]])", ""},
        // An undeclared key is skipped whatever it holds, however deep (the skip keeps no stack).
        {R"({"schema_version":1,"other":{"a":[1,2]},"required":[{"pattern":"x","zz":1}]})", ""},
        {R"({"schema_version":1,"other":)" + deep + R"(,"required":[{"pattern":"x"}]})", ""},
    };
    for (const Case& c : cases) {
        auto rule = read_dorer_rule(c.rule_json);
        if (c.message.empty()) {
            // Cut to 80 bytes so that the deep case does not flood the log. The streamed operands
            // are evaluated only on failure, when error() exists.
            EXPECT_TRUE(rule) << c.rule_json.substr(0, 80) << ": " << rule.error().code;
        } else {
            // Fatal, because the next line reads error(), which a valid rule does not have.
            ASSERT_FALSE(rule) << c.rule_json.substr(0, 80);
            EXPECT_EQ(rule.error().code, c.message) << c.rule_json.substr(0, 80);
        }
    }
}

TEST(ReadDorerRule, FillsDefaultsAndSkipsUndeclaredKeys) {
    auto rule = read_dorer_rule(R"({"schema_version":1,"required":[{"pattern":"x","match_field":"kext"}]})");
    ASSERT_TRUE(rule);
    EXPECT_EQ(rule->fault_domain, "unknown");
    EXPECT_EQ(rule->min_optional_matches, 0);
    ASSERT_EQ(rule->required.size(), 1u);
    // The value "kext" stands under the undeclared key match_field, so it must not displace a
    // default.
    EXPECT_EQ(rule->required[0], (DorerRuleEvidence{"x", "substring", "dorer_string"}));
}

TEST(IsRuleRow, BlankRuleTextMakesAnOlderKeywordRow) {
    SignatureRow row;
    EXPECT_FALSE(is_rule_row(row));
    // Includes a no-break space, so a blank test that knows only ASCII would fail here.
    row.rule_json = " \t\u00a0\n";
    EXPECT_FALSE(is_rule_row(row));
    // Not parseable, yet a rule row: only blankness decides, so a broken rule is not taken for a
    // keyword row.
    row.rule_json = "{";
    EXPECT_TRUE(is_rule_row(row));
}

}  // namespace
}  // namespace vkr::dorer
