#include "inline_commands.h"

#include "sync/data_gate.h"

namespace vkr {

Result<json::Value> analyze_dorer_local_handler(const ShellServices& services, std::string raw_text,
                                                std::optional<std::string> source_filename,
                                                const Updater& updater) {
    if (updater.is_installing()) return fail("UPDATE_INSTALLING");
    // Bounds first, by length alone, so an oversized input costs no analysis. The text is
    // not trimmed: blanks only is still a report to analyse.
    if (raw_text.empty()) return fail("Dorer log is empty");
    if (raw_text.size() > kMaxDorerLogBytes) return fail("Dorer log exceeds 2 MiB limit");
    if (source_filename && source_filename->size() > kMaxSourceFilenameBytes) return fail("Filename too long");
    return services.reader_analyze(raw_text, source_filename);
}

Result<json::Value> analyze_dorer_local_command(ShellContext& context, CommandArgs& args) {
    std::string raw_text = VKR_TRY(args.text("rawText"));
    std::optional<std::string> source_filename = VKR_TRY(args.optional_text("sourceFilename"));
    Updater* updater = VKR_TRY(args.state("update", context.states.updater.get()));
    return analyze_dorer_local_handler(context.services, std::move(raw_text), std::move(source_filename), *updater);
}

Result<json::Value> atlas_dpi_action_command(ShellContext& context, CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));
    // The calling window comes from the bridge and cannot be missing; the display scale
    // itself reaches the service through `data`.
    Updater* updater = VKR_TRY(args.state("update", context.states.updater.get()));
    // Guard and gate are the service's own first steps.
    return context.services.atlas_dpi_action(action, data, *updater);
}

Result<json::Value> prototype_dispatch_stub(json::Value request) {
    (void)request;  // never looked into
    [[maybe_unused]] sync::DataGateGuard gate = VKR_TRY(sync::acquire_data_gate());
    return fail("PROTOTYPE_DEBUG_ONLY");
}

Result<json::Value> prototype_dispatch_command(ShellContext& context, CommandArgs& args) {
    json::Value request = VKR_TRY(args.value("request"));
    // Asked for (and so required to exist) but never used.
    VKR_TRY(args.state("state", context.states.prototype.get()));
    VKR_TRY(args.state("research", context.states.research.get()));
    VKR_TRY(args.state("diagnostic", context.states.diagnostic.get()));
    VKR_TRY(args.state("workflow", context.states.workflow.get()));
    VKR_TRY(args.state("update", context.states.updater.get()));
    return prototype_dispatch_stub(std::move(request));
}

}  // namespace vkr
