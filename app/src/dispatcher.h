#pragma once
// The one entry of every page command. A call is recognised by its name (length first, then
// bytes), and then either answered at once on the delivering thread (the inline commands) or
// handed whole to its runner on the asynchronous runtime.
#include <optional>
#include <string>
#include <string_view>

#include "call_reply.h"
#include "platform/command_bridge.h"
#include "shell_context.h"

namespace vkr {

enum class CommandId {
    FastAction,
    SyncAction,
    AtlasRegion,
    InputAction,
    UpdaterAction,
    AtlasDpiAction,
    AtlasPackBackup,
    DataBackupAction,
    PrototypeDispatch,
    AnalyzeDorerLocal,
    RepairFeedbackAction,
};

// The command with exactly this name (whole, with case), if any.
std::optional<CommandId> find_command(std::string_view name);

// Handles the call and returns true for every command name, even when the answer is a
// failure; returns false, without answering, for any other name.
bool invoke_dispatcher(ShellContext& context, std::string_view name, std::string_view args_json, CallReply reply);

// "Command NAME not found": the bridge's answer to a name that is no command.
std::string command_not_found_text(std::string_view name);

// The handler start-up gives the bridge: the dispatcher, with the not-found answer for
// names it does not handle.
platform::CommandHandler make_command_handler(ShellContext& context);

// The code a call is answered with when its handler throws (a fault in our own code, not a
// refusal): the page is never left waiting on a call that will not settle.
inline constexpr std::string_view kCommandFaultCode = "COMMAND_FAULT";

}  // namespace vkr
