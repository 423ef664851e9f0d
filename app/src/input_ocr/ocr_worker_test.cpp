#include "input_ocr/ocr_worker.h"

#include <gtest/gtest.h>

#include "input_ocr/ocr_limits.h"
#include "json/writer.h"
#include "text/base64.h"

namespace vkr::input_ocr {
namespace {

// A run that answers what it was given: the image's size and the rotation.
const ImageRun kEcho = [](std::span<const std::uint8_t> image, std::uint32_t rotation) -> Result<json::Value> {
    return json::Value(json::Object{{"rotation", rotation}, {"size", static_cast<std::uint64_t>(image.size())}});
};

std::string request_with(std::string_view members) {
    return R"({"base64":")" + text::base64_encode("\x89PNG\r\n\x1a\n") + "\"" + std::string(members) + "}";
}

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

    const ImageRun failing = [](std::span<const std::uint8_t>, std::uint32_t) -> Result<json::Value> {
        return fail("IMAGE_DECODE_FAILED");
    };
    EXPECT_EQ(ocr_worker_reply(request_with(""), false, failing), R"({"error":"IMAGE_DECODE_FAILED"})");
}

TEST(OcrWorker, TheImageLimitHoldsOnTheDecodedBytes) {
    const std::string at_limit = text::base64_encode(std::string(kDecodedImageLimit, 'x'));
    const std::string over = text::base64_encode(std::string(kDecodedImageLimit + 1, 'x'));
    EXPECT_EQ(ocr_worker_reply(R"({"base64":")" + at_limit + "\"}", false, kEcho), R"({"rotation":0,"size":10485760})");
    EXPECT_EQ(ocr_worker_reply(R"({"base64":")" + over + "\"}", false, kEcho), R"({"error":"IMAGE_LIMIT"})");
}

}  // namespace
}  // namespace vkr::input_ocr
