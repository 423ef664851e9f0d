#pragma once
// Full-data backup and staged restore as the data_backup_action command calls them. Not in
// the program yet: its stub answers "SERVICE_UNAVAILABLE".
#include <functional>
#include <string>

#include "base/error.h"
#include "json/value.h"

namespace vkr {

struct BackupService {
    std::function<Result<json::Value>(std::string action, json::Value data)> restore_full_backup;
};

BackupService unbuilt_backup_service();

}  // namespace vkr
