/*
 * Pins the JSON contract of the diagnostic enumerations: the exact spellings, their order, the
 * shapes accepted on reading and the wording of failures. The name lists are written out again
 * here rather than derived from the table, so a rename or reordering in the header fails until
 * both places agree. One enumeration, HypothesisStatus, stands for all in the table of accepted
 * forms, and a round trip then covers every enumeration.
 */
#include "diagnostic/diagnostic_enums.h"

#include <gtest/gtest.h>

#include <string_view>
#include <type_traits>
#include <vector>

#include "json/enum_checks_for_tests.h"
#include "json/reader.h"

namespace vkr::diagnostic {
namespace {

TEST(DiagnosticEnums, EachMemberAcceptsOnlyItsOwnNames) {
    // HIGH is a Discrimination name, so the Relevance lookup must find nothing, while NONE belongs
    // to both and must give each its own variant.
    EXPECT_EQ(match_relevance_name("HIGH"), std::nullopt);
    EXPECT_EQ(match_relevance_name("NONE"), Relevance::None);
    EXPECT_EQ(match_discrimination_name("NONE"), Discrimination::None);
    // NORMALS begins with a valid name, which shows that the whole string has to match and not
    // just a prefix.
    EXPECT_EQ(outcome_from_json_value(json::Value("NORMALS")).error().code,
              "unknown variant `NORMALS`, expected one of `OL`, `NORMAL`, `FAULT_PERSISTS`, `POSITIVE`, "
              "`NEGATIVE`, `CONFLICT`, `ABORT`");
    EXPECT_EQ(json::to_json_text(Outcome::Ol), R"("OL")");
}

// The names in declared order: the position of each is its value.
TEST(DiagnosticEnums, NamesAndPositions) {
    using Names = std::vector<std::string_view>;
    // The tag passes the enumeration as a type, with no value of it needed. Copying into a vector
    // gives every list the same type whatever its length, so one comparison form serves them all.
    auto names = []<class E>(std::type_identity<E>) {
        const auto& table = json::enum_table<E>.names;
        return Names(table.begin(), table.end());
    };
    EXPECT_EQ(names(std::type_identity<State>{}),
              (Names{"HYPOTHESIS_SET_ACTIVE", "AWAITING_USER_RESULT", "RETRY_REQUIRED", "TEST_ABORTED",
                     "EVIDENCE_QUARANTINED", "SESSION_SUSPENDED", "MAX_RETRY_REACHED", "MANUAL_REVIEW_REQUIRED",
                     "INSUFFICIENT_EVIDENCE", "MULTIPLE_FAULTS_CANDIDATE", "CAUSE_NOT_IDENTIFIED"}));
    EXPECT_EQ(names(std::type_identity<HypothesisStatus>{}),
              (Names{"ACTIVE", "SUPPORTED", "WEAKENED", "UNRESOLVED", "RULED_OUT_WITH_EVIDENCE"}));
    EXPECT_EQ(names(std::type_identity<SourceType>{}),
              (Names{"RAW_DORER_LOG", "THIRD_PARTY_ANALYZER_OUTPUT", "AUTHOR_REPORTED_DIAGNOSIS",
                     "USER_INTERPRETATION"}));
    EXPECT_EQ(names(std::type_identity<Kind>{}),
              (Names{"OBSERVATION", "FLEX_CONTROL", "DIODE", "CONTINUITY", "JUMPER", "IC_REPLACEMENT"}));
    EXPECT_EQ(names(std::type_identity<Relevance>{}), (Names{"DIRECT", "INDIRECT", "NONE"}));
    EXPECT_EQ(names(std::type_identity<Discrimination>{}), (Names{"HIGH", "MEDIUM", "LOW", "NONE"}));
    EXPECT_EQ(names(std::type_identity<Outcome>{}),
              (Names{"OL", "NORMAL", "FAULT_PERSISTS", "POSITIVE", "NEGATIVE", "CONFLICT", "ABORT"}));
    EXPECT_EQ(names(std::type_identity<Direction>{}), (Names{"POSITIVE", "NEGATIVE", "NEUTRAL", "AMBIGUOUS"}));
    EXPECT_EQ(names(std::type_identity<Tev>{}), (Names{"VALID", "PARTIAL", "INVALID"}));
    EXPECT_EQ(names(std::type_identity<Dcv>{}), (Names{"CONFIRMED", "PARTIAL", "INSUFFICIENT", "CONTRADICTED"}));
    // The engine tests kinds in pairs and outcomes by position.
    EXPECT_EQ(static_cast<int>(Kind::Diode), 2);
    EXPECT_EQ(static_cast<int>(Kind::IcReplacement), 5);
    // Positions count from 0, so POSITIVE, the fourth outcome, is 3; putting a new outcome ahead
    // of it would change that.
    EXPECT_EQ(static_cast<int>(Outcome::Positive), 3);
    // A shared name is read at its own position in each enumeration.
    EXPECT_EQ(match_tev_name("PARTIAL"), Tev::Partial);
    EXPECT_EQ(match_dcv_name("PARTIAL"), Dcv::Partial);
    EXPECT_EQ(match_outcome_name("NEGATIVE"), Outcome::Negative);
    EXPECT_EQ(match_direction_name("NEGATIVE"), Direction::Negative);
    // NONE is the third relevance but the fourth discrimination, so the same text gives 2 here and
    // 3 below.
    EXPECT_EQ(static_cast<int>(*match_relevance_name("NONE")), 2);
    EXPECT_EQ(static_cast<int>(*match_discrimination_name("NONE")), 3);
}

// Runs each text through two routes, straight from JSON text and through a parsed json::Value, and
// expects the same verdict from both.
TEST(DiagnosticEnums, AcceptedForms) {
    struct Case {
        std::string_view text;
        std::string_view failure;  // empty: reads as SUPPORTED
    };
    // A variant reads from a bare string or from an object whose single key is the name and whose
    // value is null. The failing cases vary one thing at a time: letter case, a trailing space, a
    // payload other than null, no key or two keys, and a top-level value that is neither string
    // nor object.
    const Case cases[] = {
        {R"("SUPPORTED")", ""},
        {R"({"SUPPORTED":null})", ""},
        {" {\n \"SUPPORTED\"\t:\r null } ", ""},
        {R"("supported")", "unknown variant `supported`, expected one of `ACTIVE`, `SUPPORTED`, `WEAKENED`, "
                           "`UNRESOLVED`, `RULED_OUT_WITH_EVIDENCE`"},
        {R"("Supported")", "unknown variant `Supported`, expected one of `ACTIVE`, `SUPPORTED`, `WEAKENED`, "
                           "`UNRESOLVED`, `RULED_OUT_WITH_EVIDENCE`"},
        {R"("SUPPORTED ")", "unknown variant `SUPPORTED `, expected one of `ACTIVE`, `SUPPORTED`, `WEAKENED`, "
                            "`UNRESOLVED`, `RULED_OUT_WITH_EVIDENCE`"},
        {R"({"SUPPORTED":0})", "invalid type: integer `0`, expected unit"},
        {R"({"SUPPORTED":{}})", "invalid type: map, expected unit"},
        {R"({"SUPPORTED":[]})", "invalid type: sequence, expected unit"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {R"({"SUPPORTED":null,"ACTIVE":null})", "invalid value: map, expected map with a single key"},
        {"1", "invalid type: integer `1`, expected string or map"},
        {"null", "invalid type: null, expected string or map"},
        {"true", "invalid type: boolean `true`, expected string or map"},
    };
    for (const Case& c : cases) {
        const Result<HypothesisStatus> from_text = json::from_json_text<HypothesisStatus>(c.text);
        // The parsed value is dereferenced unchecked, so each text in the table must be
        // well-formed JSON; the failures under test come from reading the enumeration, not from
        // the parser.
        const Result<HypothesisStatus> from_value = hypothesis_status_from_json_value(*json::json_value_from_str(c.text));
        if (c.failure.empty()) {
            // The fallback is Active, not Supported, so a failed read cannot pass as a success.
            EXPECT_EQ(from_text.value_or(HypothesisStatus::Active), HypothesisStatus::Supported) << c.text;
            EXPECT_EQ(from_value.value_or(HypothesisStatus::Active), HypothesisStatus::Supported) << c.text;
        } else {
            // Both routes must fail. ASSERT leaves the test at once, so error() below is not
            // called on a result that succeeded.
            ASSERT_FALSE(from_text || from_value) << c.text;
            // The text route adds a position after the message, so only the leading part is
            // compared; the value route has no position and must match exactly.
            EXPECT_EQ(from_text.error().code.substr(0, c.failure.size()), c.failure) << c.text;
            // None of the failing texts contains a line break, which is why the line is 1 for all
            // of them. A failing case with a newline before the error would need another check.
            EXPECT_NE(from_text.error().code.find(" at line 1 column "), std::string::npos) << c.text;
            EXPECT_EQ(from_value.error().code, c.failure) << c.text;
        }
    }
    EXPECT_EQ(dcv_to_json_value(Dcv::Confirmed), json::Value("CONFIRMED"));
    std::string text;
    write_state_json(text, State::CauseNotIdentified);
    EXPECT_EQ(text, R"("CAUSE_NOT_IDENTIFIED")");
}

// Add a line here for each new enumeration; nothing in this list is gathered automatically.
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
