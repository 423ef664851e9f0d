// The real picture and recognition layers on our rendered phone screenshots, one pass over
// part of a screenshot at a time (a whole screenshot with all its passes is the benchmark's
// work).
#include <gtest/gtest.h>

#include "base/file_io.h"
#include "base/scratch_dir_for_tests.h"
#include "input_ocr/ocr_pass.h"
#include "platform/ocr/leptonica_imaging.h"
#include "platform/ocr/tesseract_engine.h"
#include "platform/ocr/test_pictures_for_tests.h"

namespace vkr::input_ocr {
namespace {

using platform::testing::bytes_of;

std::string screenshot(std::string_view name) {
    return read_file_bytes(std::string(VKR_OCR_SCREENSHOT_DIR) + "/" + std::string(name)).value();
}

TEST(RealEngine, OnePassReadsTheFieldsOfEachKindOfScreenshot) {
    struct Case {
        const char* file;
        std::uint32_t rotation;
        std::vector<std::string> read;
    } cases[] = {
        {"smc_legacy-light.png", 0, {"Hardware Model: iPhone11,8", "iPhone OS 12.3.1 (16F203)"}},
        {"smc_legacy-light.jpg", 0, {"Hardware Model: iPhone11,8", "iPhone OS 12.3.1 (16F203)"}},
        {"sep_single_body-dark.png", 0, {"\"build\": \"iPhone OS 17.2 (21C62)\"", "Darwin Kernel Version 23.2.0"}},
        {"aop_panic-turned.png", 3, {"\"build\": \"iPhone OS 16.6 (20G75)\"", "\"incident\": \"11223344-5566-4778-899A-"}},
    };
    const platform::LeptonicaImaging imaging;
    platform::TesseractOcrEngine engine;
    std::atomic<std::uint64_t> sequence{0};
    for (const Case& c : cases) {
        const std::string file = screenshot(c.file);
        const json::Value pass = ocr_recognize_image(PassPlatform{imaging, engine, sequence}, bytes_of(file), c.rotation,
                                                     OcrPassRequest{.region = OcrRegion{0, 0.05, 1, 0.3}})
                                     .value();
        const std::string& text = *pass.get("layout_text")->if_string();
        for (const std::string& expected : c.read) EXPECT_NE(text.find(expected), std::string::npos) << c.file << ":\n" << text;
    }
}

TEST(RealEngine, NoLanguageDataMeansNoEngine) {
    test_support::ScratchDir empty;
    platform::TesseractOcrEngine engine(platform::TesseractOptions{.data_path = empty.path().string()});
    EXPECT_FALSE(engine.prepare_for_this_thread());
}

}  // namespace
}  // namespace vkr::input_ocr
