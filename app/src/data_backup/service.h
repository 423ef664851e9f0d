#pragma once
// Full-data backup and staged restore as the data_backup_action command calls them: the
// blocking work of every action but "restart" (data_backup/actions.h). Tests replace it.
#include <functional>
#include <string>

#include "base/error.h"
#include "json/value.h"

namespace vkr {

struct BackupService {
    std::function<Result<json::Value>(std::string action, json::Value data)> restore_full_backup;
};

BackupService backup_service();

}  // namespace vkr
