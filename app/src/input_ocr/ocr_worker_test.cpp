/*
 * Checks the reply text of the worker and the memory budget for decoding, all inside the test
 * process. The first two tests pass a request string to `ocr_worker_reply` along with a run that
 * does no recognition, so the exact reply shows what reached the run or which code stopped the
 * request. The last test reads picture headers through the real Leptonica layer, with a run that
 * only records whether it was called.
 */
#include "input_ocr/ocr_worker.h"

#include <gtest/gtest.h>

#include "input_ocr/ocr_limits.h"
#include "json/writer.h"
#include "platform/ocr/leptonica_imaging.h"
#include "platform/ocr/test_pictures_for_tests.h"
#include "text/base64.h"

namespace vkr::input_ocr {
namespace {

// A run that answers what it was given: the image's size and the rotation.
const ImageRun kEcho = [](std::span<const std::uint8_t> image, std::uint32_t rotation) -> Result<json::Value> {
    return json::Value(json::Object{{"rotation", rotation}, {"size", static_cast<std::uint64_t>(image.size())}});
};

// The image is the eight bytes of the PNG signature, hence the `"size":8` in the expected replies.
// `members` is pasted straight after the `base64` member, so it must be empty or start with a
// comma.
std::string request_with(std::string_view members) {
    return R"({"base64":")" + text::base64_encode("\x89PNG\r\n\x1a\n") + "\"" + std::string(members) + "}";
}

// The rows follow the order of the checks: read failure, parsing, the type of `base64`, its
// decoding, then the rotation. The first row carries a valid request, so only the flag can cause
// its error. 4294967297 is 2^32 + 1 and so reaches the run as 1.
TEST(OcrWorker, RepliesWithTheRunsResultOrOneCode) {
    struct Case {
        const char* behaviour;
        std::string request;
        std::string reply;
        bool read_failed = false;
    } cases[] = {
        {"a request that could not be read", request_with(""), R"({"error":"OCR_INPUT"})", true},
        {"not JSON", "{\"base64\":", R"({"error":"OCR_INPUT"})"},
        {"no image", "{}", R"({"error":"OCR_INPUT"})"},
        {"an image that is not a string", R"({"base64":5})", R"({"error":"OCR_INPUT"})"},
        {"an image that is not Base64", R"({"base64":"iVBORw0"})", R"({"error":"OCR_INPUT"})"},
        {"an empty image is the run's to judge", R"({"base64":""})", R"({"rotation":0,"size":0})"},
        {"no rotation", request_with(""), R"({"rotation":0,"size":8})"},
        {"rotation 3", request_with(R"(,"rotation":3)"), R"({"rotation":3,"size":8})"},
        {"a whole number wraps at 2^32", request_with(R"(,"rotation":4294967297)"), R"({"rotation":1,"size":8})"},
        {"a negative rotation is none", request_with(R"(,"rotation":-1)"), R"({"rotation":0,"size":8})"},
        {"a fraction is none", request_with(R"(,"rotation":1.5)"), R"({"rotation":0,"size":8})"},
        {"a string is none", request_with(R"(,"rotation":"2")"), R"({"rotation":0,"size":8})"},
    };
    for (const Case& c : cases) EXPECT_EQ(ocr_worker_reply(c.request, c.read_failed, kEcho), c.reply) << c.behaviour;

    // A failure of the run itself must come out with its own code, not folded into OCR_INPUT.
    const ImageRun failing = [](std::span<const std::uint8_t>, std::uint32_t) -> Result<json::Value> {
        return fail("IMAGE_DECODE_FAILED");
    };
    EXPECT_EQ(ocr_worker_reply(request_with(""), false, failing), R"({"error":"IMAGE_DECODE_FAILED"})");
}

TEST(OcrWorker, TheImageLimitHoldsOnTheDecodedBytes) {
    // The limit is 10,485,760 bytes after decoding, while the Base64 text for it is a third longer
    // (13,981,016 characters). A check on the text's length would therefore refuse this first
    // image, and the second shows that a single byte more is refused.
    const std::string at_limit = text::base64_encode(std::string(kDecodedImageLimit, 'x'));
    const std::string over = text::base64_encode(std::string(kDecodedImageLimit + 1, 'x'));
    EXPECT_EQ(ocr_worker_reply(R"({"base64":")" + at_limit + "\"}", false, kEcho), R"({"rotation":0,"size":10485760})");
    EXPECT_EQ(ocr_worker_reply(R"({"base64":")" + over + "\"}", false, kEcho), R"({"error":"IMAGE_LIMIT"})");
}

TEST(OcrWorker, APictureWhoseDecodingWouldPassTheBudgetIsRefusedBeforeDecoding) {
    using namespace platform::testing;
    const platform::LeptonicaImaging imaging;
    const std::string png = png_file(plain_picture(1000, 1000, 255).get());  // 1,000,000 pixels
    // 480 x 480 is 230,400 pixels; at 16 bytes each the estimate is 3,686,400 bytes. The two rows
    // below put the budget exactly there and one byte lower, which pins both the estimate and the
    // strict comparison.
    const std::string progressive_cmyk = large_jpeg(480, true, true);         // 230,400 pixels, 4 components
    struct Case {
        const char* behaviour;
        std::string image;
        std::uint64_t budget;
        std::string outcome;
    } cases[] = {
        {"a picture within the budget is run", png, kPictureDecodeBudget, "run"},
        {"a picture past it is refused", png, 1'000'000, "IMAGE_LIMIT"},
        // Four components of two-byte coefficients, the picture and its 32-bit copy: 16 bytes a pixel.
        {"a progressive CMYK JPEG counts every coefficient", progressive_cmyk, 230'400 * 16, "run"},
        {"one byte less and it is refused", progressive_cmyk, 230'400 * 16 - 1, "IMAGE_LIMIT"},
        {"a frame past the size limit is the run's to refuse", png_header_only(6000, 4001), 1, "run"},
        {"a file without a readable header is the run's to judge", "\xFF\xD8\xFF", 1, "run"},
    };
    // The last two rows have a budget of one byte and still expect the run: the budget is applied
    // only when a header was read and its frame is within the pixel limit. 6000 x 4001 is
    // 24,006,000 pixels.
    for (const Case& c : cases) {
        bool ran = false;
        const ImageRun run = [&](std::span<const std::uint8_t>, std::uint32_t) -> Result<json::Value> {
            ran = true;
            return json::Value();
        };
        const auto outcome = run_within_decode_budget(imaging, bytes_of(c.image), 0, c.budget, run);
        // The run returns a null value, which still counts as success, so "run" here means that no
        // error came back.
        EXPECT_EQ(outcome ? "run" : outcome.error().code, c.outcome) << c.behaviour;
        // Checked apart from the outcome, because a refusal must also leave the run uncalled: by
        // then the memory would already be spent.
        EXPECT_EQ(ran, c.outcome == "run") << c.behaviour;
    }
}

}  // namespace
}  // namespace vkr::input_ocr
