/*
 * Puts together the page's command table: each command's factory is handed the service it runs on,
 * and the finished commands are returned by value, so every call builds a new table. The fast and
 * input actions each get a pack source located from the executable's folder.
 */
#include "command_list.h"

#include "analysis/command.h"
#include "atlas_dpi/command.h"
#include "atlas_export/command.h"
#include "atlas_region/command.h"
#include "data_backup/command.h"
#include "fast_runtime/command.h"
#include "input_runtime/command.h"
#include "online_sync/command.h"
#include "platform/program_paths.h"
#include "prototype_dispatch/command.h"
#include "repair_feedback/command.h"
#include "updater/command.h"

namespace vkr {

// The set must match the rows in command_body_limits.cpp: its test wants equal counts and exactly
// one row per command name.
std::vector<shell::Command> command_list() {
    return {
        fast_action_command(fast_service(recognition_db::PackSource::beside_program(executable_folder())),
                            session_input_links(input::load_journal_session), executable_folder),
        sync_action_command(sync_service(online_sync::shipped_sync_settings())),
        atlas_region_command(atlas_region_service()),
        input_action_command(input_service(), recognition_db::PackSource::beside_program(executable_folder())),
        updater_action_command(),
        atlas_dpi_action_command(atlas_dpi_service()),
        atlas_pack_backup_command(atlas_export_service()),
        data_backup_action_command(backup_service()),
        prototype_dispatch_command(),
        analyze_dorer_local_command(reader_analysis_service()),
        repair_feedback_action_command(feedback_service()),
    };
}

}  // namespace vkr
