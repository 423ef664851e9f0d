#include "shell/dispatcher.h"

#include "shell/command_args.h"

namespace vkr::shell {

const Command* find_command(std::span<const Command> commands, std::string_view name) {
    for (const Command& command : commands) {
        // The length alone rules out most names before any byte is compared.
        if (command.name.size() == name.size() && command.name == name) return &command;
    }
    return nullptr;
}

bool invoke_dispatcher(std::span<const Command> commands, Env& env, std::string_view name,
                       std::string_view args_json, CallReply reply) {
    const Command* command = find_command(commands, name);
    if (command == nullptr) return false;
    if (command->runs == Runs::Inline) {
        try {
            CommandArgs args = CommandArgs::parse(command->name, args_json);
            reply.settle(command->handler(env, args));
        } catch (...) {
            reply.reject(command->fault_code);
        }
        return true;
    }
    // The handler reads the arguments on its own thread; the bridge thread only copies the
    // body and moves on.
    env.runtime.spawn(
        [command, &env, body = std::string(args_json), reply] {
            CommandArgs args = CommandArgs::parse(command->name, body);
            reply.settle(command->handler(env, args));
        },
        [reply, code = command->fault_code] { reply.reject(code); });
    return true;
}

std::string command_not_found_text(std::string_view name) {
    std::string text = "Command ";
    const std::size_t quoted = quoted_prefix_length(name);
    text += name.substr(0, quoted);
    if (quoted < name.size()) text += "... (" + std::to_string(name.size()) + " bytes)";
    text += " not found";
    return text;
}

platform::CommandHandler make_command_handler(std::span<const Command> commands, Env& env) {
    return [commands, &env](std::string_view command, std::string_view args_json, platform::ReplyChannel channel) {
        CallReply reply = CallReply::from_channel(std::move(channel));
        if (!invoke_dispatcher(commands, env, command, args_json, reply)) {
            reply.reject(command_not_found_text(command));
        }
    };
}

}  // namespace vkr::shell
