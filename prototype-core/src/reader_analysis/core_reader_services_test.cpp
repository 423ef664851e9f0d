/*
 * Runs one watchdog fixture through the checked analysis with the compiled-in pack, then checks
 * that it equals the unchecked result and that metadata, recognition and triage hold real content.
 */
#include "reader_analysis/core_reader_services.h"


#include <gtest/gtest.h>

#include "json/writer.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reply_at_for_tests.h"

namespace vkr::dorer {
namespace {

using for_tests::fixture;

TEST(CoreReaderServices, TheProgramsAnalysisCarriesRealMetadataRecognitionAndTriage) {
    const std::string report = fixture("watchdog_thermal.ips");
    const json::Value result = reader_analyze_checked(report, "crash.ips", recognition_db::PackSource::compiled_in_only()).value();
    EXPECT_EQ(result, reader_analyze(report, "crash.ips"));
    const json::Value& metadata = *result.get("metadata_observations");
    EXPECT_EQ(*metadata.get("fields")->get("bug_type"), json::Value("210"));
    EXPECT_EQ(*metadata.get("relative_to"), json::Value("INPUT_TEXT"));
    // An absent member comes back as a null pointer, so this passes only when recognition carries
    // no error mark.
    EXPECT_FALSE(result.get("recognition")->get("error"));
    EXPECT_EQ(*result.get("recognition")->get("smc_observation")->get("version"), json::Value("smc-literal-v1"));
    const json::Value& triage = *result.get("smart_triage");
    EXPECT_EQ(*triage.get("status"), json::Value("INSUFFICIENT_EVIDENCE"));
    EXPECT_EQ(*triage.get("source"), json::Value("RAW_IPS"));
    // Compared as compact text, so the order of the reasons counts too, and a fault's code among
    // them would fail here.
    EXPECT_EQ(json::compact_json_text(*triage.get("blocked_reasons")),
              R"(["READER_GATE_A_NOT_ACCEPTED","MAPPING_GATE_B_NOT_ACCEPTED","NO_APPLICABLE_REVIEWED_MAPPING"])");
}

}  // namespace
}  // namespace vkr::dorer
