/*
 * Routes a page call by its name through one constant table, whose entry decides whether the call
 * is answered on the calling thread or copied into a task for the runtime. Both ways end in the
 * same CallReply. The inline way catches whatever is thrown and rejects; the other gives the
 * runtime a second callable that rejects. A name outside the table leaves the reply untouched, and
 * the handler built at the end then rejects it with the not-found text.
 */
#include "dispatcher.h"

#include "command_runners.h"
#include "inline_commands.h"

namespace vkr {
namespace {

struct CommandEntry {
    std::string_view name;
    CommandId id;
    // Must agree with the switches below: a command marked true needs its case in run_inline, one
    // marked false in run_async. In the wrong switch it would reach the default branch, which
    // returns without settling the reply.
    bool runs_inline;
};

// Every page command, in the order the page's command table lists them.
constexpr CommandEntry kCommands[] = {
    {"fast_action", CommandId::FastAction, false},
    {"sync_action", CommandId::SyncAction, false},
    {"atlas_region", CommandId::AtlasRegion, false},
    {"input_action", CommandId::InputAction, false},
    {"updater_action", CommandId::UpdaterAction, false},
    {"atlas_dpi_action", CommandId::AtlasDpiAction, true},
    {"atlas_pack_backup", CommandId::AtlasPackBackup, false},
    {"data_backup_action", CommandId::DataBackupAction, false},
    {"prototype_dispatch", CommandId::PrototypeDispatch, true},
    {"analyze_dorer_local", CommandId::AnalyzeDorerLocal, true},
    {"repair_feedback_action", CommandId::RepairFeedbackAction, true},
};

// The result points into the static table, so it and the name it holds stay valid for the whole
// run.
const CommandEntry* find_entry(std::string_view name) {
    for (const CommandEntry& entry : kCommands) {
        // The length alone rules out most names before any byte is compared.
        if (entry.name.size() == name.size() && entry.name == name) return &entry;
    }
    return nullptr;
}

void run_inline(ShellContext& context, CommandId id, CommandArgs& args, const CallReply& reply) {
    switch (id) {
        case CommandId::AtlasDpiAction:
            return reply.settle(atlas_dpi_action_command(context, args));
        case CommandId::PrototypeDispatch:
            return reply.settle(prototype_dispatch_command(context, args));
        case CommandId::AnalyzeDorerLocal:
            return reply.settle(analyze_dorer_local_command(context, args));
        case CommandId::RepairFeedbackAction:
            return reply.settle(repair_feedback_action_command(context, args));
        default:
            return;
    }
}

// Takes the arguments by value, so the task owns what its runner reads.
void run_async(ShellContext& context, CommandId id, CommandArgs args, const CallReply& reply) {
    switch (id) {
        case CommandId::FastAction:
            return reply.settle(fast_action_runner(context, args));
        case CommandId::SyncAction:
            return reply.settle(sync_action_runner(context, args));
        case CommandId::AtlasRegion:
            return reply.settle(atlas_region_runner(context, args));
        case CommandId::InputAction:
            return reply.settle(input_action_runner(context, args));
        case CommandId::UpdaterAction:
            return reply.settle(updater_action_runner(context, args));
        case CommandId::AtlasPackBackup:
            return reply.settle(atlas_pack_backup_runner(context, args));
        case CommandId::DataBackupAction: {
            // A "restart" that restarts the program never answers: the process is replaced.
            auto outcome = data_backup_action_runner(context, args);
            if (outcome) return reply.settle(*outcome);
            return;
        }
        default:
            return;
    }
}

}  // namespace

std::optional<CommandId> find_command(std::string_view name) {
    if (const CommandEntry* entry = find_entry(name)) return entry->id;
    return std::nullopt;
}

bool invoke_dispatcher(ShellContext& context, std::string_view name, std::string_view args_json, CallReply reply) {
    const CommandEntry* entry = find_entry(name);
    if (entry == nullptr) return false;
    if (entry->runs_inline) {
        // Parsing sits inside the try as well, so a throw while the arguments are read is also
        // answered with the fault code.
        try {
            CommandArgs args = CommandArgs::parse(entry->name, args_json);
            run_inline(context, entry->id, args, reply);
        } catch (...) {
            reply.reject(kCommandFaultCode);
        }
        return true;
    }
    // The runner reads the arguments on its own thread; the bridge thread only copies the
    // body and moves on.
    const CommandId id = entry->id;
    // The table's own text, not the caller's view: the task may run after the caller's buffer is
    // gone.
    const std::string_view command = entry->name;
    // The body is copied for the same reason, while the context is held by reference and must
    // outlive the task. Each of the two callables has its own copy of the reply.
    context.runtime.spawn(
        [&context, id, command, body = std::string(args_json), reply] {
            run_async(context, id, CommandArgs::parse(command, body), reply);
        },
        [reply, id] { reply.reject(runner_fault_code(id)); });
    return true;
}

// The name goes in byte for byte, with no quoting and no repair of broken UTF-8 at this point.
std::string command_not_found_text(std::string_view name) {
    std::string text = "Command ";
    text += name;
    text += " not found";
    return text;
}

platform::CommandHandler make_command_handler(ShellContext& context) {
    return [&context](std::string_view command, std::string_view args_json, platform::ReplyChannel channel) {
        CallReply reply = CallReply::from_channel(std::move(channel));
        // The dispatcher gets a copy of the reply, so the one kept here can still reject when the
        // name is not handled. The context is captured by reference and must outlive the handler.
        if (!invoke_dispatcher(context, command, args_json, reply)) reply.reject(command_not_found_text(command));
    };
}

}  // namespace vkr
