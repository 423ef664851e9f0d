#include "data_backup/command.h"

#include <array>

#include "shell/guards.h"
#include "sync/data_gate.h"

namespace vkr {
namespace {

constexpr std::string_view kFaultCode = "BACKUP_WORKER";

shell::Outcome data_backup_action(const BackupService& service, shell::Env& env, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));

    VKR_TRY(shell::update_guard(*updater, "UPDATE_BUSY"));
    if (action == "restart") {
        // Read without the gate's lock: the backup worker may hold it, and the answer
        // only has to say whether a staged restore waits.
        if (!sync::data_gate().restart_required()) return fail("RESTORE_NOT_PENDING");
        env.app.request_restart();
        return shell::Outcome::restarting();
    }
    return env.runtime.run_blocking(
        [&service, action = std::move(action), data = std::move(data)]() mutable {
            return service.restore_full_backup(std::move(action), std::move(data));
        },
        kFaultCode);
}

}  // namespace

// The actions that read a record or move a journal; the others copy or prove whole backups.
constexpr std::array<std::string_view, 4> kLightBackupActions = {"status", "restore_ui", "cancel_restore", "restart"};

shell::Command data_backup_action_command(BackupService service) {
    return {"data_backup_action", shell::Runs::Async, kFaultCode,
            shell::bind_service(std::move(service), data_backup_action), shell::Lane::Heavy, kLightBackupActions};
}

}  // namespace vkr
