#pragma once
// A page command as data: its name, where it runs, the code a fault in it is answered with,
// and its handler. Each application module makes the row of its own command, binding its
// service into the handler, so nothing here knows any subsystem; command_list.cpp lists
// the rows.
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/command_bridge.h"
#include "shell/command_args.h"
#include "shell/command_runtime.h"
#include "shell/managed_states.h"
#include "shell/outcome.h"

namespace vkr::shell {

// Inline: answered at once on the thread that delivered the call. Async: handed whole to a
// worker of the runtime, arguments and all, so the delivering thread moves on at once.
// A heavy call runs on a worker of the heavy lane either way, so the delivering threads
// stay free for light calls. A command that may wait for the data gate is never inline:
// the delivering threads are few and every call passes through them, where on the light
// lane a call waiting for the gate lends its thread's place to the others.
enum class Runs { Inline, Async };

// What every handler works with besides its own service.
struct Env {
    ManagedStates& states;
    CommandRuntime& runtime;
    platform::AppHandle& app;
};

// Reads the arguments in the command's order, applies its guards and calls its service.
using Handler = std::function<Outcome(Env& env, CommandArgs& args)>;

struct Command {
    std::string_view name;
    Runs runs;
    // Answered when the handler throws, or when blocking work it hands on ends abnormally:
    // the page is never left waiting on a call that will not settle.
    std::string_view fault_code;
    Handler handler;
    // The lane of its calls; for a heavy command, the actions (its argument "action") that
    // are light all the same.
    Lane lane = Lane::Light;
    std::span<const std::string_view> light_actions = {};
};

// A handler that runs `run` on `service`, which it keeps for the life of the command: how a
// module binds its service into its row.
template <typename Service>
Handler bind_service(Service service, Outcome (*run)(const Service&, Env&, CommandArgs&)) {
    return [service = std::move(service), run](Env& env, CommandArgs& args) { return run(service, env, args); };
}

// The fault code of a command that has none of its own.
inline constexpr std::string_view kCommandFaultCode = "COMMAND_FAULT";

}  // namespace vkr::shell
