#include "input_runtime/command.h"

namespace vkr {
namespace {

shell::Outcome input_action(const InputService& service, shell::Env& env, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));
    shell::InputState* input = VKR_TRY(args.state("state", env.states.input.get()));
    shell::FastState* fast = VKR_TRY(args.state("fast", env.states.fast.get()));
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));
    // The input runtime applies its own guard and gate and runs its own blocking work.
    return service.input_runtime_dispatch(env.app, std::move(action), std::move(data), *input, *fast, *updater);
}

}  // namespace

shell::Command input_action_command(InputService service) {
    return {"input_action", shell::Runs::Async, shell::kCommandFaultCode,
            shell::bind_service(std::move(service), input_action)};
}

}  // namespace vkr
