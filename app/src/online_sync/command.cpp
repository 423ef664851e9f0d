/*
 * Offers the service to the shell as the sync_action command and moves its work onto a blocking
 * thread.
 */
#include "online_sync/command.h"

namespace vkr {
namespace {

constexpr std::string_view kFaultCode = "SYNC_TASK";

shell::Outcome sync_action(const SyncService& service, shell::Env& env, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    std::optional<json::Value> data = VKR_TRY(args.optional_value("data"));
    // The closure owns both values, so it does not depend on args. Data left out becomes JSON null
    // and is judged by the service.
    return env.runtime.run_blocking(
        [&service, action = std::move(action), data = std::move(data).value_or(json::Value())]() mutable {
            return service.sync_action_dispatch(std::move(action), std::move(data));
        },
        kFaultCode);
}

}  // namespace

shell::Command sync_action_command(SyncService service) {
    return {"sync_action", shell::Runs::Async, kFaultCode, shell::bind_service(std::move(service), sync_action)};
}

}  // namespace vkr
