#pragma once
// Durations of the OCR work: floating-point milliseconds from the monotonic clock, keeping
// their fraction, (whole seconds + nanoseconds / 1e9) x 1000.
#include <chrono>

namespace vkr::input_ocr {

using OcrClock = std::chrono::steady_clock;

inline double milliseconds_between(OcrClock::time_point from, OcrClock::time_point to) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return (static_cast<double>(elapsed / 1'000'000'000) + static_cast<double>(elapsed % 1'000'000'000) / 1e9) * 1000;
}

inline double milliseconds_since(OcrClock::time_point from) { return milliseconds_between(from, OcrClock::now()); }

}  // namespace vkr::input_ocr
