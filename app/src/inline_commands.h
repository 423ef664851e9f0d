#pragma once
// The commands answered at once on the thread that delivered the call. Each reads its
// arguments in the command's order and returns the outcome that settles the call.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "command_args.h"
#include "json/value.h"
#include "shell_context.h"

namespace vkr {

Result<json::Value> analyze_dorer_local_command(ShellContext& context, CommandArgs& args);
Result<json::Value> atlas_dpi_action_command(ShellContext& context, CommandArgs& args);
Result<json::Value> prototype_dispatch_command(ShellContext& context, CommandArgs& args);
Result<json::Value> repair_feedback_action_command(ShellContext& context, CommandArgs& args);

// The analysis of one pasted or opened report: the update guard, then the bounds of the
// text (1 byte to 2 MiB) and of the file name (at most 256 bytes), then the reader
// analysis. Its refusals are plain English, as the analyse view shows them.
inline constexpr std::size_t kMaxDorerLogBytes = 2'097'152;
inline constexpr std::size_t kMaxSourceFilenameBytes = 256;
Result<json::Value> analyze_dorer_local_handler(const ShellServices& services, std::string raw_text,
                                                std::optional<std::string> source_filename,
                                                const Updater& updater);

// Always fails: "PROTOTYPE_DEBUG_ONLY" once the gate was had, or the gate's own code.
Result<json::Value> prototype_dispatch_stub(json::Value request);

}  // namespace vkr
