// The real picture and recognition layers on our rendered phone screenshots, one pass over
// part of a screenshot at a time (a whole screenshot with all its passes is the benchmark's
// work), and the real worker mode end to end on bad input and on a small picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file_io.h"
#include "base/scratch_dir_for_tests.h"
#include "input_ocr/ocr_limits.h"
#include "input_ocr/ocr_pass.h"
#include "input_ocr/worker_process.h"
#include "json/writer.h"
#include "platform/ocr/leptonica_imaging.h"
#include "platform/ocr/tesseract_engine.h"
#include "platform/ocr/test_pictures_for_tests.h"
#include "text/base64.h"

namespace vkr::input_ocr {
namespace {

using platform::testing::bytes_of;

std::string screenshot(std::string_view name) {
    return read_file_bytes(std::string(VKR_OCR_SCREENSHOT_DIR) + "/" + std::string(name)).value();
}

// Besides its light PNG, each report is rendered in one more kind that rotates through the
// report list (dark PNG, light JPEG, dark JPEG), so which one a report gets moves whenever a
// report is added: take the one that is there.
std::string second_kind_of(std::string_view report) {
    for (const char* kind : {"-dark.png", "-light.jpg", "-dark.jpg"}) {
        const std::string name = std::string(report) + kind;
        if (std::filesystem::exists(std::string(VKR_OCR_SCREENSHOT_DIR) + "/" + name)) return name;
    }
    ADD_FAILURE() << "no second render of " << report;
    return std::string(report) + "-light.png";
}

TEST(RealEngine, OnePassReadsTheFieldsOfEachKindOfScreenshot) {
    struct Case {
        std::string file;
        std::uint32_t rotation;
        std::vector<std::string> read;
    } cases[] = {
        {"smc_legacy-light.png", 0, {"Hardware Model: iPhone11,8", "iPhone OS 12.3.1 (16F203)"}},
        {second_kind_of("smc_legacy"), 0, {"Hardware Model: iPhone11,8", "iPhone OS 12.3.1 (16F203)"}},
        {second_kind_of("sep_single_body"), 0, {"\"build\": \"iPhone OS 17.2 (21C62)\"", "Darwin Kernel Version 23.2.0"}},
        {"aop_panic-turned.png", 3, {"\"build\": \"iPhone OS 16.6 (20G75)\"", "\"incident\": \"11223344-5566-4778-899A-"}},
    };
    const platform::LeptonicaImaging imaging;
    platform::TesseractOcrEngine engine;
    std::atomic<std::uint64_t> sequence{0};
    for (const Case& c : cases) {
        const std::string file = screenshot(c.file);
        const json::Value pass = ocr_recognize_image(PassPlatform{imaging, engine, sequence, recognition_db::PackSource::compiled_in_only()}, bytes_of(file), c.rotation,
                                                     OcrPassRequest{.region = OcrRegion{0, 0.05, 1, 0.3}})
                                     .value();
        const std::string& text = *pass.get("layout_text")->if_string();
        for (const std::string& expected : c.read) EXPECT_NE(text.find(expected), std::string::npos) << c.file << ":\n" << text;
    }
}

// The small English model reads the digit one of a model identifier as the letter l when a
// phone screenshot is recognised at its own size ("iPhonel13,2"); at the engine's own limit
// a whole screenshot is read at about half its size, where these read right.
TEST(RealEngine, AWholeScreenshotAtTheEnginesLimitReadsTheModelIdentifier) {
    struct Case {
        std::string file, read;
    } cases[] = {
        {"aop_panic-light.png", "\"product\": \"iPhone13,2\""},
        {"watchdog_thermal-light.png", "\"product\": \"iPhone14,2\""},
    };
    const platform::LeptonicaImaging imaging;
    platform::TesseractOcrEngine engine;
    std::atomic<std::uint64_t> sequence{0};
    for (const Case& c : cases) {
        const std::string file = screenshot(c.file);
        const json::Value pass = ocr_recognize_image(PassPlatform{imaging, engine, sequence, recognition_db::PackSource::compiled_in_only()},
                                                     bytes_of(file), 0, OcrPassRequest{})
                                     .value();
        EXPECT_LT(pass.get("scale")->get_f64().value_or(1.0), 1.0) << c.file;
        const std::string& text = *pass.get("layout_text")->if_string();
        EXPECT_NE(text.find(c.read), std::string::npos) << c.file << ":\n" << text;
    }
}

TEST(RealEngine, NoLanguageDataMeansNoEngine) {
    test_support::ScratchDir empty;
    platform::TesseractOcrEngine engine(platform::TesseractOptions{.data_path = empty.path().string()});
    EXPECT_FALSE(engine.prepare_for_this_thread());
}

json::Value request_for(const std::string& image) { return json::Object{{"base64", text::base64_encode(image)}}; }

std::string outcome(const Result<json::Value>& result) { return result ? "ok" : result.error().code; }

TEST(RealEngine, TheWorkerModeAnswersBadInputWithItsCodeAndThenReadsTheNextPicture) {
    using namespace platform::testing;
    WorkerLaunch worker;
    worker.program = VKR_OCR_WORKER_STAND_IN;
    test_support::ScratchDir empty;
    WorkerLaunch without_data = worker;
    without_data.environment_overrides.push_back("TESSDATA_PREFIX=" + empty.path().string());

    PixPtr small = plain_picture(64, 32, 255);
    std::string damaged = png_file(labelled_picture(60, 40).get());
    damaged[damaged.find("IDAT") + 6] ^= 0x55;
    const std::string hostile_exif = with_exif_segment(jpeg_file(small.get()), "II" + le16(42) + le32(0xFFFFFF00));
    struct Case {
        const char* behaviour;
        const WorkerLaunch* launch;
        std::string image;
        std::string outcome;
    } cases[] = {
        {"a picture declaring more than 24,000,000 pixels", &worker, png_header_only(6000, 4001), "IMAGE_DIMENSION_LIMIT"},
        {"a frame of height 0", &worker, png_header_only(640, 0), "IMAGE_DIMENSION_LIMIT"},
        {"damaged pixel data", &worker, damaged, "IMAGE_DECODE_FAILED"},
        {"a JPEG start and nothing more", &worker, "\xFF\xD8\xFF", "IMAGE_DECODE_FAILED"},
        {"no English data for the engine", &without_data, png_file(small.get()), "OCR_ENGINE_UNAVAILABLE"},
        {"hostile Exif is read as upright", &worker, hostile_exif, "ok"},
    };
    const std::atomic<bool> no_cancel{false};
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(run_ocr_worker(request_for(c.image), no_cancel, *c.launch)), c.outcome) << c.behaviour;
    }

    // A strip of a screenshot, with every pass the run calls for.
    const std::string file = screenshot("smc_legacy-light.png");
    PixPtr whole(pixReadMem(reinterpret_cast<const l_uint8*>(file.data()), file.size()));
    BOX* box = boxCreate(0, 500, 1170, 200);
    PixPtr strip(pixClipRectangle(whole.get(), box, nullptr));
    boxDestroy(&box);
    const json::Value result = run_ocr_worker(request_for(png_file(strip.get())), no_cancel, worker).value();
    const std::string& text = *result.get("layout_text")->if_string();
    EXPECT_NE(text.find("Hardware Model: iPhone11,8"), std::string::npos) << text;
    EXPECT_GE(result.get("passes")->as_array().size(), 4u);
    EXPECT_TRUE(result.get("stage_timing")->get("primary_worker")->is_object());
}

TEST(RealEngine, LargeCmykAndProgressiveJpegsAreReadWithinTheWorkersMemoryBound) {
    // 4800 x 4800 (23 megapixels): the worker reads each under its own address-space limit
    // instead of growing past it, and the program that started it is never touched.
    using namespace platform::testing;
    WorkerLaunch worker;
    worker.program = VKR_OCR_WORKER_STAND_IN;
    worker.time_limit = std::chrono::minutes(5);  // what is tested is memory; a busy machine is slow
    const std::atomic<bool> no_cancel{false};
    const platform::LeptonicaImaging imaging;
    for (const auto& [behaviour, cmyk, progressive] :
         {std::tuple{"CMYK", true, false}, std::tuple{"progressive", false, true}}) {
        const std::string jpeg = large_jpeg(4800, cmyk, progressive);
        EXPECT_LE(imaging.read_header(bytes_of(jpeg)).value().decode_bytes, kPictureDecodeBudget) << behaviour;
        const auto result = run_ocr_worker(request_for(jpeg), no_cancel, worker);
        ASSERT_TRUE(result) << behaviour << ": " << result.error().code;
        EXPECT_EQ(result->get("error"), nullptr) << behaviour;
        EXPECT_EQ(*result->get("width"), json::Value(4800u)) << behaviour;
    }
}

}  // namespace
}  // namespace vkr::input_ocr
