#include "prototype_dispatch/command.h"

#include "shell/guards.h"

namespace vkr {
namespace {

shell::Outcome prototype_dispatch(shell::Env& env, shell::CommandArgs& args) {
    json::Value request = VKR_TRY(args.value("request"));
    // Asked for (and so required to exist) but never used.
    VKR_TRY(args.state("state", env.states.prototype.get()));
    VKR_TRY(args.state("research", env.states.research.get()));
    VKR_TRY(args.state("diagnostic", env.states.diagnostic.get()));
    VKR_TRY(args.state("workflow", env.states.workflow.get()));
    VKR_TRY(args.state("update", env.states.updater.get()));
    (void)request;  // never looked into
    // Always fails: "PROTOTYPE_DEBUG_ONLY" once the gate was had, or the gate's own code.
    return shell::with_data_gate([]() -> Result<json::Value> { return fail("PROTOTYPE_DEBUG_ONLY"); });
}

}  // namespace

shell::Command prototype_dispatch_command() {
    return {"prototype_dispatch", shell::Runs::Inline, shell::kCommandFaultCode, prototype_dispatch};
}

}  // namespace vkr
