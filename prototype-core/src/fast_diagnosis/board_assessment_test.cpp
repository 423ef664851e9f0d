/*
 * Checks the answer to a board checklist and the two device model predicates with tables of
 * literal cases. Checklists are written as JSON text and parsed, and lists are compared as parsed
 * values, so spacing in the literals does not matter. One test covers the members that change with
 * the input, another pins one entire reply as text, and the last runs both predicates over the
 * same strings.
 */
#include "fast_diagnosis/board_assessment.h"

#include <gtest/gtest.h>

#include "fast_diagnosis/fast_fixtures_for_tests.h"
#include "json/writer.h"

namespace vkr::fast {
namespace {

using test_fixtures::parse;

// Expected when no key is given. Adjacent raw literals join into one JSON text, and since arrays
// compare in order, the keys must stand here in the order of kBoardChecklistKeys.
constexpr std::string_view kAllKeysMissing =
    R"(["model","revision","architecture","external_evidence","section_evidence","damage","repair_history",)"
    R"("replacement","compatibility","pairing_limits","data_risk","equipment","competence","customer_consent",)"
    R"("stop_plan"])";

TEST(BoardAssessment, ReasonAndMissingByInput) {
    struct Case {
        std::string_view input;
        std::string_view reason;
        // The view is also empty for the cases that are only about the reason, so a case that
        // expects nothing to be missing would have to be written as "[]".
        std::string_view missing;  // empty: not compared
    };
    // The reasons have an order: with compatibility false and data_risk true both would apply, and
    // INCOMPATIBLE_REPLACEMENT wins. Data risk is named only once compatibility does not object,
    // and the general reason is what remains.
    const Case cases[] = {
        {"null", "NO_APPROVED_MAPPING_OR_INTERVENTION", kAllKeysMissing},
        {"[1,2]", "NO_APPROVED_MAPPING_OR_INTERVENTION", kAllKeysMissing},
        {R"("compatibility")", "NO_APPROVED_MAPPING_OR_INTERVENTION", kAllKeysMissing},
        {R"({"compatibility":false,"data_risk":true})", "INCOMPATIBLE_REPLACEMENT", ""},
        {R"({"compatibility":true,"data_risk":true})", "CUSTOMER_DATA_RISK", ""},
        {R"({"compatibility":true,"data_risk":false})", "NO_APPROVED_MAPPING_OR_INTERVENTION", ""},
        {R"({"compatibility":true})", "NO_APPROVED_MAPPING_OR_INTERVENTION", ""},
        // Only booleans count.
        {R"({"compatibility":"false","data_risk":"true"})", "NO_APPROVED_MAPPING_OR_INTERVENTION", ""},
        // Blanks and false are given; the empty text and null are not.
        {R"({"model":"iPhone14,2","revision":null,"architecture":" ","external_evidence":"",)"
         R"("section_evidence":"x","damage":"x","repair_history":"x","replacement":"x","compatibility":true,)"
         R"("pairing_limits":"x","data_risk":false,"equipment":"x","competence":"x","customer_consent":false,)"
         R"("stop_plan":0})",
         "NO_APPROVED_MAPPING_OR_INTERVENTION", R"(["revision","external_evidence"])"},
        // What a session view sends: the model and a missing revision.
        {R"({"model":"iPhone14,2","revision":null})", "NO_APPROVED_MAPPING_OR_INTERVENTION",
         R"(["revision","architecture","external_evidence","section_evidence","damage","repair_history",)"
         R"("replacement","compatibility","pairing_limits","data_risk","equipment","competence",)"
         R"("customer_consent","stop_plan"])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const json::Value input = parse(c.input);
        const json::Value result = fast_board_assessment(input);
        EXPECT_EQ(*result.get("reason"), json::Value(c.reason));
        // The input comes back as it was given, even when it is null, an array or a text and so
        // had no members to assess.
        EXPECT_EQ(*result.get("reported"), input);
        if (!c.missing.empty()) {
            EXPECT_EQ(*result.get("missing"), parse(c.missing));
        }
    }
}

TEST(BoardAssessment, ConstantMembersAuthoriseNothing) {
    const json::Value result = fast_board_assessment(parse(R"({"customer_consent":true})"));
    // The whole text is compared, so a member added to the reply or dropped from it fails here
    // too. One of the fifteen keys is given, which leaves fourteen in "missing", and the given
    // consent moves none of the authorisation flags away from false.
    EXPECT_EQ(json::compact_json_text(result),
              R"({"allowed_section_claims":["UPPER_BOARD_SUSPECTED","LOWER_BOARD_SUSPECTED",)"
              R"("INTERLAYER_CONNECTION_SUSPECTED","BOARD_SECTION_UNRESOLVED","MULTIPLE_FAULTS_POSSIBLE"],)"
              R"("architecture_verified":false,"l3_authorized":false,"l4_authorized":false,)"
              R"("missing":["model","revision","architecture","external_evidence","section_evidence","damage",)"
              R"("repair_history","replacement","compatibility","pairing_limits","data_risk","equipment",)"
              R"("competence","stop_plan"],"reason":"NO_APPROVED_MAPPING_OR_INTERVENTION",)"
              R"("replacement_allowed":false,"reported":{"customer_consent":true},)"
              R"("section":"BOARD_SECTION_UNRESOLVED","source_level":"TECHNICIAN_PROPOSED_METHOD",)"
              R"("status":"EXPERT_REVIEW_ONLY"})");
}

TEST(IphoneModelIdentifier, AcceptsOnlyThePlainForm) {
    struct Case {
        std::string_view text;
        bool accepted;
    };
    // Digits are needed on both sides of one comma and nothing may follow: "iPhone14," lacks the
    // second number, and "iPhone14,2,1" has a rest after it. The twenty-digit number shows that
    // the digits are not converted to an integer that could overflow.
    const Case cases[] = {
        {"iPhone14,2", true},     {"iPhone1,1", true},     {"iPhone014,02", true},
        {"iPhone99999999999999999999,1", true},
        {"iPhone14", false},      {"iPhone,2", false},     {"iPhone14,", false},
        {"iPhone14,2,1", false},  {"iPhone14,2a", false},  {"iPhone14,2 ", false},
        {" iPhone14,2", false},   {"iphone14,2", false},   {"iPad13,4", false},
        {"iPhone\xd9\xa1,2", false},  // an Arabic-Indic digit
        {"", false},              {"UNKNOWN", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_iphone_model_identifier(c.text), c.accepted) << c.text;
        // The supported models are the identifiers plus the one word "UNKNOWN", so the expectation
        // is derived from the same column instead of a second one.
        EXPECT_EQ(is_fast_supported_model(c.text), c.accepted || c.text == "UNKNOWN") << c.text;
    }
}

}  // namespace
}  // namespace vkr::fast
