#include "shell/dispatcher.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "json/reader.h"
#include "platform/memory_policy.h"
#include "shell/command_args.h"

namespace vkr::shell {

const Command* find_command(std::span<const Command> commands, std::string_view name) {
    for (const Command& command : commands) {
        // The length alone rules out most names before any byte is compared.
        if (command.name.size() == name.size() && command.name == name) return &command;
    }
    return nullptr;
}

Lane lane_of_call(const Command& command, std::string_view args_json) {
    if (command.lane == Lane::Light || command.light_actions.empty() || args_json.size() > kLightCallBytes) {
        return command.lane;
    }
    auto args = json::json_value_from_str(args_json);
    const json::Value* action = args ? args->get("action") : nullptr;
    if (!action || !action->is_string()) return command.lane;
    const bool light = std::ranges::find(command.light_actions, std::string_view(action->as_string())) !=
                       command.light_actions.end();
    return light ? Lane::Light : command.lane;
}

namespace {

// Reads the arguments, lets go of the body, runs the handler, lets go of the arguments and
// settles the call: a large text is not held as arguments while its answer is written. The
// body's count against what the bridge's bodies may hold stays until the arguments are gone
// too, since they may take as much: counted only while the body lived, a second whole body
// could come in while the first one's arguments were still being read or used. Once
// a large call is answered and everything it held is gone, its freed memory goes back to
// the system; the page's everyday calls leave the allocator's heaps as they are, warm for
// the next one.
void run_call(const Command& command, Env& env, platform::CallBody& body, const CallReply& reply) {
    const std::size_t argument_bytes = body.json().size();
    platform::RunningCall running;
    {
        std::optional<Outcome> outcome = [&]() -> std::optional<Outcome> {
            const std::shared_ptr<void> counted = body.count();  // goes after `read`
            std::optional<CommandArgs> read =
                CommandArgs::parse(command.name, body, argument_bytes + kArgumentRoomBeyondBody);
            body.release();
            if (!read) return std::nullopt;
            return command.handler(env, *read);
        }();
        if (outcome) {
            reply.settle(std::move(*outcome));
        } else {
            reply.refuse_as_too_large();
        }
    }
    running.end(platform::is_large_call(argument_bytes, reply.reply_bytes()));
}

}  // namespace

bool invoke_dispatcher(std::span<const Command> commands, Env& env, std::string_view name, platform::CallBody args,
                       CallReply reply) {
    const Command* command = find_command(commands, name);
    if (command == nullptr) return false;
    const Lane lane = lane_of_call(*command, args);
    if (command->runs == Runs::Inline && lane == Lane::Light) {
        try {
            run_call(*command, env, args, reply);
        } catch (...) {
            reply.reject(command->fault_code);
        }
        return true;
    }
    // The handler reads the arguments on its own thread; the bridge thread hands the body
    // over and moves on. While the call waits for a worker its body still counts against
    // what request bodies may hold, so waiting calls cannot pile bodies up past that.
    env.runtime.spawn(
        [command, &env, body = std::move(args), reply]() mutable { run_call(*command, env, body, reply); },
        [reply, code = command->fault_code] { reply.reject(code); }, lane);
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
    return [commands, &env](std::string_view command, platform::CallBody args, platform::ReplyChannel channel) {
        CallReply reply = CallReply::from_channel(std::move(channel));
        if (!invoke_dispatcher(commands, env, command, std::move(args), reply)) {
            reply.reject(command_not_found_text(command));
        }
    };
}

}  // namespace vkr::shell
