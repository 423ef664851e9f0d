// The input side of the real program, tried as a new technician would: a report file
// classified and saved as a FILE draft, a pasted report, screenshots with their OCR
// readings, and bad input along the way, each answered and followed by a call that works.
#include <gtest/gtest.h>

#include <fstream>

#include "base/file_io.h"
#include "base/stop_test_for_tests.h"
#include "input_runtime/input_fixtures_for_tests.h"
#include "json/reader.h"
#include "json/writer.h"
#include "program_for_tests.h"
#include "shell/test_support.h"
#include "store/connection.h"
#include "text/base64.h"
#include "text/sha256.h"

namespace vkr {
namespace {

using test_support::parse;
using test_support::text_at;
namespace fx = input::fixtures;

// A report as an iPhone writes it, from the reader's own samples (the test data folder is
// named beside the sources, so its parents are taken by name).
const std::string kReportFile = (std::filesystem::path(VKR_TEST_DATA_DIR).parent_path().parent_path() /
                                 "prototype-core/src/reader_analysis/testdata/i2c_panic.ips")
                                    .string();

class InputRoad : public ::testing::Test {
protected:
    test_support::Sandbox box;
    test_support::Program program{{}, box.env(box.data_dir.string())};
    test_support::PageSession page{program};

    ~InputRoad() override { program.terminate(); }

    // The value of a call that must succeed; a refusal stops the test.
    json::Value value_of(std::string_view action, const json::Value& data) {
        const json::Value reply = reply_of(action, data);
        if (text_at(reply, {"ok"}) != "true") ::vkr::test_support::stop_test(std::string(action) + ": " + text_at(reply, {"error"}));
        return *reply.get("value");
    }
    std::string error_of(std::string_view action, const json::Value& data) {
        return text_at(reply_of(action, data), {"error"});
    }
    json::Value reply_of(std::string_view action, const json::Value& data) {
        return parse(page.invoke("input_action", json::compact_json_text(json::Object{{"action", action}, {"data", data}})));
    }
};

TEST_F(InputRoad, AReportFileIsClassifiedSavedAndReadBack) {
    const std::string bytes = read_file_bytes(kReportFile).value();
    // Chosen in the file picker: the page sends the bytes.
    const json::Value classified =
        value_of("classify", json::Object{{"base64", text::base64_encode(bytes)}, {"name", "i2c_panic.ips"}});
    EXPECT_EQ(text_at(classified, {"image"}), "false");
    EXPECT_EQ(text_at(classified, {"encoding"}), R"("UTF-8")");
    // Dropped on the window: the page sends the path, and the answer is the same.
    EXPECT_EQ(value_of("read_file", json::Object{{"path", kReportFile}}), classified);

    const std::string text = classified.get("text")->as_string();
    EXPECT_EQ(text_at(value_of("validate", json::Object{{"text", text}, {"method", "FILE"}}), {"classification"}),
              R"("FULL_LOG")");
    const json::Value draft = json::Object{{"method", "FILE"},
                                           {"original_text", text},
                                           {"corrected_text", text},
                                           {"artifacts", json::Array{*classified.get("artifact")}},
                                           {"ocr", json::Array{}},
                                           {"same_case_confirmed", false},
                                           {"reviewed", false}};
    const json::Value bundle = value_of("save", draft);
    EXPECT_EQ(text_at(bundle, {"validation", "classification"}), R"("FULL_LOG")");
    EXPECT_EQ(text_at(bundle, {"validation", "device_info", "model_identifier"}), R"("iPhone10,6")");
    EXPECT_EQ(text_at(bundle, {"artifacts"}), R"([{"bytes":)" + std::to_string(bytes.size()) +
                                                  R"(,"mime":"text/plain","name":"i2c_panic.ips","sha256":")" +
                                                  text::sha256_hex(bytes) + R"("}])");
    EXPECT_EQ(value_of("get", json::Object{{"id", *bundle.get("id")}}), bundle);
    // Saved again (the technician pressed twice): the same bundle, one row.
    EXPECT_EQ(value_of("save", draft), bundle);
    auto store = store::Connection::open((box.data_dir / "dorer-inputs-v1.sqlite").string()).value();
    EXPECT_EQ(store.query_int64("SELECT count(*) FROM input_bundles").value(), 1);
}

TEST_F(InputRoad, APastedReportIsSavedAndAnAlteredRowIsCaught) {
    const std::string pasted = fx::dorer_wording(fx::kFullReport);
    EXPECT_EQ(text_at(value_of("validate", json::Object{{"text", pasted}}), {"classification"}), R"("FULL_LOG")");
    // Bad input first: each is answered, and nothing is stored.
    EXPECT_EQ(error_of("save", json::Object{{"method", "PASTE"}}), R"("INPUT_INVALID")");
    EXPECT_EQ(error_of("save", fx::draft({.method = "PASTE", .corrected_text = " \n"})), R"("NO_DORER")");
    EXPECT_EQ(error_of("decode", json::Object{{"base64", "cGFuaWM"}}), R"("INPUT_ENCODING")");
    EXPECT_EQ(error_of("get", json::Object{{"id", std::string(64, 'f')}}), R"("INPUT_BUNDLE_NOT_FOUND")");
    EXPECT_EQ(error_of("Save", json::Value()), R"("INPUT_ACTION_UNKNOWN")");

    std::string edited = pasted;
    edited.replace(edited.find("0x12"), 4, "0x21");
    const json::Value bundle = value_of("save", fx::draft({.original_text = pasted, .corrected_text = edited}));
    EXPECT_EQ(text_at(bundle, {"validation", "source_type"}), R"("USER_INTERPRETATION")");
    EXPECT_EQ(text_at(bundle, {"validation", "data_state"}), R"("USER_CORRECTED_TEXT")");
    const std::string id = bundle.get("id")->as_string();
    EXPECT_EQ(value_of("get", json::Object{{"id", id}}), bundle);

    // Changed by another program while ours runs.
    {
        auto store = store::Connection::open((box.data_dir / "dorer-inputs-v1.sqlite").string()).value();
        ASSERT_TRUE(store.exec("DROP TRIGGER input_no_update;"
                               "UPDATE input_bundles SET payload=replace(payload,'0x21','0x22')"));
    }
    EXPECT_EQ(error_of("get", json::Object{{"id", id}}), R"("INPUT_BUNDLE_HASH_MISMATCH")");
    // The program goes on: the next save works and restores the store's guard.
    EXPECT_TRUE(value_of("save", fx::draft({})).is_object());
    auto store = store::Connection::open((box.data_dir / "dorer-inputs-v1.sqlite").string()).value();
    EXPECT_FALSE(store.exec("UPDATE input_bundles SET payload='{}'"));
}

TEST_F(InputRoad, ScreenshotsWithTheirReadingsAreGroupedReviewedAndSaved) {
    fx::DraftSpec spec = fx::image_draft();
    const json::Value group = value_of("image_group", json::Object{{"images", json::Array(spec.ocr)}});
    EXPECT_EQ(text_at(group, {"merge_allowed"}), "false");  // the second screenshot shows no incident id
    const json::Value reading = value_of("parse_ocr", json::Object{{"text", spec.corrected_text}, {"ocr", json::Array(spec.ocr)}});
    EXPECT_NE(text_at(reading, {"dorer_string"}).find("i2c2::_checkBusStatus"), std::string::npos);

    spec.reviewed = false;
    EXPECT_EQ(error_of("save", fx::draft(spec)), R"("OCR_REVIEW_REQUIRED")");
    spec.reviewed = true;
    spec.same_case_confirmed = false;
    EXPECT_EQ(error_of("save", fx::draft(spec)), R"("SAME_CASE_CONFIRMATION_REQUIRED")");
    spec.same_case_confirmed = true;  // the technician ticks it
    const json::Value bundle = value_of("save", fx::draft(spec));
    EXPECT_EQ(text_at(bundle, {"validation", "classification"}), R"("OCR_REQUIRES_REVIEW")");
    EXPECT_EQ(text_at(bundle, {"validation", "source_type"}), R"("USER_INTERPRETATION")");
    EXPECT_EQ(bundle.get("artifacts")->as_array().size(), 2u);
    EXPECT_EQ(value_of("get", json::Object{{"id", *bundle.get("id")}}), bundle);
}

}  // namespace
}  // namespace vkr
