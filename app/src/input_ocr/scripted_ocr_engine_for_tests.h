#pragma once
// A recognition engine for tests: it answers what the test scripts (by default no lines),
// records the bitmaps it was given, and can be told to have no recogniser or to fail.
#include <functional>
#include <mutex>
#include <vector>

#include "platform/ocr/ocr_engine.h"

namespace vkr::input_ocr::testing {

class ScriptedOcrEngine final : public platform::OcrEngine {
public:
    std::uint32_t max_dimension = 10000;
    bool has_recogniser = true;
    bool recognition_fails = false;
    std::function<std::vector<platform::OcrLine>(const platform::Bgra8Bitmap&)> answer;

    std::uint32_t max_image_dimension() const override { return max_dimension; }
    Status prepare_for_this_thread() override {
        if (!has_recogniser) return fail("NO_RECOGNISER");
        return ok();
    }
    Result<std::vector<platform::OcrLine>> recognize(const platform::Bgra8Bitmap& bitmap) override {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(bitmap);
        }
        if (recognition_fails) return fail("RECOGNITION_BROKE");
        return answer ? answer(bitmap) : std::vector<platform::OcrLine>{};
    }

    std::vector<platform::Bgra8Bitmap> seen() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::Bgra8Bitmap> seen_;
};

}  // namespace vkr::input_ocr::testing
