#pragma once
// prototype_dispatch: the owner workspace's entry. In a technician's program it takes the
// data gate and answers "PROTOTYPE_DEBUG_ONLY" without reading the request.
#include "shell/command.h"

namespace vkr {

shell::Command prototype_dispatch_command();

}  // namespace vkr
