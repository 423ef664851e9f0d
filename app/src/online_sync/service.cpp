#include "online_sync/service.h"

#include "shell/service_unavailable.h"

namespace vkr {

SyncService unbuilt_sync_service() {
    return {.sync_action_dispatch = [](auto&&...) { return shell::service_unavailable("sync_action_dispatch"); }};
}

}  // namespace vkr
