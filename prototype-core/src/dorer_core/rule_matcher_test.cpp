/*
 * Exercises the row matcher and its summaries with reports and rows built in memory. Small
 * builders supply defaults that would earn the top label, so each case changes just what it is
 * about. The MatchDorerRules tests run rows through match_dorer_rules and check labels, warnings,
 * excerpts, hint hiding and order. The RuleSummaries and RuleSelections tests skip that step and
 * feed hand-made matches to the functions that work on a finished list.
 */
#include "dorer_core/rule_matcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace vkr::dorer {
namespace {

// The default kext and device let kext patterns and device lists match without further setup;
// passing std::nullopt gives a report with no device.
ParsedDorerLog report(std::string panic, std::vector<std::string> kexts = {"com.apple.driver.AppleSMC"},
                      std::optional<std::string> device = "iPhone15,2") {
    ParsedDorerLog log;
    log.dorer_string = std::move(panic);
    log.loaded_kexts = std::move(kexts);
    log.device_identifier = std::move(device);
    return log;
}

// The two blank lines at the start make the third line the panic line. The lines after it belong
// to the whole text but not to the panic line, which the direct-hit cases depend on.
const ParsedDorerLog kThermal = report(
    "\n  \npanic(cpu 0 caller 0xfff): Thermal sensor TG0B timed out\nDebugger message: panic\nBacktrace: x\n");

// Score 0.9 with status "verified" allows "cao", so a lower label in a test comes from the one
// thing it changed.
SignatureRow rule_row(std::string id, std::string rule_json, double score = 0.9, std::string status = "verified") {
    SignatureRow row;
    row.id = std::move(id);
    row.rule_json = std::move(rule_json);
    row.score = score;
    row.status = std::move(status);
    // Reads row.id, because id has already been moved from.
    row.summary = "summary of " + row.id;
    row.parts = {"part of " + row.id};
    return row;
}

// The high score and "verified" status are deliberate contrast: a hint must still come out as
// "thap".
SignatureRow keyword_row(std::string id, std::string keyword, std::string match_field = "any",
                         std::string pattern_type = "substring") {
    SignatureRow row;
    row.id = std::move(id);
    row.keyword = std::move(keyword);
    row.match_field = std::move(match_field);
    row.pattern_type = std::move(pattern_type);
    row.status = "verified";
    row.score = 0.99;
    return row;
}

// Joins the JSON by plain concatenation, so pattern, field and domain must not need escaping.
// extra goes behind the required array and must start with a comma if it is not empty.
std::string one_required(std::string_view pattern, std::string_view field, std::string_view domain = "thermal",
                         std::string_view extra = "") {
    return R"({"schema_version":1,"fault_domain":")" + std::string(domain) + R"(","required":[{"pattern":")" +
           std::string(pattern) + R"(","field":")" + std::string(field) + "\"}]" + std::string(extra) + "}";
}

TEST(MatchDorerRules, LabelsFollowScoreStatusAndWhereTheHitWas) {
    struct Case {
        SignatureRow row;
        std::string confidence;  // empty: no match
    };
    // Score 0.9 alone would give "cao"; the kext-only row drops to "trung_binh" because nothing
    // hit the panic text, while a preamble hit keeps the top label. "Verified" with a capital is
    // an unknown status and caps at "thap". In "too few optional" one item hits against a minimum
    // of 2; in "enough optional" one of two hits and the minimum is 1.
    const Case cases[] = {
        {rule_row("kext only", one_required("applesmc", "kext")), "trung_binh"},
        {rule_row("preamble", one_required("tg0b", "dorer_preamble")), "cao"},
        {rule_row("reviewed", one_required("tg0b", "dorer_string"), 0.95, "reviewed"), "trung_binh"},
        {rule_row("other status", one_required("tg0b", "dorer_string"), 0.95, "Verified"), "thap"},
        {rule_row("medium", one_required("tg0b", "any"), 0.5), "trung_binh"},
        {rule_row("nan", one_required("tg0b", "any"), std::nan("")), "thap"},
        // The headline stops before the debugger message; the whole text does not.
        {rule_row("after headline", one_required("backtrace", "dorer_preamble")), ""},
        {rule_row("whole text", one_required("backtrace", "dorer_string")), "cao"},
        {rule_row("devices", one_required("tg0b", "any", "thermal", R"(,"applicable_devices":["iPhone15,2"])")), "cao"},
        {rule_row("other device", one_required("tg0b", "any", "thermal", R"(,"applicable_devices":["iPhone14,2"])")), ""},
        {rule_row("excluded", one_required("tg0b", "any", "thermal", R"(,"excluded":[{"pattern":"smc","field":"kext"}])")), ""},
        {rule_row("too few optional",
                  one_required("tg0b", "any", "thermal", R"(,"optional":[{"pattern":"tg0b"}],"min_optional_matches":2)")), ""},
        {rule_row("enough optional",
                  one_required("tg0b", "any", "thermal",
                               R"(,"optional":[{"pattern":"tg0b"},{"pattern":"nothing"}],"min_optional_matches":1)")), "cao"},
    };
    for (const Case& c : cases) {
        // Each row runs alone, so no other row can add a warning or hide its match.
        const RuleMatchResult result = match_dorer_rules(kThermal, std::span(&c.row, 1));
        // front() is not evaluated on an empty vector: gtest builds the streamed message only when
        // the check fails.
        EXPECT_TRUE(result.warnings.empty()) << c.row.id << ": " << result.warnings.front();
        if (c.confidence.empty()) {
            EXPECT_TRUE(result.matches.empty()) << c.row.id;
        } else {
            // ASSERT rather than EXPECT, since matches[0] is read right after.
            ASSERT_EQ(result.matches.size(), 1u) << c.row.id;
            EXPECT_EQ(result.matches[0].confidence, c.confidence) << c.row.id;
            EXPECT_EQ(result.matches[0].explanation, "summary of " + c.row.id);
        }
    }
}

TEST(MatchDorerRules, DeviceMatchIgnoresCaseAndFailsSilentlyWithoutOne) {
    const SignatureRow row = rule_row("d", one_required("tg0b", "any", "thermal", R"(,"applicable_devices":["iPhone15,2"])"));
    // The list says "iPhone15,2" and the report "IPHONE15,2"; both sides are lower-cased before
    // they are compared.
    EXPECT_EQ(match_dorer_rules(report(kThermal.dorer_string, {}, "IPHONE15,2"), std::span(&row, 1)).matches.size(), 1u);
    // A missing device is an ordinary non-match, so there must be no warning either.
    const RuleMatchResult none = match_dorer_rules(report(kThermal.dorer_string, {}, std::nullopt), std::span(&row, 1));
    EXPECT_TRUE(none.matches.empty());
    EXPECT_TRUE(none.warnings.empty());
}

TEST(MatchDorerRules, FailuresBecomeOneWarningEachAndEvaluationGoesOn) {
    // The JSON is broken on purpose: were the row parsed before the active check, it would add a
    // warning.
    SignatureRow inactive = rule_row("inactive", "{broken");
    inactive.active = false;
    // Of the ten rows, three give no warning: the inactive one, "fine", and "bad type unreached",
    // whose first required pattern misses so that the invalid type behind it is never looked at.
    // That leaves seven, in row order.
    const std::vector<SignatureRow> rows = {
        inactive,
        rule_row("bad json", "{broken"),
        rule_row("bad field", one_required("tg0b", "kexts")),
        rule_row("bad type", R"({"schema_version":1,"required":[{"pattern":"x","pattern_type":"Regex"}]})"),
        rule_row("bad type unreached", R"({"schema_version":1,"required":[{"pattern":"zzz"},{"pattern":"x","pattern_type":"Regex"}]})"),
        rule_row("bad regex", R"({"schema_version":1,"required":[{"pattern":"(","pattern_type":"regex"}]})"),
        keyword_row("kext keyword", "smc", "kext", "Regex"),
        keyword_row("preamble keyword", "tg0b", "dorer_preamble"),
        keyword_row("blank keyword", "  "),
        rule_row("fine", one_required("tg0b", "any")),
    };
    const RuleMatchResult result = match_dorer_rules(kThermal, rows);
    ASSERT_EQ(result.matches.size(), 1u);
    EXPECT_EQ(result.matches[0].signature_id, "fine");
    ASSERT_EQ(result.warnings.size(), 7u);
    // Only the start is compared here and for the bad regex, because further text follows the last
    // colon.
    EXPECT_TRUE(result.warnings[0].starts_with("Chữ ký bad json bị bỏ qua: rule_json không parse được: ")) << result.warnings[0];
    EXPECT_EQ(result.warnings[1], "Chữ ký bad field bị bỏ qua: field/match_field không hợp lệ: kexts");
    EXPECT_EQ(result.warnings[2], "Chữ ký bad type bị bỏ qua: pattern_type không hợp lệ: Regex");
    EXPECT_TRUE(result.warnings[3].starts_with("Chữ ký bad regex bị bỏ qua: regex không hợp lệ ('('): ")) << result.warnings[3];
    // Kext keywords never produce a match, yet their pattern is still tested, so the invalid type
    // is reported.
    EXPECT_EQ(result.warnings[4], "Chữ ký kext keyword bị bỏ qua: pattern_type không hợp lệ: Regex");
    EXPECT_EQ(result.warnings[5], "Chữ ký preamble keyword bị bỏ qua: field/match_field không hợp lệ: dorer_preamble");
    EXPECT_EQ(result.warnings[6], "Chữ ký blank keyword bị bỏ qua: pattern rỗng");
}

TEST(MatchDorerRules, AnyFieldHitsBothTextsAndExcerptsAreLowerCase) {
    const SignatureRow row = rule_row("both", one_required("apple", "any"));
    const ParsedDorerLog log = report("panic: AppleSMC died", {"com.apple.driver.AppleSMC"});
    const RuleMatchResult result = match_dorer_rules(log, std::span(&row, 1));
    ASSERT_EQ(result.matches.size(), 1u);
    // One "any" item gives two excerpts, the panic text first and the kext second, as
    // rule_field_texts lists them.
    EXPECT_EQ(result.matches[0].evidence, (std::vector<std::string>{"panic: applesmc died", "com.apple.driver.applesmc"}));
}

TEST(MatchDorerRules, HintsCutTheirLineAndHideBehindADirectReviewedHit) {
    // 240 is the longest line kept whole and 241 the shortest that is cut.
    for (const size_t length : {240u, 241u}) {
        // "panic " takes 6 characters, so the x's fill the line up to exactly length.
        const std::string line = "panic " + std::string(length - 6, 'x');
        const SignatureRow row = keyword_row("hint", " PANIC ");
        // The added spaces and the "\r\n" must not count towards the limit, as the line is trimmed
        // before it is cut.
        const RuleMatchResult result = match_dorer_rules(report("  " + line + "  \r\nnext"), std::span(&row, 1));
        ASSERT_EQ(result.matches.size(), 1u);
        const RuleMatch& hint = result.matches[0];
        EXPECT_EQ(hint.confidence, "thap");
        EXPECT_EQ(hint.fault_domain, "unknown");
        // The keyword " PANIC " is quoted trimmed but in its own case, although the match ignores
        // case.
        EXPECT_EQ(hint.explanation, "Gợi ý từ khoá cũ (chưa xác minh): dòng panic chính có \"PANIC\" -- chưa đủ bằng "
                                    "chứng để kết luận nguyên nhân hay linh kiện.");
        EXPECT_EQ(hint.evidence.front(), length == 240 ? line : line.substr(0, 240) + "…");
    }
    // A reviewed rule that hits the panic line hides the hints, and the rule that shares an
    // id with a hint goes with it.
    const std::vector<SignatureRow> rows = {
        keyword_row("old-b", "thermal"), keyword_row("old-a", "tg0b"), rule_row("old-a", one_required("sensor", "any")),
        rule_row("direct", one_required("thermal sensor", "dorer_string")),
    };
    // Both rules hit the panic line, but only "direct" has an id no hint shares. Three entries go,
    // and "old-a" is named twice because the hint and the rule are counted separately.
    const RuleMatchResult result = match_dorer_rules(kThermal, rows);
    ASSERT_EQ(result.matches.size(), 1u);
    EXPECT_EQ(result.matches[0].signature_id, "direct");
    EXPECT_EQ(result.warnings, (std::vector<std::string>{
                                   "Đã ẩn 3 gợi ý từ khoá cũ chưa xác minh (old-a, old-a, old-b) vì quy tắc đã duyệt "
                                   "đã khớp trực tiếp dòng panic; các gợi ý này không phải bằng chứng thêm."}));
    // Without the direct hit (evidence only after the panic line) the hints stay.
    const std::vector<SignatureRow> indirect = {keyword_row("old", "tg0b"),
                                                rule_row("late", one_required("debugger message", "dorer_string"))};
    // "debugger message" is found in the whole text but not on the panic line, so the rule is no
    // direct hit and both matches remain.
    EXPECT_EQ(match_dorer_rules(kThermal, indirect).matches.size(), 2u);
}

TEST(MatchDorerRules, OrdersByLabelScoreThenOrderKeyStably) {
    std::vector<SignatureRow> rows = {
        rule_row("low", one_required("tg0b", "any"), 0.9, "draft"),
        rule_row("key2", one_required("tg0b", "any"), 0.85),
        rule_row("key1-first", one_required("tg0b", "any"), 0.85),
        rule_row("key1-second", one_required("tg0b", "any"), 0.85),
        rule_row("nan", one_required("tg0b", "any"), std::nan(""), "verified"),
        rule_row("best", one_required("tg0b", "any"), 0.99),
    };
    // The three rows share label and score 0.85, so only these keys separate them, and the two
    // with key 1 must keep their row order.
    rows[1].order_key = 2;
    rows[2].order_key = 1;
    rows[3].order_key = 1;
    std::vector<std::string> ids;
    for (const RuleMatch& m : match_dorer_rules(kThermal, rows).matches) ids.push_back(m.signature_id);
    // "low" has score 0.9 but sorts below the 0.85 rows, because "draft" caps its label at "thap"
    // and the label outranks the score. "nan" has the same label; its score compares as neither
    // higher nor lower, and row order puts it last.
    EXPECT_EQ(ids, (std::vector<std::string>{"best", "key1-first", "key1-second", "key2", "low", "nan"}));
}

// Sets the label directly instead of deriving it from score and status, so tests can use
// combinations that match_dorer_rules would not produce.
RuleMatch match_of(std::string domain, std::string confidence, double score, std::string status = "verified",
                   std::vector<std::string> parts = {}) {
    RuleMatch m;
    // Must come before the next two lines, which move both strings away.
    m.signature_id = domain + confidence;
    m.fault_domain = std::move(domain);
    m.confidence = std::move(confidence);
    m.score = score;
    m.status = std::move(status);
    m.parts = std::move(parts);
    return m;
}

TEST(RuleSummaries, StatusLocalisationAndParts) {
    struct Case {
        std::string name;
        std::vector<RuleMatch> matches;
        std::string status;
        std::string localization;
        std::optional<std::string> component;
        std::vector<std::string> parts;
    };
    // Scores 0.9 and 0.8 lie within the 0.15 margin. 0.9 and 0.75 do not: as doubles their
    // difference comes out just above 0.15. Equal scores under different labels are no tie either.
    // A confident match of domain "unknown" is diagnosed but not localised. Parts appear only for
    // a verified "cao" match, so the "x" of the low and the reviewed case is withheld.
    const Case cases[] = {
        {"empty", {}, "insufficient_evidence", "unknown", std::nullopt, {}},
        {"close", {match_of("thermal", "cao", 0.9), match_of("battery", "cao", 0.8)}, "ambiguous", "ambiguous",
         std::nullopt, {}},
        {"apart", {match_of("thermal", "cao", 0.9, "verified", {"TG0B"}), match_of("battery", "cao", 0.7)},
         "diagnosed", "localized", "thermal", {"TG0B"}},
        {"just over the margin", {match_of("thermal", "cao", 0.9), match_of("battery", "cao", 0.75)}, "diagnosed",
         "localized", "thermal", {}},
        {"different labels", {match_of("thermal", "cao", 0.9), match_of("battery", "trung_binh", 0.9)}, "diagnosed",
         "localized", "thermal", {}},
        {"confident unknown", {match_of("unknown", "cao", 0.9)}, "diagnosed", "unknown", std::nullopt, {}},
        {"low only", {match_of("audio", "thap", 0.3, "verified", {"x"})}, "insufficient_evidence", "localized",
         "audio", {}},
        {"low two", {match_of("audio", "thap", 0.3), match_of("camera", "thap", 0.3)}, "insufficient_evidence",
         "ambiguous", std::nullopt, {}},
        {"reviewed parts withheld", {match_of("thermal", "trung_binh", 0.9, "reviewed", {"x"})}, "diagnosed",
         "localized", "thermal", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diagnosis_status_from_groups(c.matches), c.status) << c.name;
        const RuleLocalization loc = localize_from_groups(c.matches);
        EXPECT_EQ(loc.status, c.localization) << c.name;
        EXPECT_EQ(loc.component, c.component) << c.name;
        // Groups are handed back exactly when the caller has to choose between them.
        EXPECT_EQ(loc.groups.empty(), loc.status != "ambiguous") << c.name;
        if (loc.status != "localized") {
            EXPECT_EQ(loc.confidence, "unknown") << c.name;
        }
        // Takes the same list the localisation was made from, since the component is looked up in
        // it.
        EXPECT_EQ(recommended_parts_from_matches(c.matches, loc), c.parts) << c.name;
    }
}

TEST(RuleSelections, SelectByExactLabelAndDomain) {
    // "Cao" and "cao " are near misses that no selection may accept.
    const std::vector<RuleMatch> matches = {match_of("unknown", "cao", 0.9), match_of("unknown", "thap", 0.1),
                                            match_of("audio", "Cao", 0.9), match_of("audio", "cao ", 0.9),
                                            match_of("audio", "thap", 0.2)};
    // The one confident match has domain "unknown", which is why the reviewed selection on the
    // next line is empty.
    EXPECT_EQ(collect_confident_matches(matches).size(), 1u);
    EXPECT_TRUE(collect_reviewed_rule_matches(matches).empty());
    ASSERT_EQ(collect_low_confidence_matches(matches).size(), 1u);
    // Compares addresses: the selection must point into the given vector, not at a copy.
    EXPECT_EQ(collect_low_confidence_matches(matches)[0], &matches[4]);
    RuleMatch b = match_of("a", "cao", 1);
    b.evidence = {"b", "a"};
    RuleMatch a = match_of("a", "cao", 1);
    a.evidence = {"a"};
    const RuleMatch* members[] = {&b, &a};
    // Member order and the repeated "a" are kept; nothing is sorted or merged.
    EXPECT_EQ(collect_group_evidence_texts(members), (std::vector<std::string>{"b", "a", "a"}));
    // The bytes are UTF-8 for "Ä", which shows that lower-casing reaches beyond ASCII.
    const std::string upper[] = {"\xC3\x84X"};
    EXPECT_EQ(collect_lowercase_strings(upper), (std::vector<std::string>{"\xC3\xA4x"}));
}

}  // namespace
}  // namespace vkr::dorer
