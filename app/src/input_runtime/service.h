#pragma once
// The input runtime (pasted text, files and screenshots on their way to a report) as its
// commands call it. Not in the program yet: its stub answers "SERVICE_UNAVAILABLE".
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "platform/command_bridge.h"
#include "shell/managed_states.h"

namespace vkr {

// What input_action calls. The runtime applies its own update guard (not for "get",
// "cancel", "diagnostics") and its own gate, and runs its own blocking work.
struct InputService {
    std::function<Result<json::Value>(platform::AppHandle& app, std::string action, json::Value data,
                                      shell::InputState& input, shell::FastState& fast, shell::Updater& updater)>
        input_runtime_dispatch;
};

// The input-reference hooks a fast action runs through, under the gate the fast action
// already holds.
struct SessionInputLinks {
    // The input reference the action's data names (none: nullopt).
    std::function<Result<std::optional<json::Value>>(std::string_view action, const json::Value& data)>
        resolve_session_input_reference;
    // Links the action's result to the referenced input, once the action has run.
    std::function<Result<json::Value>(std::string_view action, json::Value result,
                                      const std::optional<json::Value>& reference)>
        link_session_input_bundle;
};

InputService unbuilt_input_service();
SessionInputLinks unbuilt_session_input_links();

}  // namespace vkr
