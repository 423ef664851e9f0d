/*
 * Fills the service's one slot with a captureless lambda that forwards to run_backup_action.
 */
#include "data_backup/service.h"

#include "data_backup/actions.h"

namespace vkr {

BackupService backup_service() {
    return {.restore_full_backup = [](std::string action, json::Value data) {
        return data_backup::run_backup_action(action, data);
    }};
}

}  // namespace vkr
