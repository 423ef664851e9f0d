#include "pending_services.h"

#include <unistd.h>

#include <cstdio>

#include "base/file_io.h"
#include "data_path.h"
#include "sync/data_gate.h"

namespace vkr {
namespace {

std::unexpected<Error> unavailable(std::string_view service) {
    return fail(std::string(kServiceUnavailable), std::string(service));
}

}  // namespace

Status complete_pending_restore(const std::filesystem::path& data_dir) {
    const auto parent = data_parent_folder(data_dir);
    if (!parent) return fail("BACKUP_PARENT");
    std::error_code ec;
    (void)std::filesystem::symlink_status(*parent / "vkr15-restore-pending.json", ec);
    if (ec) return ok();  // no journal: nothing pending
    // A journal this build cannot apply (staged by another build) must not be passed over:
    // start-up stops and leaves it, with the data, for a build that can.
    return unavailable("complete_pending_restore");
}

Result<json::Value> restore_full_backup(std::string, json::Value) { return unavailable("restore_full_backup"); }

Result<json::Value> sync_action_dispatch(std::string, json::Value) { return unavailable("sync_action_dispatch"); }

Result<json::Value> input_runtime_dispatch(platform::AppHandle&, std::string action, json::Value, InputState&,
                                           FastState&, Updater& updater) {
    // The input runtime applies the update guard itself, for all but its read-only actions.
    const bool guarded = action != "get" && action != "cancel" && action != "diagnostics";
    if (guarded && updater.is_installing()) return fail("UPDATE_INSTALLING");
    return unavailable("input_runtime_dispatch");
}

Result<std::optional<json::Value>> resolve_session_input_reference(std::string_view, const json::Value&) {
    return unavailable("resolve_session_input_reference");
}

Result<json::Value> link_session_input_bundle(std::string_view, json::Value, const std::optional<json::Value>&) {
    return unavailable("link_session_input_bundle");
}

void ocr_worker_main() {
    // The request is still read whole (bounded), so a parent feeding it never blocks on a
    // full pipe; the reply names what is missing.
    constexpr std::size_t kRequestLimit = 15'728'640;
    std::string request;
    (void)read_to_end_limited(STDIN_FILENO, kRequestLimit, request);
    constexpr std::string_view kReply = "{\"error\":\"SERVICE_UNAVAILABLE\"}";
    std::fwrite(kReply.data(), 1, kReply.size(), stdout);
    std::fflush(stdout);
}

Result<OpenedKnowledgePack> open_knowledge_pack(const std::filesystem::path&) {
    return unavailable("open_knowledge_pack");
}

Result<std::shared_ptr<fast::FastStore>> open_fast_store(const std::filesystem::path&,
                                                         std::shared_ptr<const knowledge::LoadedKnowledgePack>) {
    return unavailable("open_fast_store");
}

Result<json::Value> fast_action_dispatch(fast::FastStore&, std::string_view, const json::Value&, bool) {
    return unavailable("fast_action_dispatch");
}

Result<json::Value> atlas_dpi_action(std::string_view, const json::Value&, const Updater& updater) {
    // The atlas service's own first steps: the update guard, then the gate for the action.
    if (updater.is_installing()) return fail("UPDATE_INSTALLING");
    [[maybe_unused]] auto gate = VKR_TRY(sync::acquire_data_gate());
    return unavailable("atlas_dpi_action");
}

Result<json::Value> atlas_region_worker(std::string, std::uint32_t, std::uint32_t, std::uint32_t) {
    return unavailable("atlas_region_worker");
}

Result<json::Value> export_manual_pack_backup(std::string) { return unavailable("export_manual_pack_backup"); }

Result<store::Connection> open_feedback_db(const std::filesystem::path&) { return unavailable("open_feedback_db"); }

Result<json::Value> list_feedback_events(store::Connection&) { return unavailable("list_feedback_events"); }

Result<bool> append_feedback_event(store::Connection&, const repair_feedback::Event&, std::string_view) {
    return unavailable("append_feedback_event");
}

Result<repair_feedback::Pack> export_technician_feedback(store::Connection&) {
    return unavailable("export_technician_feedback");
}

Status mark_feedback_exported(store::Connection&, const repair_feedback::Pack&) {
    return unavailable("mark_feedback_exported");
}

}  // namespace vkr
