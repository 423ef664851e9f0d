#include "atlas_region/service.h"

#include "shell/service_unavailable.h"

namespace vkr {

AtlasRegionService unbuilt_atlas_region_service() {
    return {.atlas_region_worker = [](auto&&...) { return shell::service_unavailable("atlas_region_worker"); }};
}

}  // namespace vkr
