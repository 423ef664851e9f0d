#pragma once
// The one list of the page's commands.
#include <vector>

#include "shell/command.h"

namespace vkr {

// Every page command, in the order the page's command table lists them, each bound to the
// service it runs on in this program: the subsystem's own, or the stub that answers
// "SERVICE_UNAVAILABLE" until the subsystem is built.
std::vector<shell::Command> command_list();

}  // namespace vkr
