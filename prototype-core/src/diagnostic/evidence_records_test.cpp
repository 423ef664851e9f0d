/*
 * Checks how an `Evidence` and the `Record` that wraps it are read from JSON and written back.
 * Member cases and array forms go through the text reader and the value reader side by side, so
 * that both accept the same input and fail with the same description. The later tests write an
 * entry out, read it back and compare it with the original, then break one evidence object inside
 * a stored session. Failure texts are mostly compared whole, so a change to a field list or to a
 * message's wording shows up here.
 */
#include "diagnostic/evidence_records.h"

#include <gtest/gtest.h>

#include "diagnostic/fixtures_for_tests.h"
#include "diagnostic/session.h"

namespace vkr::diagnostic {
namespace {

using test_fixtures::expect_member_cases;
using test_fixtures::MemberCase;
using test_fixtures::read_both;
using test_fixtures::text_with_member;

// Tail of the refusal for an unknown evidence key. It names the fields in declared order, so
// adding, renaming or moving an `Evidence` field means changing this text too.
constexpr std::string_view kEvidenceFields =
    "expected one of `session_id`, `test_execution_id`, `test_definition_id`, `test_definition_version`, "
    "`permitted_hypothesis_ids`, `reported_hypothesis_ids`, `raw`, `outcome`, `direction`, `metadata_complete`, "
    "`polarity_correct`, `contact_valid`, `powered_off`, `independent_control_ref`";

TEST(EvidenceRecords, EvidenceMembers) {
    const std::string unknown = "unknown field `note`, " + std::string(kEvidenceFields);
    const std::string unknown_case = "unknown field `Raw`, " + std::string(kEvidenceFields);
    // A missing key and a null differ by field. `independent_control_ref` may be either; `raw`
    // accepts null as a value but must be present; `powered_off` refuses both, each with its own
    // message.
    const MemberCase cases[] = {
        {"independent_control_ref", std::nullopt, ""},
        {"independent_control_ref", "null", ""},
        {"independent_control_ref", "1", "invalid type: integer `1`, expected a string"},
        {"note", "1", unknown},
        {"Raw", "1", unknown_case},
        {"metadata_complete", std::nullopt, "missing field `metadata_complete`"},
        {"powered_off", std::nullopt, "missing field `powered_off`"},
        {"powered_off", "null", "invalid type: null, expected a boolean"},
        {"raw", std::nullopt, "missing field `raw`"},
        {"raw", "null", ""},
        {"raw", R"("text")", ""},
        {"raw", "-2.5", ""},
        {"raw", R"([1,{"b":2,"a":1}])", ""},
        {"test_definition_version", "1", "invalid type: integer `1`, expected a string"},
        {"test_definition_version", R"("1")", ""},
        {"outcome", R"("ol")",
         "unknown variant `ol`, expected one of `OL`, `NORMAL`, `FAULT_PERSISTS`, `POSITIVE`, `NEGATIVE`, "
         "`CONFLICT`, `ABORT`"},
        {"direction", R"("NORMAL")",
         "unknown variant `NORMAL`, expected one of `POSITIVE`, `NEGATIVE`, `NEUTRAL`, `AMBIGUOUS`"},
        {"reported_hypothesis_ids", R"(["H1",null])", "invalid type: null, expected a string"},
    };
    // Each case is read as text and as a value; the text side's position suffix is cut off before
    // its message is compared.
    expect_member_cases(test_fixtures::evidence(), cases);
}

TEST(EvidenceRecords, HistoryEntryMembers) {
    const Record entry{test_fixtures::evidence(), Tev::Partial, Dcv::Partial, false, std::nullopt, -30};
    // A complete evidence object with `"note":1` put in front of its first member. It serves below
    // as the raw text of the entry's `evidence` member.
    const std::string strict_evidence = text_with_member(test_fixtures::evidence(), "note", "1");
    const std::string strict_failure = "unknown field `note`, " + std::string(kEvidenceFields);
    // The entry skips an unknown `note`, whatever it holds, while the same key inside its evidence
    // is refused. The `dcv` case shows that an enum word is also accepted as the single key of an
    // object holding null.
    const MemberCase cases[] = {
        {"reason", std::nullopt, ""},
        {"reason", R"("session_id")", ""},
        {"at", "1.5", "invalid type: floating point `1.5`, expected i64"},
        {"at", "-5", ""},
        {"note", R"({"x":[1,2]})", ""},
        {"quarantined", std::nullopt, "missing field `quarantined`"},
        {"tev", R"("CONFIRMED")", "unknown variant `CONFIRMED`, expected one of `VALID`, `PARTIAL`, `INVALID`"},
        {"dcv", R"({"CONFIRMED":null})", ""},
        // The evidence inside an entry is as strict as anywhere.
        {"evidence", strict_evidence, strict_failure},
    };
    expect_member_cases(entry, cases);
}

TEST(EvidenceRecords, PositionalForms) {
    json::Array values;
    const json::Value object = evidence_to_json_value(test_fixtures::evidence());
    // An array is read by place, so the values are collected in the order of the record table and
    // not in the order the object keeps its keys.
    for (std::string_view name : json::record_table<Evidence>.names) values.push_back(*object.get(name));
    const std::string fourteen = json::compact_json_text(json::Value(values));
    EXPECT_EQ(read_both<Evidence>(fourteen), std::make_pair(std::string("ok"), std::string("ok")));
    // Drops `independent_control_ref`. An object may leave that key out, but an array that ends
    // before it fails with length 13.
    values.pop_back();
    EXPECT_EQ(read_both<Evidence>(json::compact_json_text(json::Value(values))).second,
              "invalid length 13, expected struct Evidence with 14 elements");
    // Only the value side is compared, as its messages carry no position. The evidence array
    // counts as one element: with two grades, the flag, the reason and the time that makes six;
    // without the time, five.
    EXPECT_EQ(read_both<Record>(R"([)" + fourteen + R"(,"VALID","PARTIAL",false,null,0])").second, "ok");
    EXPECT_EQ(read_both<Record>(R"([)" + fourteen + R"(,"VALID","PARTIAL",false,null])").second,
              "invalid length 5, expected struct Record with 6 elements");
    EXPECT_EQ(read_both<Record>("true").second, "invalid type: boolean `true`, expected struct Record");
}

TEST(EvidenceRecords, WrittenFormsReadBackEqual) {
    Record entry{test_fixtures::evidence(), Tev::Invalid, Dcv::Insufficient, true, "permitted_hypothesis_ids", -1};
    // Keys out of byte order, an exponent and an escaped letter, so that the written text has to
    // differ from this input.
    entry.evidence.raw = *json::json_value_from_str(R"({ "z" : [ 1e2 , "\u00e9" ], "a" : null })");
    std::string text;
    write_record_json(text, entry);
    // `a` now comes before `z`, `1e2` is written as `100.0` and the escape as the letter itself.
    // The entry's own fields keep their declared order.
    EXPECT_NE(text.find(R"("raw":{"a":null,"z":[100.0,"é"]},"outcome":"POSITIVE")"), std::string::npos);
    EXPECT_NE(text.find(R"("independent_control_ref":null},"tev":"INVALID","dcv":"INSUFFICIENT","quarantined":true,)"
                        R"("reason":"permitted_hypothesis_ids","at":-1})"),
              std::string::npos);
    json::TextReader reader(text);
    const Result<Record> back = read_record_json(reader);
    ASSERT_TRUE(back) << back.error().code;
    EXPECT_EQ(*back, entry);
    const Result<Record> from_value = record_from_json_value(record_to_json_value(entry));
    ASSERT_TRUE(from_value) << from_value.error().code;
    EXPECT_EQ(*from_value, entry);

    std::string evidence_text;
    write_evidence_json(evidence_text, entry.evidence);
    json::TextReader evidence_reader(evidence_text);
    const Result<Evidence> evidence = read_evidence_json(evidence_reader);
    ASSERT_TRUE(evidence) << evidence.error().code;
    EXPECT_EQ(*evidence, entry.evidence);
    // A failed read would give a default `Evidence`, whose empty `session_id` cannot equal the
    // fixture's, so the fallback cannot hide a failure.
    EXPECT_EQ(evidence_from_json_value(evidence_to_json_value(entry.evidence)).value_or(Evidence{}), entry.evidence);
}

TEST(EvidenceRecords, AStrictEvidenceFailsTheWholeStoredSession) {
    Session session = test_fixtures::full_session();
    std::string text;
    write_session_json(text, session);
    // Matches the first history entry only: the quarantined one holds `x0` as its control
    // reference and is graded `INVALID`.
    const std::string_view marker = R"("powered_off":false,"independent_control_ref":null},"tev":"VALID")";
    const std::size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos);
    // The offset of `}` within the marker places the new member just before the evidence object
    // closes, giving `null,"Note":1},"tev"`. The text stays valid JSON, so the read fails on the
    // key and not on syntax.
    text.insert(at + marker.find('}'), R"(,"Note":1)");
    const Result<Session> read = session_from_json_str(text);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error().code.starts_with("unknown field `Note`, expected one of `session_id`"))
        << read.error().code;
    // The session is written on a single line, so the line number is fixed; the column depends on
    // the fixture's contents and is left open.
    EXPECT_NE(read.error().code.find(" at line 1 column "), std::string::npos);
}

}  // namespace
}  // namespace vkr::diagnostic
