/*
 * Pins down the JSON contract of the diagnostic records, including the exact wording of each
 * refusal. The table test sends one text through both the text reader and the value reader and
 * expects the same verdict from the two. The second test follows records through the public
 * functions from reading to writing and back, to show which input forms are normalised on the way.
 * A changed field name, field order or unknown-key rule in a json_record description shows up here
 * as a changed message or output.
 */
#include "diagnostic/hypothesis_records.h"

#include <gtest/gtest.h>

#include "diagnostic/fixtures_for_tests.h"

namespace vkr::diagnostic {
namespace {

using test_fixtures::read_both;
using test_fixtures::without_position;

// One row per record text: what the text reader and the value reader make of it.
struct Case {
    // Picks the type in read_as and has to match one of the names tested there.
    std::string_view record;
    std::string_view text;
    std::string_view failure;  // empty: reads from text and from the value
};

// Turns the record name of a row into a template instantiation and returns the outcome of the text
// reader first, the value reader second. A name that matches none of the tests is read as Change,
// so a misspelt row would fail with messages about the wrong record.
std::pair<std::string, std::string> read_as(std::string_view record, std::string_view text) {
    if (record == "Device") return read_both<Device>(text);
    if (record == "HypothesisSeed") return read_both<HypothesisSeed>(text);
    if (record == "Hypothesis") return read_both<Hypothesis>(text);
    return read_both<Change>(text);
}

TEST(HypothesisRecords, WhatEachRecordAcceptsAndRefuses) {
    // The rows cover both accepted shapes. As an object, Device may leave out its two optional
    // fields; as an array it needs all 5 positions, so four elements are refused with "invalid
    // length 4" even though the last one is optional. An enum may be a plain string or a map with
    // a single key whose value is null, as in {"WEAKENED":null}.
    const Case cases[] = {
        {"Device", R"({"model":"m","board_revision":"r","boardview_available":false})", ""},
        {"Device", R"({"model":"m","board_revision":"r","boardview_available":false,"mapping_review_ref":""})", ""},
        {"Device", R"({"model":"m","board_revision":"r"})", "missing field `boardview_available`"},
        {"Device", R"({"model":"m","board_revision":"r","boardview_available":"false"})",
         "invalid type: string \"false\", expected a boolean"},
        {"Device", R"({"model":"m","board_revision":"r","boardview_available":0})",
         "invalid type: integer `0`, expected a boolean"},
        {"Device", R"({"model":null,"board_revision":"r","boardview_available":false})",
         "invalid type: null, expected a string"},
        {"Device", R"({"model":"m","board_revision":"r","boardview_available":false,"Model":"m"})",
         "unknown field `Model`, expected one of `model`, `board_revision`, `boardview_available`, "
         "`net_mapping_version`, `mapping_review_ref`"},
        {"Device", R"(["m","r",true,null,null])", ""},
        {"Device", R"(["m","r",true,null])", "invalid length 4, expected struct Device with 5 elements"},
        {"HypothesisSeed", R"({"id":"H1","provenance":"p"})", ""},
        {"HypothesisSeed", R"({"id":"H1","provenance":"p","status":"ACTIVE"})",
         "unknown field `status`, expected `id` or `provenance`"},
        {"HypothesisSeed", R"(["H1"])", "invalid length 1, expected struct HypothesisSeed with 2 elements"},
        {"Hypothesis",
         R"({"id":"H1","provenance":"p","status":"ACTIVE","evidence_log":[],"change_history":[],"x":{"y":[[]]}})", ""},
        {"Hypothesis", R"({"id":"H1","provenance":"p","status":"ACTIVE","change_history":[]})",
         "missing field `evidence_log`"},
        {"Hypothesis", R"({"id":"H1","provenance":"p","status":"ACTIVE","evidence_log":[]})",
         "missing field `change_history`"},
        {"Hypothesis", R"({"id":"H1","provenance":"p","status":"ACTIVE","evidence_log":null,"change_history":[]})",
         "invalid type: null, expected a sequence"},
        {"Change", R"({"execution_id":"x","from":"ACTIVE","to":{"WEAKENED":null},"extra":[1,{"a":2}]})", ""},
        {"Change", R"({"execution_id":"x","from":"active","to":"WEAKENED"})",
         "unknown variant `active`, expected one of `ACTIVE`, `SUPPORTED`, `WEAKENED`, `UNRESOLVED`, "
         "`RULED_OUT_WITH_EVIDENCE`"},
        {"Change", R"({"execution_id":"x","from":"ACTIVE","to":{"WEAKENED":0}})",
         "invalid type: integer `0`, expected unit"},
        {"Change", R"({"execution_id":"x","from":"ACTIVE","to":{"WEAKENED":null,"ACTIVE":null}})",
         "invalid value: map, expected map with a single key"},
        {"Change", R"({"execution_id":"x","from":"ACTIVE"})", "missing field `to`"},
        {"Change", R"("x")", "invalid type: string \"x\", expected struct Change"},
    };
    for (const Case& c : cases) {
        const auto [from_text, from_value] = read_as(c.record, c.text);
        if (c.failure.empty()) {
            EXPECT_EQ(from_text, "ok") << c.text;
            EXPECT_EQ(from_value, "ok") << c.text;
        } else {
            // The text reader's message also carries a position in the input, which a value has no
            // counterpart for. It is stripped here so that one expected string serves both
            // readers.
            EXPECT_EQ(without_position(from_text), c.failure) << c.text;
            EXPECT_EQ(from_value, c.failure) << c.text;
        }
    }
}

TEST(HypothesisRecords, NoneIsWrittenAsNullAndDroppedKeysStayDropped) {
    // Both optional fields are left out on input, yet the writer emits them as null. The written
    // text is therefore longer than the text that was read.
    json::TextReader reader(R"({"model":"m","board_revision":"r","boardview_available":false})");
    const Result<Device> device = read_device_json(reader);
    ASSERT_TRUE(device) << device.error().code;
    std::string text;
    write_device_json(text, *device);
    EXPECT_EQ(text,
              R"({"model":"m","board_revision":"r","boardview_available":false,"net_mapping_version":null,"mapping_review_ref":null})");

    // This input uses the less common forms together: an unknown key with a nested value, a status
    // given as a map, and a change given as an array by position. The repeated "e1" has to
    // survive, since the reader does not remove duplicates.
    const Result<Hypothesis> hypothesis = hypothesis_from_json_value(*json::json_value_from_str(
        R"({"x":{"n":[1]},"id":"H1","provenance":"p","status":{"SUPPORTED":null},"evidence_log":["e1","e1"],)"
        R"("change_history":[["e1","ACTIVE","SUPPORTED"]]})"));
    ASSERT_TRUE(hypothesis) << hypothesis.error().code;
    text.clear();
    write_hypothesis_json(text, *hypothesis);
    // The output has one canonical form: the unknown key is gone, the status is a plain string and
    // the change is an object with named keys.
    EXPECT_EQ(text, R"({"id":"H1","provenance":"p","status":"SUPPORTED","evidence_log":["e1","e1"],)"
                    R"("change_history":[{"execution_id":"e1","from":"ACTIVE","to":"SUPPORTED"}]})");
    json::TextReader again(text);
    const Result<Hypothesis> back = read_hypothesis_json(again);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, *hypothesis);
    // The value form sorts its keys by bytes, so change_history comes first here, while the text
    // writer above starts with id as declared.
    EXPECT_EQ(json::compact_json_text(hypothesis_to_json_value(*hypothesis)),
              R"({"change_history":[{"execution_id":"e1","from":"ACTIVE","to":"SUPPORTED"}],)"
              R"("evidence_log":["e1","e1"],"id":"H1","provenance":"p","status":"SUPPORTED"})");
}

}  // namespace
}  // namespace vkr::diagnostic
