#pragma once
// prototype_dispatch: the owner workspace's entry. It takes the data gate first. In a
// technician's program it then answers "PROTOTYPE_DEBUG_ONLY" without reading the request.
// In owner mode (VKR_OWNER_MODE=1 at start) it hands the request's `action` and `data`
// unchanged to the atlas entry on "dorer-atlas.sqlite" in the data directory, opened for
// the call; workflow and research actions have no service and keep the refusal.
#include "shell/command.h"

namespace vkr {

// Reads owner mode from the environment, once, as the bridge does at start.
shell::Command prototype_dispatch_command();
shell::Command prototype_dispatch_command(bool owner_mode);

}  // namespace vkr
