#pragma once
// atlas_dpi_action: the atlas's display scaling, answered inline.
#include "atlas_dpi/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command atlas_dpi_action_command(AtlasDpiService service);

}  // namespace vkr
