#pragma once
// For test helpers that must hand back a value. ASSERT in a helper only returns from the
// helper, and a stand-in value after a failed EXPECT (a null, an empty record, a moved-from
// failure) crashes the test that reads it, and with it every later test of the program.
// These stop the test instead, by throwing: GoogleTest reports the exception, with its
// text, as that test's failure and goes on with the next test.
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace vkr::test_support {

[[noreturn]] inline void stop_test(std::string_view why) { throw std::runtime_error(std::string(why)); }

// The value of `result`, or the test stopped with `what` and the error's code and detail.
template <typename T>
T value_or_stop(Result<T> result, std::string_view what) {
    if (!result) stop_test(std::string(what) + ": " + result.error().code + " " + result.error().detail);
    return std::move(*result);
}

// The error's code of a result that should have failed, or "ok" when it did not: compared
// with the expected code, a success fails the check instead of reading an error it has not.
template <typename T>
std::string code_or_ok(const Result<T>& result) {
    return result ? std::string("ok") : result.error().code;
}

// Stops the test with `what` when `status` is a failure.
inline void ok_or_stop(const Status& status, std::string_view what) {
    if (!status) stop_test(std::string(what) + ": " + status.error().code + " " + status.error().detail);
}

}  // namespace vkr::test_support
