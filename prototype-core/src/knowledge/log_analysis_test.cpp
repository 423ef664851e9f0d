/*
 * Runs whole report texts through legacy_analyze_log and compares the record's fields, then checks
 * parse_report_datetime by itself. Panic reports are built by ips_report, while reset reports and
 * odd inputs are written out. The tables of cases print the case's name or text on failure, since
 * one loop runs them all.
 */
#include "knowledge/log_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/writer.h"
#include "text/sha256.h"

namespace vkr::knowledge {
namespace {

// Builds a header line and a body line, each a JSON object. The arguments are pasted in unescaped,
// so a line break in `panic` must be written as the JSON escape and quotes must be escaped by the
// caller.
std::string ips_report(std::string_view panic, std::string_view key = "3f1c9e0a",
                       std::string_view timestamp = "2024-05-01 10:00:00.00 +0700") {
    return R"j({"bug_type":"210","timestamp":")j" + std::string(timestamp) +
           R"j(","os_version":"iPhone OS 16.1.1 (20B101)","incident_id":"5E0A6B8C"})j"
           "\n"
           R"j({"product":"iPhone14,2","crashReporterKey":")j" +
           std::string(key) + R"(","panicString":")" + std::string(panic) + R"("})";
}

// Keeps the record's order, so comparisons also check the order of the clues. Each clue must have
// a "kind", as the result of get is used without a test.
std::vector<std::string> clue_kinds(const recognition_db::ArtifactRecord& record) {
    std::vector<std::string> kinds;
    for (const json::Value& clue : record.clues) kinds.push_back(clue.get("kind")->as_string());
    return kinds;
}

TEST(LegacyAnalyzeLog, PanicReportBecomesAnObservationWithClues) {
    // In the raw literal `\n` is two characters, which the JSON reader turns into a line break.
    // That break ends the headline before "sep panic".
    const std::string raw = ips_report(R"(panic(cpu 0 caller 0x1): SMC PANIC - ASSERTION on I2C bus\nDebugger message: sep panic\n)");
    auto record = legacy_analyze_log({"a.ips", raw});
    ASSERT_TRUE(record) << record.error().code;
    EXPECT_EQ(record->kind, "dorer_full");
    EXPECT_EQ(record->sha256, text::sha256_hex(raw));
    // Found in the header line, while the device and its key come from the body line.
    EXPECT_EQ(record->incident_id, "5E0A6B8C");
    EXPECT_EQ(record->timestamp_epoch, 1714532400);  // 03:00:00 UTC
    EXPECT_EQ(record->device_group_key, text::sha256_hex("3f1c9e0a"));
    // The SEP words come after the headline and give no clue.
    EXPECT_EQ(clue_kinds(*record), (std::vector<std::string>{"smc", "i2c"}));
    // The device comes first, then the clues' terms in table order.
    EXPECT_EQ(record->search_terms, (std::vector<std::string>{"iPhone14,2", "SMC", "I2C"}));
    std::string clue;
    json::write_json_compact(record->clues[0], clue);
    EXPECT_EQ(clue,
              R"({"evidence":"SMC PANIC - ASSERTION on I2C bus\nDebugger message: sep panic\n","field":"dorer_preamble",)"
              R"("kind":"smc","term":"SMC","verification":"DIRECT_LOG_TEXT_ONLY"})");
    EXPECT_EQ(record->warnings, (std::vector<std::string>{"NO_CURATED_RULES", "NO_PART_DIAGNOSIS"}));
    EXPECT_EQ(record->diagnosis_status, "insufficient_evidence");
    EXPECT_TRUE(record->recommended_parts.empty());
    EXPECT_EQ(record->verification, "LOG_OBSERVATION_ONLY");
    EXPECT_EQ(record->reset, std::nullopt);
}

TEST(LegacyAnalyzeLog, ClueEvidenceKeepsCapitalsAndStopsAt180Characters) {
    const std::string tail(300, 'x');
    // The two-byte "é" stands before the match, so the evidence would start at the wrong place if
    // lower-casing changed the length of the text.
    auto record = legacy_analyze_log({"", ips_report("é panic: WATCHDOG TIMEOUT " + tail)});
    ASSERT_TRUE(record);
    ASSERT_EQ(clue_kinds(*record), std::vector<std::string>{"watchdog"});
    const std::string evidence = record->clues[0].get("evidence")->as_string();
    // "WATCHDOG TIMEOUT " takes 17 of the 180 characters, which leaves 163 of the 300 in the tail.
    EXPECT_EQ(evidence, "WATCHDOG TIMEOUT " + tail.substr(0, 180 - 17));
}

TEST(LegacyAnalyzeLog, ResetReports) {
    struct Case {
        std::string name;
        std::string raw;
        std::string kind;
        // Two for a confirmed report, three when "RESET_SCHEMA_UNSUPPORTED" is added.
        std::size_t warning_count;
        json::Value reset_count;
    };
    const std::string header = R"({"name":"Reset count","bug_type":"115","timestamp":"2024-05-01T03:00:00Z"})";
    // The plain texts have no header, so they stay unsupported even with both counts readable. The
    // last case has the right header and no counts, which is not enough either. The two large
    // numbers sit on both sides of the limit: 2^53 is refused and 2^53 - 1 is kept.
    const Case cases[] = {
        {"plain text", "Reset count: 3\nBoot failure count: 1", "unsupported_reset", 3, json::Value(3)},
        {"plus sign", "Reset count: +3", "unsupported_reset", 3, json::Value(3)},
        {"negative", "Reset count: -3", "unsupported_reset", 3, json::Value()},
        {"2^53", "Reset count: 9007199254740992", "unsupported_reset", 3, json::Value()},
        {"2^53 - 1", "Reset count: 9007199254740991", "unsupported_reset", 3, json::Value(9007199254740991)},
        {"confirmed", header + "\nReset count: 2\nBoot failure count: 0\nBoot stage: 7", "reset_counter", 2,
         json::Value(2)},
        {"header without counts", header, "unsupported_reset", 3, json::Value()},
    };
    for (const Case& c : cases) {
        auto record = legacy_analyze_log({"r.ips", c.raw});
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(record->kind, c.kind) << c.name;
        EXPECT_EQ(record->warnings.size(), c.warning_count) << c.name;
        EXPECT_EQ(record->warnings[0], "RESET_NOT_PART_DIAGNOSIS") << c.name;
        // Must stop the test when it fails, as the lines below dereference `reset`.
        ASSERT_TRUE(record->reset) << c.name;
        EXPECT_EQ(*record->reset->get("reset_count"), c.reset_count) << c.name;
        EXPECT_EQ(*record->reset->get("schema"), json::Value("observed_legacy_reset_v1"));
        EXPECT_EQ(*record->reset->get("schema_verified_on_iphone"), json::Value(false));
        // The reset branch sets no panic text.
        EXPECT_EQ(record->dorer_string, std::nullopt) << c.name;
        EXPECT_EQ(record->diagnosis_status, "insufficient_evidence");
    }
}

TEST(LegacyAnalyzeLog, LabelledValuesAreTheFirstLabelledLineOfTheRawText) {
    // The first "Date" line is indented and empty. It still decides, so the full date on the next
    // line is not used and the timestamp is none. "Hardware Model" has blanks on both sides and a
    // carriage return, all of which must go.
    auto record = legacy_analyze_log(
        {"r", "Reset count: 1\r\n  Date:  \nDate: 2024-05-01 10:00:00 +0700\nHardware Model:  iPhone9,3 \r\n"
              "CrashReporter Key: abc\nIncident Identifier: X-1\nBoot faults: wdog"});
    ASSERT_TRUE(record);
    EXPECT_EQ(record->timestamp, std::nullopt);
    EXPECT_EQ(record->device_identifier, "iPhone9,3");
    EXPECT_EQ(record->device_group_key, text::sha256_hex("abc"));
    EXPECT_EQ(record->incident_id, "X-1");
    EXPECT_EQ(*record->reset->get("boot_faults"), json::Value("wdog"));
    // A byte-order mark is not white space: the label right after it is not found.
    auto hidden = legacy_analyze_log({"r", "\xEF\xBB\xBFReset count: 1"});
    ASSERT_TRUE(hidden);
    EXPECT_EQ(hidden->kind, "unsupported");
}

TEST(LegacyAnalyzeLog, LimitsAndHostileTexts) {
    struct Case {
        std::string name;
        LogInput input;
        std::string code;  // empty: analysed
    };
    std::string boms;
    // 300,000 bytes, well under the limit, so the marks really reach the loop that strips them.
    for (int i = 0; i < 100'000; ++i) boms += "\xEF\xBB\xBF";
    // The size cases come in pairs, the limit itself and one byte more, to pin that both limits
    // are inclusive. The 10,000 nested brackets must be survived by the header reader; whatever it
    // returns, an array or a failure, counts as no header.
    const Case cases[] = {
        {"empty", {"a", ""}, "EMPTY_LOG"},
        {"empty before too long a name", {std::string(300, 'n'), ""}, "EMPTY_LOG"},
        {"exactly 2 MiB", {"", std::string(kMaxLogBytes, 'a')}, ""},
        {"one byte over", {"", std::string(kMaxLogBytes + 1, 'a')}, "INPUT_LIMIT"},
        {"256-byte name", {std::string(256, 'n'), "x"}, ""},
        {"257-byte name", {std::string(257, 'n'), "x"}, "INPUT_LIMIT"},
        {"byte-order marks", {"", boms}, ""},
        {"deep header", {"", std::string(10'000, '[') + std::string(10'000, ']')}, ""},
        {"invalid UTF-8", {"", "\xFF\xFE panic(cpu 0 caller 1): \xC3"}, ""},
    };
    for (const Case& c : cases) {
        const LogInput& input = c.input;
        auto record = legacy_analyze_log(input);
        if (c.code.empty()) {
            ASSERT_TRUE(record) << c.name << ": " << record.error().code;
            EXPECT_EQ(record->kind, "unsupported") << c.name;
            // For the invalid UTF-8 case this shows that the digest is of the bytes given, not of
            // the repaired text.
            EXPECT_EQ(record->sha256, text::sha256_hex(input.raw_text)) << c.name;
        } else {
            ASSERT_FALSE(record) << c.name;
            EXPECT_EQ(record.error().code, c.code) << c.name;
        }
    }
}

TEST(ParseReportDatetime, BothFormsAndRefusals) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<std::int64_t> seconds;
    };
    // The third text has a space but a colon in its offset; the offset reader refuses it, so the
    // RFC 3339 reader must take it. With -0130 the offset is added: 10:00 becomes 11:30 UTC, and
    // the .999 is dropped. "+07" fails on length, and 2023-02-29 on the leap test.
    const Case cases[] = {
        {"2024-05-01 10:00:00.00 +0700", 1714532400},
        {"2024-05-01T10:00:00+07:00", 1714532400},
        {"2024-05-01 10:00:00+07:00", 1714532400},
        {"2024-05-01 10:00:00 +0700", 1714532400},
        {"2024-05-01 10:00:00.999 -0130", 1714563000},
        {"2024-05-01 10:00:00. +0700", std::nullopt},
        {"2024-05-01 10:00:00 +07", std::nullopt},
        {"2024-02-30 10:00:00 +0700", std::nullopt},
        {"2023-02-29 10:00:00 +0700", std::nullopt},
        {"2024-05-01 10:00:00 +0700 ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    // An absent text is printed as "(none)", since it cannot be dereferenced for the message.
    for (const Case& c : cases) EXPECT_EQ(parse_report_datetime(c.text), c.seconds) << c.text.value_or("(none)");
}

}  // namespace
}  // namespace vkr::knowledge
