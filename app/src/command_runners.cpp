/*
 * Turns the arguments of an asynchronous command into one call on a service, and the service's
 * result into the call's outcome. Arguments and needed states are read first, then come the
 * refusals that need no service, and then the work goes to run_blocking together with the
 * command's fault code; the input runner calls its service directly instead. The first failed read
 * ends a runner, so the reading order decides which error a call with several bad arguments gets.
 * The closures hold context by reference, so it has to outlive their work.
 */
#include "command_runners.h"

#include "sync/data_gate.h"
#include "updater.h"

namespace vkr {

// The two backup commands share one code. A command without a case here, such as the input action,
// falls to the general code.
std::string_view runner_fault_code(CommandId id) {
    switch (id) {
        case CommandId::SyncAction:
            return "SYNC_TASK";
        case CommandId::UpdaterAction:
            return "UPDATE_INTERNAL";
        case CommandId::AtlasRegion:
            return "REGION_WORKER";
        case CommandId::AtlasPackBackup:
        case CommandId::DataBackupAction:
            return "BACKUP_WORKER";
        default:
            return kCommandFaultCode;
    }
}

Result<json::Value> sync_action_runner(ShellContext& context, CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    // `data` may be left out here: the service then receives JSON null, whereas the updater's
    // runner below substitutes an empty object.
    std::optional<json::Value> data = VKR_TRY(args.optional_value("data"));
    return context.runtime.run_blocking(
        [&context, action = std::move(action), data = std::move(data).value_or(json::Value())]() mutable {
            return context.services.sync_action_dispatch(std::move(action), std::move(data));
        },
        runner_fault_code(CommandId::SyncAction));
}

Result<json::Value> updater_action_runner(ShellContext& context, CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    std::optional<json::Value> data = VKR_TRY(args.optional_value("data"));
    return context.runtime.run_blocking(
        [&context, action = std::move(action),
         data = std::move(data).value_or(json::Value::empty_object())]() -> Result<json::Value> {
            // The step finds the updater through the application; without one it cannot run.
            if (!context.states.updater) return fail("UPDATE_INTERNAL", "no updater");
            return updater_dispatch(*context.states.updater, action, data);
        },
        runner_fault_code(CommandId::UpdaterAction));
}

Result<json::Value> input_action_runner(ShellContext& context, CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));
    InputState* input = VKR_TRY(args.state("state", context.states.input.get()));
    FastState* fast = VKR_TRY(args.state("fast", context.states.fast.get()));
    // All three states are checked before the dispatch below dereferences them.
    Updater* updater = VKR_TRY(args.state("update", context.states.updater.get()));
    // The input runtime applies its own guard and gate and runs its own blocking work.
    return context.services.input_runtime_dispatch(context.app, std::move(action), std::move(data), *input, *fast,
                                                   *updater);
}

Result<json::Value> atlas_region_runner(ShellContext& context, CommandArgs& args) {
    std::string asset_id = VKR_TRY(args.text("assetId"));
    const std::uint32_t x = VKR_TRY(args.u32("x"));
    const std::uint32_t y = VKR_TRY(args.u32("y"));
    const std::uint32_t level = VKR_TRY(args.u32("level"));
    Updater* updater = VKR_TRY(args.state("update", context.states.updater.get()));
    // The install guard precedes the range check, so during an install even an overlong id is
    // answered with UPDATE_INSTALLING.
    if (updater->is_installing()) return fail("UPDATE_INSTALLING");
    // Both limits are inclusive: an id of 256 bytes at level 8 passes, 257 bytes or level 9 is
    // refused. x and y go to the worker as they came.
    if (asset_id.size() > kMaxAtlasIdBytes || level > kMaxRegionLevel) return fail("INVALID_REGION");
    return context.runtime.run_blocking(
        [&context, asset_id = std::move(asset_id), x, y, level]() mutable {
            return context.services.atlas_region_worker(std::move(asset_id), x, y, level);
        },
        runner_fault_code(CommandId::AtlasRegion));
}

Result<json::Value> atlas_pack_backup_runner(ShellContext& context, CommandArgs& args) {
    std::string pack_id = VKR_TRY(args.text("packId"));
    Updater* updater = VKR_TRY(args.state("update", context.states.updater.get()));
    if (updater->is_installing()) return fail("UPDATE_INSTALLING");
    if (pack_id.size() > kMaxAtlasIdBytes) return fail("INVALID_PACK");
    return context.runtime.run_blocking(
        [&context, pack_id = std::move(pack_id)]() mutable {
            return context.services.export_manual_pack_backup(std::move(pack_id));
        },
        runner_fault_code(CommandId::AtlasPackBackup));
}

std::optional<Result<json::Value>> data_backup_action_runner(ShellContext& context, CommandArgs& args) {
    auto action = args.text("action");
    // An error returned here is a filled optional, so the call is still answered; std::nullopt
    // alone leaves it open.
    if (!action) return std::unexpected(action.error());
    auto data = args.value("data");
    if (!data) return std::unexpected(data.error());
    auto updater = args.state("update", context.states.updater.get());
    if (!updater) return std::unexpected(updater.error());

    // Checked ahead of the action, so an install also holds back "restart".
    if ((*updater)->is_installing()) return fail("UPDATE_BUSY");
    // An exact match: any other spelling goes on to the service as an ordinary action.
    if (*action == "restart") {
        // Read without the gate's lock: the backup worker may hold it, and the answer
        // only has to say whether a staged restore waits.
        if (!sync::data_gate().restart_required()) return fail("RESTORE_NOT_PENDING");
        context.app.request_restart();
        return std::nullopt;
    }
    return context.runtime.run_blocking(
        [&context, action = std::move(*action), data = std::move(*data)]() mutable {
            return context.services.restore_full_backup(std::move(action), std::move(data));
        },
        runner_fault_code(CommandId::DataBackupAction));
}

}  // namespace vkr
