// How complete a given text is, read as a report or as OCR output, in both wordings of the
// panic that reports use.
#include "input_runtime/classification.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "input_runtime/input_fixtures_for_tests.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/report_extent_shapes_for_tests.h"
#include "shell/test_support.h"

namespace vkr::input {
namespace {

using test_support::text_at;
namespace fx = fixtures;
const recognition_db::PackSource& kPacks = recognition_db::PackSource::compiled_in_only();

TEST(ClassifyLogInput, ReportsAreFullExcerptOrNoPanic) {
    struct Case {
        std::string text;
        std::string method;
        std::string classification;
        std::string source_type;
    };
    const Case cases[] = {
        {std::string(fx::kFullReport), "PASTE", "FULL_LOG", "RAW_DORER_LOG"},
        {fx::dorer_wording(fx::kFullReport), "PASTE", "FULL_LOG", "RAW_DORER_LOG"},
        {std::string(fx::kFullReport), "FILE", "FULL_LOG", "RAW_DORER_LOG"},
        {std::string(fx::kExcerpt), "PASTE", "EXCERPT", "USER_INTERPRETATION"},
        {fx::dorer_wording(fx::kExcerpt), "PASTE", "EXCERPT", "USER_INTERPRETATION"},
        {"Hardware Model: iPhone10,6\nnothing went wrong\n", "PASTE", "NO_DORER", "USER_INTERPRETATION"},
        {"", "PASTE", "NO_DORER", "USER_INTERPRETATION"},
        // A panic string of white space only (a no-break space, an ideographic space).
        {R"({"bug_type":"210"})" "\n" R"({"product":"iPhone10,6","panicString":" \u00a0\u3000\n"})", "PASTE", "NO_DORER",
         "USER_INTERPRETATION"},
        // Only the exact "IMAGE" reads the text as OCR output.
        {std::string(fx::kFullReport), "image", "FULL_LOG", "RAW_DORER_LOG"},
        // One report seen twice: its header line doubled, the whole copy pasted again.
        {std::string(fx::kFullReport.substr(0, fx::kFullReport.find('\n') + 1)) + std::string(fx::kFullReport), "PASTE",
         "FULL_LOG", "RAW_DORER_LOG"},
        {std::string(fx::kFullReport) + std::string(fx::kFullReport), "PASTE", "FULL_LOG", "RAW_DORER_LOG"},
    };
    for (const Case& c : cases) {
        const json::Value result = classify_log_input(c.text, c.method, kPacks).value();
        EXPECT_EQ(text_at(result, {"classification"}), '"' + c.classification + '"') << c.text;
        EXPECT_EQ(text_at(result, {"source_type"}), '"' + c.source_type + '"') << c.text;
        EXPECT_EQ(text_at(result, {"unknown_fields"}), R"(["board_revision"])");
        EXPECT_EQ(text_at(result, {"repair_verification"}), R"("UNVERIFIED")");
        EXPECT_EQ(text_at(result, {"ocr_observation"}), "<absent>");
        ASSERT_TRUE(result.get("parsed") && result.get("parsed")->is_object());
        ASSERT_TRUE(result.get("device_info") && result.get("device_info")->is_object());
    }
    const json::Value full = classify_log_input(fx::dorer_wording(fx::kFullReport), "PASTE", kPacks).value();
    EXPECT_EQ(text_at(full, {"device_info", "model_identifier"}), R"("iPhone10,6")");
    EXPECT_EQ(text_at(full, {"parsed", "format"}), R"("IpsTwoObject")");
}

// A report is classified from its own lines: a note or a fence above it, a model, an iOS version
// or a build a person typed below it, the cells typed after its cell, change nothing of what it
// is; two phones' reports are no log of one phone.
TEST(ClassifyLogInput, AReportIsClassifiedFromWhereItStartsToWhereItEnds) {
    std::map<std::string, json::Value> bare;
    for (const dorer::extent_shapes::Shape& shape : dorer::extent_shapes::shapes()) {
        SCOPED_TRACE(shape.name);
        const json::Value result = classify_log_input(shape.text, "PASTE", kPacks).value();
        if (shape.file.empty()) {
            EXPECT_EQ(text_at(result, {"classification"}), R"("NO_DORER")");
            EXPECT_EQ(text_at(result, {"device_info", "model_identifier"}), "null");
            continue;
        }
        if (!bare.contains(shape.file)) bare.emplace(shape.file, classify_log_input(shape.file, "PASTE", kPacks).value());
        EXPECT_EQ(text_at(result, {"classification"}), text_at(bare.at(shape.file), {"classification"}));
        EXPECT_EQ(text_at(result, {"device_info", "model_identifier"}),
                  text_at(bare.at(shape.file), {"device_info", "model_identifier"}));
    }
    // A shop's spreadsheet row: the model and iOS version the technician typed in the cells after
    // the report's.
    const std::string smc = dorer::shapes::iphone8plus_smc_ips();
    const json::Value row = classify_log_input(
        "Phiếu\tLog\tModel (KTV ghi)\tiOS (KTV ghi)\tGhi chú\r\n" +
            dorer::shapes::delimited_row({"5521", smc, "iPhone10,5", "iOS 16.7", "khách chờ"}, '\t'),
        "PASTE", kPacks).value();
    EXPECT_EQ(text_at(row, {"classification"}), R"("FULL_LOG")");
    EXPECT_EQ(text_at(row, {"device_info", "model_identifier"}), R"("iPhone10,2")");
}

// A report the strict parser gives up on is classified as the reader reads it, so the input
// line and the result beside it agree.
TEST(ClassifyLogInput, ACutReportIsClassifiedAsTheReaderReadsIt) {
    const std::string header = R"j({"bug_type":"210","os_version":"iPhone OS 15.8.3 (19H386)"})j";
    struct Case {
        std::string text;
        std::string classification;
        std::string source_type;
    };
    const Case cases[] = {
        {header + "\n{\"product\" : \"iPhone9,1\",\n\"panicString\" : \"Debugger message: WDT timeout\\nMemory",
         "FULL_LOG", "RAW_DORER_LOG"},
        {header + "\n{\"dorerString\" : \"Debugger message: WDT timeout\\nMemory", "EXCERPT", "USER_INTERPRETATION"},
        {header + "\n{\"product\" : \"iPhone9,1\",\n\"panicStr", "NO_DORER", "USER_INTERPRETATION"},
        {"Debugger message: WDT timeout\nMemory ID: 0x6\n", "EXCERPT", "USER_INTERPRETATION"},
        // A watchdog's message quoted without its opening line.
        {"no successful checkins from thermalmonitord (2 induced crashes)\nMissing sensor(s): Prs0\n", "EXCERPT",
         "USER_INTERPRETATION"},
        // A text report quoted in a reply names its model on a line of its own.
        {"Customer sent this:\n> iPhone12,1\n>\n> panic(cpu 4 caller 0xfffffff0271e3c48): userspace watchdog "
         "timeout\n> OS version: 21C62\n",
         "FULL_LOG", "RAW_DORER_LOG"},
        // Copied from a page's source, its quotes written as entities.
        {"Copied:\n{&quot;product&quot; : &quot;iPhone9,1&quot;,\n&quot;panicString&quot; : &quot;Debugger message: "
         "WDT timeout\\nMemory",
         "FULL_LOG", "RAW_DORER_LOG"},
        // A post that begins inside the body, before any brace.
        {"  \"build\" : \"iPhone OS 9.3.2 (13F69)\",\n  \"product\" : \"iPhone7,2\",\n  \"panicString\" : \"Debugger "
         "message: WDT timeout\\nOS version: 13F69\\n\",\n  \"panicFlags\" : \"0x0\",\n",
         "FULL_LOG", "RAW_DORER_LOG"},
        {"  \"build\" : \"iPhone OS 9.3.2 (13F69)\",\n  \"dorerString\" : \"Debugger message: WDT timeout\\nOS version: "
         "13F69\\n\",\n",
         "EXCERPT", "USER_INTERPRETATION"},
        // The panic text's key lost its opening quote: a JSON member, not a text report's label.
        {"panicString\" : \"panic(cpu 4 caller 0xfffffff0236a8f40): Kernel data abort.\\n\\t  x0:  0x0\",\n  \"panicFlags\" : "
         "\"0x4\",\n  \"otherStr",
         "EXCERPT", "USER_INTERPRETATION"},
        {"dorerString\" : \"dorer(cpu 4 caller 0xfffffff0236a8f40): Kernel data abort.\\n\\t  x0:  0x0\",\n",
         "EXCERPT", "USER_INTERPRETATION"},
    };
    for (const Case& c : cases) {
        const json::Value result = classify_log_input(c.text, "PASTE", kPacks).value();
        EXPECT_EQ(text_at(result, {"classification"}), '"' + c.classification + '"') << c.text;
        EXPECT_EQ(text_at(result, {"source_type"}), '"' + c.source_type + '"') << c.text;
        // The stored readings stay the strict ones.
        EXPECT_EQ(text_at(result, {"parsed", "format"}), R"("Unsupported")") << c.text;
        const bool fragment = text_at(dorer::reader_analyze(c.text), {"input_integrity"}) ==
                              R"("PARTIAL_OR_MALFORMED_TEXT_OBSERVATION")";
        EXPECT_EQ(fragment, c.classification != "NO_DORER") << c.text;
    }
}

TEST(ClassifyLogInput, ScreenshotTextNeedsReviewWhenItHoldsAPanic) {
    struct Case {
        std::string text;
        std::string classification;
    };
    const Case cases[] = {
        {std::string(fx::kExcerpt), "OCR_REQUIRES_REVIEW"},
        {fx::dorer_wording(fx::kExcerpt), "OCR_REQUIRES_REVIEW"},
        {std::string(fx::kFullReport), "OCR_REQUIRES_REVIEW"},
        {"Settings\nPrivacy & Security\n", "NO_DORER"},
        {"", "NO_DORER"},
    };
    for (const Case& c : cases) {
        const json::Value result = classify_log_input(c.text, "IMAGE", kPacks).value();
        EXPECT_EQ(text_at(result, {"classification"}), '"' + c.classification + '"') << c.text;
        EXPECT_EQ(text_at(result, {"source_type"}), R"("USER_INTERPRETATION")");
        EXPECT_EQ(text_at(result, {"repair_verification"}), R"("UNVERIFIED")");
        EXPECT_EQ(text_at(result, {"unknown_fields"}), "<absent>");
        // The readings come from the observation, which is kept whole.
        ASSERT_NE(result.get("ocr_observation"), nullptr);
        EXPECT_EQ(text_at(result, {"parsed"}), text_at(*result.get("ocr_observation"), {"parsed"}));
        EXPECT_EQ(text_at(result, {"device_info"}), text_at(*result.get("ocr_observation"), {"device_info"}));
    }
}

}  // namespace
}  // namespace vkr::input
