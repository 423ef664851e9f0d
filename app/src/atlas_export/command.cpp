/*
 * Checks an atlas_pack_backup call and hands it to the export service on a blocking-task thread.
 * The arguments are read first, then the update guard is asked, then the id's length is checked,
 * so a call refused at one of these steps never reaches the service.
 */
#include "atlas_export/command.h"

#include "shell/guards.h"

namespace vkr {
namespace {

constexpr std::string_view kFaultCode = "BACKUP_WORKER";

shell::Outcome atlas_pack_backup(const AtlasExportService& service, shell::Env& env, shell::CommandArgs& args) {
    std::string pack_id = VKR_TRY(args.text("packId"));
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));
    VKR_TRY(shell::update_guard(*updater));
    if (pack_id.size() > kMaxAtlasPackIdBytes) return fail("INVALID_PACK");
    return env.runtime.run_blocking(
        [&service, pack_id = std::move(pack_id)]() mutable {
            return service.export_manual_pack_backup(std::move(pack_id));
        },
        kFaultCode);
}

}  // namespace

shell::Command atlas_pack_backup_command(AtlasExportService service) {
    return {"atlas_pack_backup", shell::Runs::Async, kFaultCode,
            shell::bind_service(std::move(service), atlas_pack_backup), shell::Lane::Heavy};
}

}  // namespace vkr
