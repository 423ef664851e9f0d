#include "prototype_dispatch/command.h"

#include <utility>

#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas/photo_decode_check.h"
#include "atlas_region/tile_cache.h"
#include "data_path/data_path.h"
#include "diagnostic/journal_store.h"
#include "fast_runtime/pinned_knowledge_pack.h"
#include "platform/bridge.h"
#include "platform/program_paths.h"
#include "research_registry/registry_store.h"
#include "research_registry/research_action.h"
#include "shell/guards.h"
#include "text/unicode.h"
#include "workflow/workflow_action.h"

namespace vkr {
namespace {

constexpr std::string_view kDebugOnly = "PROTOTYPE_DEBUG_ONLY";

enum class OwnerService { Workflow, Research, Atlas };

// The request's action name as sent, and the service its prefix names.
std::pair<std::string_view, OwnerService> route_of(const json::Value& request) {
    const json::Value* action = request.get("action");
    const auto* name = action ? action->if_string() : nullptr;
    if (name == nullptr) return {{}, OwnerService::Atlas};
    const std::string_view trimmed = text::trim_white_space(*name);
    if (trimmed.starts_with("workflow_")) return {*name, OwnerService::Workflow};
    if (trimmed.starts_with("research_")) return {*name, OwnerService::Research};
    return {*name, OwnerService::Atlas};
}

// One owner call on a store connection that lives for the call. The caller holds the data
// gate.
Result<json::Value> owner_call(const KnowledgePackHome& pack_home, const json::Value& request) {
    const auto [action, service] = route_of(request);
    const std::filesystem::path data_dir = VKR_TRY(resolve_data_dir());
    static const json::Value kNoData;
    const json::Value* data = request.get("data");
    switch (service) {
        case OwnerService::Workflow: {
            store::Connection journal =
                VKR_TRY(diagnostic::open_diagnostic_journal_file((data_dir / kWorkflowJournalFile).string()));
            return workflow::workflow_action(journal, action, data ? *data : kNoData);
        }
        case OwnerService::Research: {
            store::Connection registry =
                VKR_TRY(research::open_registry_db((data_dir / research::kRegistryFileName).string()));
            const research::KnownPack known_pack = [&pack_home] {
                return load_pinned_knowledge_pack(pack_home(), open_research_knowledge_pack, pinned_manifest_digest());
            };
            return research::research_action(registry, action, data ? *data : kNoData, known_pack);
        }
        case OwnerService::Atlas:
            break;
    }
    store::Connection db = VKR_TRY(atlas::open_atlas_db_file(data_dir / atlas::kAtlasFileName));
    // A photo that an action imports is decoded once, into its tile pyramid: its first view
    // then finds every tile ready. The pyramid of a photo whose import fails later stays in
    // the cache under its digest, where a later import of the same photo finds it.
    const TileCache tiles(data_dir);
    const atlas::KeepingDecodeScope into_tiles(
        [&tiles](std::span<const std::uint8_t> photo, std::string_view sha256) -> Result<photo::PhotoHeader> {
            VKR_TRY(tiles.ensure_built(photo, sha256));
            return tiles.built_size(sha256);
        });
    return atlas::atlas_action(db, request);
}

shell::Outcome prototype_dispatch(bool owner_mode, const KnowledgePackHome& pack_home, shell::Env& env,
                                  shell::CommandArgs& args) {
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
    return shell::with_data_gate([&] { return owner_call(pack_home, request); });
}

}  // namespace

shell::Command prototype_dispatch_command(bool owner_mode, KnowledgePackHome pack_home) {
    return {"prototype_dispatch", shell::Runs::Async, shell::kCommandFaultCode,
            [owner_mode, pack_home = std::move(pack_home)](shell::Env& env, shell::CommandArgs& args) {
                return prototype_dispatch(owner_mode, pack_home, env, args);
            },
            shell::Lane::Heavy};
}

shell::Command prototype_dispatch_command(bool owner_mode) {
    return prototype_dispatch_command(owner_mode, executable_folder);
}

shell::Command prototype_dispatch_command() { return prototype_dispatch_command(platform::owner_mode_requested()); }

}  // namespace vkr
