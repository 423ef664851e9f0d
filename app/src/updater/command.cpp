#include "updater/command.h"

#include "updater/updater.h"

namespace vkr {
namespace {

constexpr std::string_view kFaultCode = "UPDATE_INTERNAL";

// Not guarded: the updater is what the update guard waits for.
shell::Outcome updater_action(shell::Env& env, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    std::optional<json::Value> data = VKR_TRY(args.optional_value("data"));
    return env.runtime.run_blocking(
        [&env, action = std::move(action),
         data = std::move(data).value_or(json::Value::empty_object())]() -> Result<json::Value> {
            // The step finds the updater through the application; without one it cannot run.
            if (!env.states.updater) return fail("UPDATE_INTERNAL", "no updater");
            return updater_dispatch(*env.states.updater, action, data);
        },
        kFaultCode);
}

}  // namespace

shell::Command updater_action_command() {
    return {"updater_action", shell::Runs::Async, kFaultCode, updater_action};
}

}  // namespace vkr
