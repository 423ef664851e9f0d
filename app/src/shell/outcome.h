#pragma once
// How a command handler ends: with the answer its call is settled with, or with the program
// restarting, when the call is never answered (the process is replaced before it could be).
#include <concepts>
#include <optional>
#include <utility>

#include "base/error.h"
#include "json/value.h"

namespace vkr::shell {

class Outcome {
public:
    // Whatever makes a Result: a value, a failure, or a Result itself, so a handler returns
    // `fail(...)`, a service's Result or a VKR_TRY refusal as it would from any function.
    template <typename Answer>
        requires std::constructible_from<Result<json::Value>, Answer&&>
    Outcome(Answer&& answer) : answer_(std::in_place, std::forward<Answer>(answer)) {}

    static Outcome restarting() { return Outcome(); }

    // The answer; nothing when the program restarts.
    const Result<json::Value>* answer() const { return answer_ ? &*answer_ : nullptr; }
    Result<json::Value>* answer() { return answer_ ? &*answer_ : nullptr; }

private:
    Outcome() = default;
    std::optional<Result<json::Value>> answer_;
};

}  // namespace vkr::shell
