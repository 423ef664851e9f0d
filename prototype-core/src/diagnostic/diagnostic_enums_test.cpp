#include "diagnostic/diagnostic_enums.h"

#include <gtest/gtest.h>

#include "json/enum_checks_for_tests.h"

namespace vkr::diagnostic {
namespace {

TEST(DiagnosticEnums, EachMemberAcceptsOnlyItsOwnNames) {
    EXPECT_EQ(match_relevance_name("HIGH"), std::nullopt);
    EXPECT_EQ(match_relevance_name("NONE"), Relevance::None);
    EXPECT_EQ(match_discrimination_name("NONE"), Discrimination::None);
    EXPECT_EQ(outcome_from_json_value(json::Value("NORMALS")).error().code,
              "unknown variant `NORMALS`, expected one of `OL`, `NORMAL`, `FAULT_PERSISTS`, `POSITIVE`, "
              "`NEGATIVE`, `CONFLICT`, `ABORT`");
    EXPECT_EQ(json::to_json_text(Outcome::Ol), R"("OL")");
}

TEST(DiagnosticEnums, EveryVariantWrittenReadsBack) {
    json::expect_every_variant_round_trips<State>();
    json::expect_every_variant_round_trips<HypothesisStatus>();
    json::expect_every_variant_round_trips<Tev>();
    json::expect_every_variant_round_trips<Dcv>();
    json::expect_every_variant_round_trips<SourceType>();
    json::expect_every_variant_round_trips<Kind>();
    json::expect_every_variant_round_trips<Outcome>();
    json::expect_every_variant_round_trips<Direction>();
    json::expect_every_variant_round_trips<Relevance>();
    json::expect_every_variant_round_trips<Discrimination>();
}

}  // namespace
}  // namespace vkr::diagnostic
