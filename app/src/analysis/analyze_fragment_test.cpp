// The analysis command on a report the strict parser cannot read: an OCR-like copy whose
// body is cut off and whose glyphs are damaged still reaches the page as a literal
// observation, marked as a text fragment, with the strict result kept beside it.
#include <gtest/gtest.h>

#include <string>

#include "analysis/analyze_for_tests.h"
#include "command_list.h"

namespace vkr {
namespace {

using test_support::analyze;
using test_support::ShellHarness;
using test_support::text_at;

constexpr std::string_view kFragmentWarning =
    "PARTIAL_TEXT_FRAGMENT: Literal fields only; malformed/truncated input remains Unsupported. Not a verified raw "
    "Dorer report.";

// A header line, then a body cut off inside its panic string; OCR read the product with a
// stray glyph and a full stop for the comma, and a code with a capital O for the zero.
const std::string kDamagedReport =
    R"x({"bug_type":"210","timestamp":"2024-05-09 18:31:27.00 +0700","os_version":"iPhone OS 17.4.1 (21E236)",)x"
    R"("incident_id":"0F1E2D3C-4B5A-4697-8877-665544332211"})"
    "\n{\n  \"product\" : \"WiPhone15.3\",\n"
    R"(  "panicString" : "panic(cpu 2 caller 0xfffffff0286b9c04): SMC PANIC - ASSERTION FAILED at Ox1F)";

std::string last_of(const json::Value& value, std::initializer_list<std::string_view> path) {
    const json::Value* at = &value;
    for (std::string_view key : path) at = at ? at->get(key) : nullptr;
    if (!at || !at->is_array() || at->as_array().empty()) return "<none>";
    return at->as_array().back().as_string();
}

TEST(AnalyzeFragment, DamagedReportIsObservedLiterallyBesideTheStrictResult) {
    ShellHarness shell{command_list()};
    const json::Value reply = analyze(shell, kDamagedReport, "crash.ips");

    EXPECT_EQ(text_at(reply, {"input_integrity"}), "\"PARTIAL_OR_MALFORMED_TEXT_OBSERVATION\"");
    EXPECT_EQ(last_of(reply, {"parse_warnings"}), kFragmentWarning);
    EXPECT_EQ(last_of(reply, {"smart_triage", "blocked_reasons"}), "MALFORMED_INPUT_OBSERVATION_ONLY");
    EXPECT_EQ(text_at(reply, {"smart_triage", "source"}), "\"TEXT_FRAGMENT\"");
    EXPECT_EQ(text_at(reply, {"dorer_string"}),
              "\"panic(cpu 2 caller 0xfffffff0286b9c04): SMC PANIC - ASSERTION FAILED at Ox1F\"");
    EXPECT_EQ(text_at(reply, {"bug_type"}), "\"210\"");
    EXPECT_EQ(text_at(reply, {"incident_id"}), "\"0F1E2D3C-4B5A-4697-8877-665544332211\"");

    // The strict reading stays as it was: unsupported, without a panic text.
    EXPECT_EQ(text_at(reply, {"strict_parser_result", "format"}), "\"Unsupported\"");
    EXPECT_EQ(text_at(reply, {"strict_parser_result", "dorer_string"}), "\"\"");

    // The literal reading: marked as a fragment, the damaged product only a glyph candidate,
    // the damaged code reported raw.
    const json::Value& observation = *reply.get("partial_input_observation");
    EXPECT_EQ(text_at(observation, {"source_type"}), "\"TEXT_FRAGMENT_NOT_RAW_REPORT\"");
    EXPECT_EQ(text_at(observation, {"evidence_level"}), "\"LITERAL_TEXT_OBSERVATION\"");
    EXPECT_EQ(text_at(observation, {"device_info", "model_identifier"}), "null");
    EXPECT_EQ(text_at(observation, {"device_info", "model_candidate", "value"}), "\"iPhone15,3\"");
    EXPECT_EQ(text_at(observation, {"device_info", "model_candidate", "evidence", "substitutions"}),
              R"([{"from":".","index":9,"to":","}])");
    EXPECT_EQ(text_at(observation, {"device_info", "ios_version"}), "\"17.4.1\"");
    EXPECT_EQ(text_at(observation, {"ambiguous_fields"}),
              R"([{"end_byte":76,"field":"TECHNICAL_CODE","raw":"Ox1F","reason":"UNCERTAIN_NUMERIC_CHARACTERS_NO_REPAIR",)"
              R"("relative_to":"DORER_EXCERPT","start_byte":72,"status":"AMBIGUOUS"}])");
    EXPECT_EQ(text_at(observation, {"readability"}), "\"PARTIAL\"");
    EXPECT_EQ(text_at(reply, {"device_identifier"}), "null");
    EXPECT_EQ(text_at(reply, {"os_version"}), "\"17.4.1\"");
}

TEST(AnalyzeFragment, TwoPanicsInOneDamagedTextAreNotMerged) {
    ShellHarness shell{command_list()};
    const json::Value reply = analyze(shell, kDamagedReport + " panic(cpu 0 caller 0x1): again", "crash.ips");
    EXPECT_EQ(text_at(reply, {"input_integrity"}), "\"UNSUPPORTED\"");
    EXPECT_EQ(last_of(reply, {"parse_warnings"}), "MULTIPLE_DORER_OR_INCIDENT_FRAGMENTS_NOT_MERGED");
    EXPECT_EQ(text_at(reply, {"partial_input_observation"}), "<absent>");
    EXPECT_EQ(text_at(reply, {"strict_parser_result"}), "<absent>");
}

}  // namespace
}  // namespace vkr
