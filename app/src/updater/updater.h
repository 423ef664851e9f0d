#pragma once
// The updater: disabled. It checks, downloads and installs nothing; its command answers the
// page's update panel with fixed replies saying so. Its state (the installing flag that the
// update guard reads before store work, and its record) is a managed state of the shell.
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "shell/managed_states.h"

namespace vkr {

// "guard" and "ready": {"disabled":true}; "status": {"busy":false,"disabled":true,
// "phase":"disabled","version":<application version>}; any other action, compared whole
// and with case: "UPDATE_DISABLED". `data` is never looked at.
Result<json::Value> updater_dispatch(const shell::Updater& updater, std::string_view action,
                                     const json::Value& data);

}  // namespace vkr
