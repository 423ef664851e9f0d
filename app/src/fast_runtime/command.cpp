// fast_action. Unlike the other asynchronous commands it does its store work on its own
// worker thread, holding the data gate and then the FastState lock, and it keeps the store
// it opens (with its knowledge pack) in FastState for the rest of the process.
#include "fast_runtime/command.h"

#include "data_path/data_dir_environment.h"
#include "data_path/data_path.h"
#include "fast_runtime/pinned_knowledge_pack.h"
#include "json/writer.h"
#include "shell/guards.h"

namespace vkr {
namespace {

constexpr std::string_view kFastStoreFile = "fast-diagnosis-vkr14.sqlite";
constexpr std::string_view kAdminTokenVariable = "VKR_DORER_ADMIN_TOKEN";

struct FastServices {
    FastService fast;
    SessionInputLinks links;
    KnowledgePackHome pack_home;
};

// The store is opened once per process; a failure leaves FastState empty so that the next
// request tries again (a pack placed beside the program later is then found). The data
// directory is reached on every request all the same, as every other command reaches it:
// while the folder is renamed away the store kept open would still answer from it, or
// refuse to write because its file has moved.
Result<fast::FastStore*> fast_store_of(const FastServices& services, std::shared_ptr<fast::FastStore>& slot) {
    const std::filesystem::path data_dir = VKR_TRY(resolve_data_dir());
    if (!slot) {
        const std::filesystem::path store_path = data_dir / kFastStoreFile;
        auto pack = VKR_TRY(load_pinned_knowledge_pack(services.pack_home(), services.fast.open_knowledge_pack,
                                                       pinned_manifest_digest()));
        slot = VKR_TRY(services.fast.open_fast_store(store_path, std::move(pack)));
    }
    return slot.get();
}

// No rule grants the administrator right: the token is read for every request, as a
// granting rule would need, and grants nothing.
bool administrator_right(const std::optional<std::string>& page_token) {
    (void)page_token;
    (void)environment_value(kAdminTokenVariable);
    return false;
}

shell::Outcome fast_action(const FastServices& services, shell::Env& env, shell::CommandArgs& args) {
    std::string action = VKR_TRY(args.text("action"));
    json::Value data = VKR_TRY(args.value("data"));
    std::optional<std::string> admin_token = VKR_TRY(args.optional_text("adminToken"));
    shell::FastState* state = VKR_TRY(args.state("state", env.states.fast.get()));
    shell::Updater* updater = VKR_TRY(args.state("update", env.states.updater.get()));

    VKR_TRY(shell::update_guard(*updater));
    // Only the length counts: measured, not written (a text of several MB beside the value).
    if (json::json_compact_size(data) > kMaxFastRequestBytes) return fail("REQUEST_TOO_LARGE");
    const bool admin = administrator_right(admin_token);
    // Refused before the gate: an owner-only action is refused the same way whether or not
    // a restore is waiting.
    if (!admin && action == "fast_audit") return fail("ADMIN_REQUIRED");

    // The gate first, the state's lock second; they are let go of in the reverse order on
    // every path.
    return shell::with_data_gate([&] {
        return state->with([&](std::shared_ptr<fast::FastStore>& slot) -> Result<json::Value> {
            std::optional<std::string> reference =
                VKR_TRY(services.links.resolve_session_input_reference(action, data));
            fast::FastStore* store = VKR_TRY(fast_store_of(services, slot));
            json::Value result = VKR_TRY(services.fast.fast_action_dispatch(*store, action, data, admin));
            return services.links.link_session_input_bundle(action, std::move(result), reference);
        });
    });
}

}  // namespace

shell::Command fast_action_command(FastService fast, SessionInputLinks links, KnowledgePackHome pack_home) {
    FastServices services{std::move(fast), std::move(links), std::move(pack_home)};
    return {"fast_action", shell::Runs::Async, shell::kCommandFaultCode,
            shell::bind_service(std::move(services), fast_action), shell::Lane::Heavy};
}

}  // namespace vkr
