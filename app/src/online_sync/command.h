#pragma once
// sync_action: online case sync, run on a blocking-task thread.
#include "online_sync/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command sync_action_command(SyncService service);

}  // namespace vkr
