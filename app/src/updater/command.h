#pragma once
// updater_action: the page's update panel, answered by the disabled updater.
#include "shell/command.h"

namespace vkr {

shell::Command updater_action_command();

}  // namespace vkr
