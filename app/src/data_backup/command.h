#pragma once
// data_backup_action: full-data backups and staged restores, and the restart that applies
// a staged restore.
#include "data_backup/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command data_backup_action_command(BackupService service);

}  // namespace vkr
