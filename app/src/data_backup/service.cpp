#include "data_backup/service.h"

#include "shell/service_unavailable.h"

namespace vkr {

BackupService unbuilt_backup_service() {
    return {.restore_full_backup = [](auto&&...) { return shell::service_unavailable("restore_full_backup"); }};
}

}  // namespace vkr
