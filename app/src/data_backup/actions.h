#pragma once
// The blocking work of data_backup_action: every action but "restart", run with the data
// gate held for the whole action. The gate is taken directly, refusing only a broken gate
// ("DATA_BUSY"): inspecting and cancelling a staged restore must work while it waits for
// the restart, so each action decides what the restart-required flag refuses.
#include <string>

#include "base/error.h"
#include "json/value.h"

namespace vkr::data_backup {

Result<json::Value> run_backup_action(const std::string& action, const json::Value& data);

}  // namespace vkr::data_backup
