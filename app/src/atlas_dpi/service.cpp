#include "atlas_dpi/service.h"

#include "shell/guards.h"
#include "shell/service_unavailable.h"

namespace vkr {

AtlasDpiService unbuilt_atlas_dpi_service() {
    return {.atlas_dpi_action = [](std::string_view, const json::Value&,
                                   const shell::Updater& updater) -> Result<json::Value> {
        VKR_TRY(shell::update_guard(updater));
        return shell::with_data_gate(
            []() -> Result<json::Value> { return shell::service_unavailable("atlas_dpi_action"); });
    }};
}

}  // namespace vkr
