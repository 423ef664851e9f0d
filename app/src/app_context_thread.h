#pragma once
// The application context (configuration, permission tables, compiled-in assets) is built
// on a thread of its own with an 8 MiB stack: building the asset table is deep work that
// the main thread's stack is not sized for on every platform.
#include <cstddef>
#include <functional>

#include "base/error.h"

namespace vkr {

inline constexpr std::size_t kContextThreadStackBytes = 8 * 1024 * 1024;

// Runs `body` on a new thread with the given stack and waits for it to end.
// Fails with "unable to create thread with 8MiB stack: <system error>" when the thread
// cannot be made, and with "application context creation failed" when `body` throws.
Status run_on_context_thread(const std::function<void()>& body, std::size_t stack_bytes = kContextThreadStackBytes);

}  // namespace vkr
