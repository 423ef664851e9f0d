/*
 * Pins the JSON form of definitions and executions: the member values, the exact refusal texts and
 * the bytes written. The member tests change one field of a valid record; the text tests compare
 * with literals, then read the text back and compare again. The last test covers the generated
 * records of the fast flow. The literals matter because the snapshot text is hashed, so a change
 * in them means a change in stored data.
 */
#include "diagnostic/test_records.h"

#include <gtest/gtest.h>

#include "diagnostic/fixtures_for_tests.h"
#include "text/sha256.h"

namespace vkr::diagnostic {
namespace {

using test_fixtures::expect_member_cases;
using test_fixtures::MemberCase;
using test_fixtures::read_both;

TEST(TestRecords, DefinitionMembers) {
    // `priority` is a 32-bit unsigned field, so 4294967295 is the last value that fits and one
    // more is refused as an invalid value, while `1.5` is refused as a wrong type. Enum names are
    // matched by case, and `{"NONE":null}` is the map form of a plain variant name.
    const MemberCase cases[] = {
        {"priority", "4294967295", ""},
        {"priority", "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {"priority", "-1", "invalid value: integer `-1`, expected u32"},
        {"priority", "1.5", "invalid type: floating point `1.5`, expected u32"},
        {"priority", "null", "invalid type: null, expected u32"},
        {"version", "1", "invalid type: integer `1`, expected a string"},
        {"version", "null", "invalid type: null, expected a string"},
        {"permitted_hypothesis_ids", "null", "invalid type: null, expected a sequence"},
        {"permitted_hypothesis_ids", "[]", ""},
        {"kind", R"("jumper")",
         "unknown variant `jumper`, expected one of `OBSERVATION`, `FLEX_CONTROL`, `DIODE`, `CONTINUITY`, `JUMPER`, "
         "`IC_REPLACEMENT`"},
        {"relevance", R"("HIGH")", "unknown variant `HIGH`, expected one of `DIRECT`, `INDIRECT`, `NONE`"},
        {"discrimination", R"({"NONE":null})", ""},
        {"provenance", std::nullopt, "missing field `provenance`"},
        {"ID", R"("T1")",
         "unknown field `ID`, expected one of `id`, `version`, `kind`, `model`, `board_revision`, "
         "`permitted_hypothesis_ids`, `relevance`, `discrimination`, `priority`, `provenance`"},
    };
    expect_member_cases(test_fixtures::definition("T1"), cases);
}

TEST(TestRecords, ExecutionMembers) {
    // 9223372036854775808 is one past the largest signed 64-bit value. `1.0` is refused although
    // it is whole, because the reader goes by the number's written form.
    const MemberCase cases[] = {
        {"issued_at", "-1", ""},
        {"expires_at", "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64"},
        {"expires_at", "1.0", "invalid type: floating point `1.0`, expected i64"},
        {"definition_version", "null", "invalid type: null, expected a string"},
        {"extra", R"({"nested":[{"a":null}]})", ""},
        // A key that differs only in letter case is skipped; `id` is then missing.
        {"id", std::nullopt, "missing field `id`"},
    };
    expect_member_cases(test_fixtures::execution(), cases);
    // Here `ID` is skipped as an unknown key, which leaves `id` unfilled, so the error names the
    // missing field and not the odd key. A definition with the same key is refused for the key
    // itself.
    EXPECT_EQ(read_both<Execution>(R"({"ID":"x","definition_id":"T1","definition_version":"1",)"
                                   R"("permitted_hypothesis_ids":[],"issued_at":0,"expires_at":0})")
                  .second,
              "missing field `id`");
}

TEST(TestRecords, OptionalExecutionIsNullOrARecord) {
    // A leading `n` commits the reader to the literal `null`: `nul` ends too early and `nulL`
    // fails at its fourth character, and neither is tried as a record. The other starts are read
    // as a record, so `{}` and `0` give its errors.
    const test_fixtures::OptionalCase cases[] = {
        {"null", "none"},
        {" \n\tnull", "none"},
        {R"({"id":"x","definition_id":"T1","definition_version":"1","permitted_hypothesis_ids":[],"issued_at":0,"expires_at":1800})",
         "some"},
        {"{}", "missing field `id` at line 1 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulL", "expected ident at line 1 column 4"},
        {"0", "invalid type: integer `0`, expected struct Execution at line 1 column 1"},
    };
    test_fixtures::expect_optional_cases<Execution>(cases, read_optional_execution_json);
}

TEST(TestRecords, DefinitionTextRoundTripKeepsOrderRepeatsAndEscapes) {
    // The quote and the tab must be escaped, while the two bytes of the UTF-8 letter are written
    // as they are.
    Definition definition = test_fixtures::definition("T\"1\t\xC3\xA9");
    // The repeated `H2` shows that the list is not treated as a set.
    definition.permitted_hypothesis_ids = {"H1", "H2", "H2"};
    // The enum value `None` is written as the string `"NONE"`, not as JSON null.
    definition.relevance = Relevance::None;
    definition.discrimination = Discrimination::None;
    std::string text;
    write_definition_json(text, definition);
    EXPECT_EQ(text,
              "{\"id\":\"T\\\"1\\t\xC3\xA9\",\"version\":\"1\",\"kind\":\"OBSERVATION\",\"model\":\"iPhone12,1\","
              "\"board_revision\":\"820-01509\",\"permitted_hypothesis_ids\":[\"H1\",\"H2\",\"H2\"],"
              "\"relevance\":\"NONE\",\"discrimination\":\"NONE\",\"priority\":10,\"provenance\":\"bench notes\"}");
    json::TextReader reader(text);
    const Result<Definition> back = read_definition_json(reader);
    ASSERT_TRUE(back) << back.error().code;
    EXPECT_EQ(*back, definition);
    const Result<Definition> from_value = definition_from_json_value(definition_to_json_value(definition));
    ASSERT_TRUE(from_value) << from_value.error().code;
    EXPECT_EQ(*from_value, definition);
}

TEST(TestRecords, DefinitionsSnapshotTextAndItsDigest) {
    EXPECT_EQ(definitions_snapshot_text({}), "[]");
    // A literal digest of the two bytes `[]`, so the hash for a session without definitions cannot
    // shift unnoticed.
    EXPECT_EQ(text::sha256_hex(definitions_snapshot_text({})),
              "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
    const std::vector<Definition> two = {test_fixtures::definition("T1"), test_fixtures::definition("T2", 9)};
    std::string first;
    std::string second;
    write_definition_json(first, two[0]);
    write_definition_json(second, two[1]);
    const std::string snapshot = definitions_snapshot_text(two);
    EXPECT_EQ(snapshot, "[" + first + "," + second + "]");
    // The preset `x` shows that the writer appends and does not clear its target.
    std::string appended = "x";
    write_definitions_json(appended, two);
    EXPECT_EQ(appended, "x" + snapshot);
    // The digest survives a trip through the stored text and back.
    json::TextReader reader(snapshot);
    const Result<std::vector<Definition>> back = json::read_json_at<std::vector<Definition>>(reader);
    ASSERT_TRUE(back) << back.error().code;
    EXPECT_EQ(text::sha256_hex(definitions_snapshot_text(*back)), text::sha256_hex(snapshot));
}

TEST(TestRecords, FastScopePolicyRecordsRankThePairsInOrder) {
    // An element already in the vector must stay first and untouched, so the three new ones start
    // at index 1.
    std::vector<Definition> out = {test_fixtures::definition("kept")};
    fast_scope_policy_record({{"T-A", "H-A"}, {"T-B", "H-B"}, {"T-C", "H-C"}}, "iPhone14,2", out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].id, "kept");
    std::string text;
    write_definition_json(text, out[1]);
    EXPECT_EQ(text,
              R"({"id":"T-A","version":"vkr14-fast-l1-l2-v1","kind":"OBSERVATION","model":"iPhone14,2",)"
              R"("board_revision":"L1_L2_NO_BOARD_SCOPE","permitted_hypothesis_ids":["H-A"],"relevance":"DIRECT",)"
              R"("discrimination":"LOW","priority":10,)"
              R"("provenance":"OWNER_VKR14: record existing observations only; no disassembly or measurement instruction"})");
    // Rank is 10 minus the pair's index, so three pairs get 10, 9 and 8.
    EXPECT_EQ(out[2].priority, 9u);
    EXPECT_EQ(out[3].priority, 8u);
    EXPECT_EQ(out[3].model, "iPhone14,2");
    EXPECT_EQ(out[3].permitted_hypothesis_ids, std::vector<std::string>{"H-C"});

    // Past the tenth pair the rank stays at the bottom instead of wrapping to the top.
    std::vector<TestHypothesisPair> many;
    // Twelve pairs reach past the ten ranks: index 9 gets 1, indexes 10 and 11 both get 0.
    for (int i = 0; i < 12; ++i) many.emplace_back("T" + std::to_string(i), "H");
    std::vector<Definition> ranked;
    fast_scope_policy_record(many, "m", ranked);
    EXPECT_EQ(ranked[9].priority, 1u);
    EXPECT_EQ(ranked[10].priority, 0u);
    EXPECT_EQ(ranked[11].priority, 0u);
}

}  // namespace
}  // namespace vkr::diagnostic
