#include "input_runtime/service.h"

#include "shell/guards.h"
#include "shell/service_unavailable.h"

namespace vkr {

InputService unbuilt_input_service() {
    return {.input_runtime_dispatch = [](platform::AppHandle&, std::string action, json::Value, shell::InputState&,
                                         shell::FastState&, shell::Updater& updater) -> Result<json::Value> {
        // The input runtime applies the update guard itself, for all but its read-only actions.
        const bool guarded = action != "get" && action != "cancel" && action != "diagnostics";
        if (guarded) {
            VKR_TRY(shell::update_guard(updater));
        }
        return shell::service_unavailable("input_runtime_dispatch");
    }};
}

SessionInputLinks unbuilt_session_input_links() {
    using shell::service_unavailable;
    return {
        .resolve_session_input_reference = [](auto&&...) { return service_unavailable("resolve_session_input_reference"); },
        .link_session_input_bundle = [](auto&&...) { return service_unavailable("link_session_input_bundle"); },
    };
}

}  // namespace vkr
