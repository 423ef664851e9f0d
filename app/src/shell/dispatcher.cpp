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

// What arguments take beyond the room their body's count holds for them is counted in the
// same budget as the bodies, in steps of this much (a reading that grows asks for room now
// and then, not for every value; a step left unused is given back with the count).
constexpr std::size_t kArgumentRoomStep = 1024 * 1024;

class ArgumentRoom final : public json::MemorySource {
public:
    explicit ArgumentRoom(platform::BodyCount& count) : count_(count) {}

    std::size_t more(std::size_t at_least) override {
        // A reading that fits its body's room but for the reader's own blocks (a single text
        // as long as the body, the largest call's shape) would otherwise be refused for a
        // few KiB even alone, with a body at the cap. So the first step is let in past the
        // cap, as a small body is: a step per call reading at once, which the threads bound.
        if (first_ && at_least <= kArgumentRoomStep) {
            first_ = false;
            count_.take_more(kArgumentRoomStep, platform::PastTheCap::Admitted);
            return kArgumentRoomStep;
        }
        first_ = false;
        const std::size_t step = std::max(at_least, kArgumentRoomStep);
        if (count_.take_more(step)) return step;
        // Near the cap, what is lacking may fit where a whole step does not.
        return at_least < step && count_.take_more(at_least) ? at_least : 0;
    }

private:
    platform::BodyCount& count_;
    bool first_ = true;
};

// The call's arguments, read within what the bridge's bodies may hold together; nothing
// when they find no room there. A body made in the process itself has no budget behind it
// and is read whole, as its maker already holds it.
std::optional<CommandArgs> read_arguments(const Command& command, const platform::CallBody& body,
                                          platform::BodyCount* count) {
    if (count == nullptr) return CommandArgs::parse(command.name, body, static_cast<std::size_t>(-1));
    ArgumentRoom room(*count);
    return CommandArgs::parse(command.name, body, count->reading_room(), &room);
}

// Reads the arguments, lets go of the body, runs the handler, lets go of the arguments and
// settles the call: a large text is not held as arguments while its answer is written. The
// body's count against what the bridge's bodies may hold stays until the arguments are gone
// too, since they may take as much and more: counted only while the body lived, a second
// whole body could come in while the first one's arguments were still being read or used.
// A call whose arguments find no room there is refused as the bridge refuses a body then,
// before its command sees it. Once a large call is answered and everything it held is gone,
// its freed memory goes back to the system; the page's everyday calls leave the allocator's
// heaps as they are, warm for the next one.
void run_call(const Command& command, Env& env, platform::CallBody& body, const CallReply& reply) {
    const std::size_t argument_bytes = body.json().size();
    platform::RunningCall running;
    {
        std::optional<Outcome> outcome = [&]() -> std::optional<Outcome> {
            const std::shared_ptr<platform::BodyCount> counted = body.count();  // goes after `read`
            std::optional<CommandArgs> read = read_arguments(command, body, counted.get());
            body.release();
            if (!read) return std::nullopt;
            return command.handler(env, *read);
        }();
        if (outcome) {
            reply.settle(std::move(*outcome));
        } else {
            reply.refuse_as_busy();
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
