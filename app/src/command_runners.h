#pragma once
// The runners of the asynchronous commands. Each reads its arguments in the command's order,
// applies the command's guards, has the owning service do the work (on a blocking-task
// thread where the work blocks) and gives back the one outcome that settles the call.
#include <cstddef>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "command_args.h"
#include "dispatcher.h"
#include "json/value.h"
#include "shell_context.h"

namespace vkr {

// Longest `assetId` and `packId`, in bytes of UTF-8, and the deepest zoom level of a region.
inline constexpr std::size_t kMaxAtlasIdBytes = 256;
inline constexpr std::uint32_t kMaxRegionLevel = 8;
// The largest `data` of a fast action, as compact JSON text.
inline constexpr std::size_t kMaxFastRequestBytes = 3'145'728;

Result<json::Value> sync_action_runner(ShellContext& context, CommandArgs& args);
Result<json::Value> updater_action_runner(ShellContext& context, CommandArgs& args);
Result<json::Value> input_action_runner(ShellContext& context, CommandArgs& args);
Result<json::Value> atlas_region_runner(ShellContext& context, CommandArgs& args);
Result<json::Value> atlas_pack_backup_runner(ShellContext& context, CommandArgs& args);
Result<json::Value> fast_action_runner(ShellContext& context, CommandArgs& args);
// Nothing (no outcome) when "restart" has asked for the restart: that call is never answered.
std::optional<Result<json::Value>> data_backup_action_runner(ShellContext& context, CommandArgs& args);

// What a call is answered with when its runner ends abnormally: the command's own code
// where it has one, else the general fault code.
std::string_view runner_fault_code(CommandId id);

}  // namespace vkr
