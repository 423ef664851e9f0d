// The analysis command end to end: a pasted report reaches the page with its literal
// metadata and its repair triage built from the real recognition and watchdog fields.
#include <gtest/gtest.h>

#include <string>

#include "analysis/analyze_for_tests.h"
#include "command_list.h"

namespace vkr {
namespace {

using test_support::analyze;
using test_support::ShellHarness;
using test_support::text_at;

// An .ips report: the header line, then the body object whose panic string is given.
std::string ips_report(std::string_view product, std::string_view panic_string) {
    // The literals holding "(21E236)" need the x delimiter, because the bracket and quote after
    // the build number would end a plain raw string. The panic string is pasted in without
    // escaping, so callers pass it already escaped for JSON: the \n in their raw strings stays a
    // backslash and an n, which keeps the body valid.
    return std::string(R"x({"bug_type":"210","timestamp":"2024-05-02 10:11:12.00 +0700","os_version":"iPhone OS 17.4.1 (21E236)",)x") +
           R"("incident_id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"})" + "\n" +
           R"x({"build":"iPhone OS 17.4.1 (21E236)","product":")x" + std::string(product) +
           R"(","kernel":"Darwin Kernel Version 23.4.0: Fri Mar  8 23:30:58 PST 2024; root:xnu-10063.102.14~67/RELEASE_ARM64_T8101",)"
           R"("incident":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","date":"2024-05-02 10:11:09.34 +0700","panicString":")" +
           std::string(panic_string) + R"(","panicFlags":"0x2"})";
}

// The header and the body carry the same incident id but times about three seconds apart,
// 10:11:12.00 and 10:11:09.34, so the id is reported while the timestamp stays null.
TEST(AnalyzeTriage, AnSmcSensorArrayReportEndToEnd) {
    ShellHarness shell{command_list()};
    const std::string report = ips_report(
        "iPhone12,1",
        R"x(panic(cpu 1 caller 0xfffffff0270a1b2c): SMC PANIC - ASSERTION FAILED: target.cpp:77\nS. sensor array 0-3 is 0x40\nDebugger message: panic\nOS version: 21E236)x");
    const json::Value reply = analyze(shell, report, "smc.ips");

    EXPECT_EQ(text_at(reply, {"metadata_observations", "fields", "bug_type"}), "\"210\"");
    EXPECT_EQ(text_at(reply, {"metadata_observations", "fields", "incident_id"}),
              "\"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9\"");
    EXPECT_EQ(text_at(reply, {"metadata_observations", "fields", "timestamp"}), "null");  // two different times
    EXPECT_EQ(text_at(reply, {"metadata_observations", "relative_to"}), "\"INPUT_TEXT\"");

    const json::Value& triage = *reply.get("smart_triage");
    EXPECT_EQ(text_at(triage, {"source"}), "\"RAW_IPS\"");
    EXPECT_EQ(text_at(triage, {"status"}), "\"INSUFFICIENT_EVIDENCE\"");
    // The list is compared as serialized text, so the order of the reasons counts as well as their
    // presence.
    EXPECT_EQ(text_at(triage, {"blocked_reasons"}),
              R"(["READER_GATE_A_NOT_ACCEPTED","MAPPING_GATE_B_NOT_ACCEPTED","NO_APPLICABLE_REVIEWED_MAPPING"])");
    // Equality alone would also hold if both sides were empty or absent; the next check rules that
    // out by looking for a real value.
    EXPECT_EQ(text_at(triage, {"smc_observation", "arrays"}), text_at(reply, {"recognition", "smc_observation", "arrays"}));
    // The report writes the reading as 0x40, and 4 * 16 = 64 is the decimal number the JSON
    // carries.
    EXPECT_EQ(text_at(triage, {"smc_observation", "arrays"}).find("\"value\":64") != std::string::npos, true);
    EXPECT_EQ(text_at(triage, {"first_safe_check", "id"}), "\"L1_SMC_EVIDENCE_REVIEW\"");
    // The title quotes the reading in the report's own hexadecimal form, not as 64.
    EXPECT_NE(text_at(triage, {"first_safe_check", "title", "en"}).find("0x40"), std::string::npos);
}

TEST(AnalyzeTriage, AThermalMonitorPrs0WatchdogReportEndToEnd) {
    ShellHarness shell{command_list()};
    const std::string report = ips_report(
        "iPhone14,2",
        R"x(panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from com.apple.thermalmonitord in 180 seconds\nMissing sensor(s): Prs0\nDebugger message: panic\nOS version: 21E236)x");
    const json::Value reply = analyze(shell, report, "watchdog.ips");
    // This refers into the reply, which must outlive it; the pointer from get is dereferenced
    // unchecked, so a reply without triage breaks the test here.
    const json::Value& triage = *reply.get("smart_triage");
    EXPECT_EQ(text_at(reply, {"watchdog", "missing_sensors"}), R"(["Prs0"])");
    EXPECT_EQ(text_at(triage, {"first_safe_check", "id"}), "\"VERIFY_WATCHDOG_PRS0\"") << text_at(reply, {"watchdog"});
    // text_at gives serialized JSON, so the expected prefix includes the opening quote.
    EXPECT_TRUE(text_at(triage, {"first_safe_check", "title", "en"}).starts_with("\"Log text records"));
    // A report with no sensor array still carries the field, as an empty list.
    EXPECT_EQ(text_at(triage, {"smc_observation", "arrays"}), "[]");
}

}  // namespace
}  // namespace vkr
