/*
 * Checks how a start request is read from JSON and rebuilt, against one fully valid request. The
 * first test swaps a single member at a time and compares the exact error text; the second takes
 * the same request through its JSON value and through a positional array. Both share the `start()`
 * builder, which returns a fresh object on each call, so no state passes between them.
 */
#include "diagnostic/start_request.h"

#include <gtest/gtest.h>

#include "diagnostic/fixtures_for_tests.h"

namespace vkr::diagnostic {
namespace {

using test_fixtures::expect_member_cases;
using test_fixtures::MemberCase;
using test_fixtures::read_both;

Start start() {
    // The two optional device members are none, so the round trip below also covers absent values.
    // The `1.5` inside the snapshot does the same for a non-integer number in free-form JSON. The
    // parse result is dereferenced unchecked, so the literal must stay valid JSON.
    return Start{.device = Device{"iPhone12,1", "L1_L2_NO_BOARD_SCOPE", false, std::nullopt, std::nullopt},
                 .source_type = SourceType::RawDorerLog,
                 .source_text = "panic(cpu 0 caller 0x1): x",
                 .knowledge_snapshot_id = std::string(64, '0'),
                 .knowledge_snapshot = *json::json_value_from_str(R"({"policy":"vkr14-fast-l1-l2-v1","n":[1.5]})"),
                 .hypotheses = {{"H1", "SOURCE_CLAIM: r"}, {"H2", "SOURCE_CLAIM: s"}},
                 .definitions = {test_fixtures::definition("T1")}};
}

TEST(StartRequest, Members) {
    // Unknown keys are refused and names are matched by case, so `Device` is as foreign as
    // `session_id`. A null member and an absent one (`std::nullopt`) are different cases: null
    // `hypotheses` is a type error, absent `hypotheses` a missing field.
    const MemberCase cases[] = {
        {"session_id", R"("s")",
         "unknown field `session_id`, expected one of `device`, `source_type`, `source_text`, `knowledge_snapshot_id`, "
         "`knowledge_snapshot`, `hypotheses`, `definitions`"},
        {"Device", "{}",
         "unknown field `Device`, expected one of `device`, `source_type`, `source_text`, `knowledge_snapshot_id`, "
         "`knowledge_snapshot`, `hypotheses`, `definitions`"},
        {"hypotheses", std::nullopt, "missing field `hypotheses`"},
        {"hypotheses", "null", "invalid type: null, expected a sequence"},
        {"hypotheses", "[]", ""},
        {"hypotheses", R"([{"id":"H1","provenance":"p"},{"id":"H1","provenance":"q"}])", ""},
        {"hypotheses", R"([{"id":"H1"}])", "missing field `provenance`"},
        {"definitions", "[]", ""},
        {"definitions", "{}", "invalid type: map, expected a sequence"},
        {"knowledge_snapshot", "null", ""},
        {"knowledge_snapshot", std::nullopt, "missing field `knowledge_snapshot`"},
        {"source_type", R"("USER_INTERPRETATION")", ""},
        {"source_type", R"("user_interpretation")",
         "unknown variant `user_interpretation`, expected one of `RAW_DORER_LOG`, `THIRD_PARTY_ANALYZER_OUTPUT`, "
         "`AUTHOR_REPORTED_DIAGNOSIS`, `USER_INTERPRETATION`"},
        {"device", R"({"model":"m","board_revision":"r","boardview_available":false,"x":1})",
         "unknown field `x`, expected one of `model`, `board_revision`, `boardview_available`, "
         "`net_mapping_version`, `mapping_review_ref`"},
    };
    expect_member_cases(start(), cases);
    // Fields are reported missing in declared order: the device first.
    EXPECT_EQ(read_both<Start>("{}").second, "missing field `device`");
}

TEST(StartRequest, PositionalFormAndTheValueItsWriterBuilds) {
    const json::Value value = start_request_to_json_value(start());
    const Result<Start> back = start_from_json_value(value);
    ASSERT_TRUE(back) << back.error().code;
    EXPECT_EQ(*back, start());

    json::Array values;
    // Walks the record's declared names, so the array follows field order, which is all that ties
    // a value to its field once the keys are gone.
    for (std::string_view name : json::record_table<Start>.names) values.push_back(*value.get(name));
    const Result<Start> positional = start_from_json_value(json::Value(values));
    ASSERT_TRUE(positional) << positional.error().code;
    EXPECT_EQ(*positional, start());
    // Seven fields plus one extra null make 8, one too many.
    values.push_back(json::Value());
    EXPECT_EQ(start_from_json_value(json::Value(values)).error().code,
              "invalid length 8, expected fewer elements in array");
    // Cuts from 8 to 6, which drops the extra null and also the last field, `definitions`.
    values.resize(6);
    EXPECT_EQ(start_from_json_value(json::Value(values)).error().code,
              "invalid length 6, expected struct Start with 7 elements");
    EXPECT_EQ(start_from_json_value(json::Value("start")).error().code,
              "invalid type: string \"start\", expected struct Start");
}

}  // namespace
}  // namespace vkr::diagnostic
