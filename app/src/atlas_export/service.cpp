#include "atlas_export/service.h"

#include "shell/service_unavailable.h"

namespace vkr {

AtlasExportService unbuilt_atlas_export_service() {
    return {.export_manual_pack_backup = [](auto&&...) {
        return shell::service_unavailable("export_manual_pack_backup");
    }};
}

}  // namespace vkr
