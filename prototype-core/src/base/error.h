#pragma once
// Failures travel as values. An Error carries the exact code or message that the caller
// shows (an upper-case code such as "DATA_BUSY", or a fixed text); nothing else decides
// what the page sees. `detail` is for logs and tests only and never reaches a reply.
#include <expected>
#include <string>
#include <utility>

namespace vkr {

struct Error {
    std::string code;
    std::string detail;

    Error() = default;
    explicit Error(std::string code_, std::string detail_ = {})
        : code(std::move(code_)), detail(std::move(detail_)) {}

    friend bool operator==(const Error& a, const Error& b) { return a.code == b.code; }
};

// The value or the error, which the caller must look at: Result is [[nodiscard]], and our
// builds turn an ignored one into a compile error (-Werror=unused-result). In everything
// else it is the std::expected it derives from. A result dropped on purpose is cast to
// void beside a comment that says why.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    // A plain std::expected (the result of its monadic operations, for one) becomes a
    // Result again.
    Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}
};

using Status = Result<void>;

inline std::unexpected<Error> fail(std::string code, std::string detail = {}) {
    return std::unexpected<Error>(Error(std::move(code), std::move(detail)));
}

inline Status ok() { return {}; }

}  // namespace vkr

// Unwraps a Result or returns its error from the enclosing function, so the happy path
// reads straight down. Works for Status too (it then yields nothing). A GCC statement
// expression; g++ and clang both take it.
#define VKR_TRY(expr)                                                        \
    ({                                                                       \
        auto&& vkr_try_result_ = (expr);                                     \
        if (!vkr_try_result_) return std::unexpected(std::move(vkr_try_result_).error()); \
        std::move(vkr_try_result_).value();                                  \
    })
