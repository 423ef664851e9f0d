/*
 * Turns one command call into a reader analysis: the command unpacks the arguments and the
 * updater, and the handler applies the update guard and the size bounds before handing the text to
 * the service. The first refusal ends the call, so the service runs only for input that passed
 * every check.
 */
#include "analysis/command.h"

#include "shell/guards.h"

namespace vkr {

Result<json::Value> analyze_dorer_local_handler(const AnalysisService& service, std::string raw_text,
                                                std::optional<std::string> source_filename,
                                                const shell::Updater& updater) {
    VKR_TRY(shell::update_guard(updater));
    // Bounds first, by length alone, so an oversized input costs no analysis. The text is
    // not trimmed: blanks only is still a report to analyse.
    if (raw_text.empty()) return fail("Dorer log is empty");
    if (raw_text.size() > kMaxDorerLogBytes) return fail("Dorer log exceeds 2 MiB limit");
    // An absent name skips this bound and an empty one passes it. Bytes are counted, not letters:
    // 100 three-byte letters make 300 and are refused.
    if (source_filename && source_filename->size() > kMaxSourceFilenameBytes) return fail("Filename too long");
    return service.reader_analyze(raw_text, source_filename);
}

namespace {

shell::Outcome analyze_dorer_local(const AnalysisService& service, shell::Env& env, shell::CommandArgs& args) {
    std::string raw_text = VKR_TRY(args.text("rawText"));
    std::optional<std::string> source_filename = VKR_TRY(args.optional_text("sourceFilename"));
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));
    return analyze_dorer_local_handler(service, std::move(raw_text), std::move(source_filename), *updater);
}

}  // namespace

shell::Command analyze_dorer_local_command(AnalysisService service) {
    return {"analyze_dorer_local", shell::Runs::Async, shell::kCommandFaultCode,
            shell::bind_service(std::move(service), analyze_dorer_local), shell::Lane::Heavy};
}

}  // namespace vkr
