// The input records: the artifact's rotation and array forms, and the draft's OCR passes
// taken whole.
#include <gtest/gtest.h>

#include "input_runtime/records.h"
#include "json/writer.h"
#include "shell/test_support.h"

namespace vkr {
namespace {

using test_support::parse;

TEST(DraftAndArtifactReaders, RotationDefaultsAndOcrIsTakenWhole) {
    EXPECT_EQ(deserialize_ocr_artifact_value(parse(R"({"name":"a","mime":"image/png","base64":""})"))->rotation, 0u);
    EXPECT_EQ(deserialize_ocr_artifact_value(parse(R"(["a","image/png",""])"))->rotation, 0u);
    EXPECT_FALSE(deserialize_ocr_artifact_value(parse(R"({"name":"a","mime":"m","base64":"","rotation":null})")));
    // The artifact array may end after `base64`, but not carry more than its four fields.
    EXPECT_FALSE(deserialize_ocr_artifact_value(parse(R"(["a","m","b",1,2])")));
    EXPECT_FALSE(deserialize_ocr_artifact_value(parse(R"(["a","m"])")));
    auto draft = deserialize_correction_draft_value(
        parse(R"({"method":"ocr","original_text":"o","corrected_text":"c","artifacts":[["a","m","b",3]],)"
              R"("ocr":[{"k":1},2,null],"same_case_confirmed":true,"reviewed":false})"));
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->artifacts.at(0).rotation, 3u);
    EXPECT_EQ(json::compact_json_text(json::Value(json::Array(draft->ocr))), R"([{"k":1},2,null])");
    EXPECT_EQ(json::compact_json_text(correction_draft_to_value(*draft)),
              R"({"artifacts":[{"base64":"b","mime":"m","name":"a","rotation":3}],"corrected_text":"c",)"
              R"("method":"ocr","ocr":[{"k":1},2,null],"original_text":"o","reviewed":false,"same_case_confirmed":true})");
}

}  // namespace
}  // namespace vkr
