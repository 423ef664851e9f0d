#pragma once
// Online case sync as its command calls it. Not in the program yet: its stub answers
// "SERVICE_UNAVAILABLE".
#include <functional>
#include <string>

#include "base/error.h"
#include "json/value.h"

namespace vkr {

struct SyncService {
    std::function<Result<json::Value>(std::string action, json::Value data)> sync_action_dispatch;
};

SyncService unbuilt_sync_service();

}  // namespace vkr
