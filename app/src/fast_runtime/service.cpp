#include "fast_runtime/service.h"

#include "fast_runtime/pinned_knowledge_pack.h"
#include "shell/service_unavailable.h"

namespace vkr {

FastService unbuilt_fast_service() {
    using shell::service_unavailable;
    return {
        .open_knowledge_pack = open_research_knowledge_pack,
        .open_fast_store = [](auto&&...) { return service_unavailable("open_fast_store"); },
        .fast_action_dispatch = [](auto&&...) { return service_unavailable("fast_action_dispatch"); },
    };
}

}  // namespace vkr
