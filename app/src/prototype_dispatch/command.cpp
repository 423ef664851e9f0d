#include "prototype_dispatch/command.h"

#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "data_path/data_path.h"
#include "platform/bridge.h"
#include "shell/guards.h"
#include "text/unicode.h"

namespace vkr {
namespace {

constexpr std::string_view kDebugOnly = "PROTOTYPE_DEBUG_ONLY";

// Workflow and research requests of the owner views have no service behind them.
bool has_no_owner_service(const json::Value& request) {
    const json::Value* action = request.get("action");
    const std::string* name = action ? action->if_string() : nullptr;
    if (name == nullptr) return false;
    const std::string_view trimmed = text::trim_white_space(*name);
    return trimmed.starts_with("workflow_") || trimmed.starts_with("research_");
}

// One atlas call on a connection that lives for the call. The caller holds the data gate.
Result<json::Value> owner_atlas_call(const json::Value& request) {
    if (has_no_owner_service(request)) return fail(std::string(kDebugOnly));
    const std::filesystem::path data_dir = VKR_TRY(resolve_data_dir());
    store::Connection db = VKR_TRY(atlas::open_atlas_db_file(data_dir / atlas::kAtlasFileName));
    return atlas::atlas_action(db, request);
}

shell::Outcome prototype_dispatch(bool owner_mode, shell::Env& env, shell::CommandArgs& args) {
    json::Value request = VKR_TRY(args.value("request"));
    // Asked for (and so required to exist) but never used.
    VKR_TRY(args.state("state", env.states.prototype.get()));
    VKR_TRY(args.state("research", env.states.research.get()));
    VKR_TRY(args.state("diagnostic", env.states.diagnostic.get()));
    VKR_TRY(args.state("workflow", env.states.workflow.get()));
    VKR_TRY(args.state("update", env.states.updater.get()));
    if (!owner_mode) {
        // A technician's program never looks into the request: the gate's code, or the refusal.
        return shell::with_data_gate([]() -> Result<json::Value> { return fail(std::string(kDebugOnly)); });
    }
    return shell::with_data_gate([&request] { return owner_atlas_call(request); });
}

}  // namespace

shell::Command prototype_dispatch_command(bool owner_mode) {
    return {"prototype_dispatch", shell::Runs::Inline, shell::kCommandFaultCode,
            [owner_mode](shell::Env& env, shell::CommandArgs& args) { return prototype_dispatch(owner_mode, env, args); },
            shell::Lane::Heavy};
}

shell::Command prototype_dispatch_command() { return prototype_dispatch_command(platform::owner_mode_requested()); }

}  // namespace vkr
