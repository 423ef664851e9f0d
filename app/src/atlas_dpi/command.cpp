#include "atlas_dpi/command.h"

namespace vkr {
namespace {

shell::Outcome atlas_dpi_action(const AtlasDpiService& service, shell::Env& env, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));
    // The calling window comes from the bridge and cannot be missing; our desktop reports
    // no scaling for it (the service's query says so).
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));
    // Guard and gate are the service's own first steps.
    return service.atlas_dpi_action(action, data, *updater);
}

}  // namespace

shell::Command atlas_dpi_action_command(AtlasDpiService service) {
    // On the light lane, never on the delivering thread: it may wait for the data gate.
    return {"atlas_dpi_action", shell::Runs::Async, shell::kCommandFaultCode,
            shell::bind_service(std::move(service), atlas_dpi_action)};
}

}  // namespace vkr
