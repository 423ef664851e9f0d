#pragma once
// The one entry of every page command. A call is recognised by its name (length first, then
// bytes) in the list of commands, and then either answered at once on the delivering thread
// (light inline commands) or handed whole to a worker of its lane.
#include <span>
#include <string>
#include <string_view>

#include "platform/command_bridge.h"
#include "shell/call_reply.h"
#include "shell/command.h"

namespace vkr::shell {

// The command with exactly this name (whole, with case), if any; the first of that name.
const Command* find_command(std::span<const Command> commands, std::string_view name);

// A heavy command's call asks for a light action only in a small body: a larger one is
// heavy whatever it asks, and is never read on the delivering thread to find out.
inline constexpr std::size_t kLightCallBytes = 64 * 1024;

// The lane the call runs in: the command's own, or light for one of its light actions.
Lane lane_of_call(const Command& command, std::string_view args_json);

// Handles the call and returns true for every command name, even when the answer is a
// failure; returns false, without answering, for any other name. The commands and `env`
// must outlive every call (stop the runtime before either goes away).
// The body is let go as soon as the command has read it; its count against what the
// bridge's bodies may hold, once the command is done with the arguments read from it. What
// the arguments take beyond the room the count holds for them is counted there too as they
// are read; a call whose arguments find no room is refused busy (503), before the command
// sees it.
bool invoke_dispatcher(std::span<const Command> commands, Env& env, std::string_view name, platform::CallBody args,
                       CallReply reply);

// "Command NAME not found": the bridge's answer to a name that is no command.
std::string command_not_found_text(std::string_view name);

// The handler start-up gives the bridge: the dispatcher, with the not-found answer for
// names it does not handle.
platform::CommandHandler make_command_handler(std::span<const Command> commands, Env& env);

}  // namespace vkr::shell
