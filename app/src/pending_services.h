#pragma once
// The services of subsystems that are not in the program yet, each behind the signature its
// command calls. Every one answers "SERVICE_UNAVAILABLE" where the real service would do its
// work, so the commands in front of them already read their arguments, apply their guards
// and take their gate exactly as they will. Each one is replaced by the real service when
// its subsystem arrives; the shell tests keep the list of what still answers this way.
//
// Two are different: the restore check at start-up does its first steps (a data directory
// with no parent folder is refused, no journal means nothing is pending) and answers the
// code only for a journal it cannot apply; the OCR worker mode answers its request with
// the code.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_records.h"
#include "base/error.h"
#include "json/value.h"
#include "managed_states.h"
#include "platform/command_bridge.h"
#include "store/connection.h"

namespace vkr {

inline constexpr std::string_view kServiceUnavailable = "SERVICE_UNAVAILABLE";

// ---- data backup and restore ---------------------------------------------------------------
// Applies or sets aside a restore that an earlier run staged beside `data_dir`. Success
// means the data directory is final and no journal remains.
Status complete_pending_restore(const std::filesystem::path& data_dir);
Result<json::Value> restore_full_backup(std::string action, json::Value data);

// ---- online case sync ---------------------------------------------------------------------
Result<json::Value> sync_action_dispatch(std::string action, json::Value data);

// ---- input intake and screenshot OCR -------------------------------------------------------
// Applies its own update guard (not for "get", "cancel", "diagnostics") and its own gate.
Result<json::Value> input_runtime_dispatch(platform::AppHandle& app, std::string action,
                                           json::Value data, InputState& input, FastState& fast,
                                           Updater& updater);
// The input reference a fast action links once it has run (none: nullopt).
Result<std::optional<json::Value>> resolve_session_input_reference(std::string_view action,
                                                                   const json::Value& data);
Result<json::Value> link_session_input_bundle(std::string_view action, json::Value result,
                                              const std::optional<json::Value>& reference);
// The "--vkr-ocr-worker" mode: one request on standard input, one reply on standard output.
void ocr_worker_main();

// ---- fast diagnosis and knowledge packs ----------------------------------------------------
namespace knowledge {
struct LoadedKnowledgePack;
}
struct OpenedKnowledgePack {
    std::shared_ptr<const knowledge::LoadedKnowledgePack> pack;
    std::string manifest_sha256;  // SHA-256 of the manifest's bytes, lower-case hex
};
// Reads, checks and loads the research pack in `folder`.
Result<OpenedKnowledgePack> open_knowledge_pack(const std::filesystem::path& folder);
Result<std::shared_ptr<fast::FastStore>> open_fast_store(
    const std::filesystem::path& store_path, std::shared_ptr<const knowledge::LoadedKnowledgePack> pack);
Result<json::Value> fast_action_dispatch(fast::FastStore& store, std::string_view action,
                                         const json::Value& data, bool admin_right);

// ---- board atlas ---------------------------------------------------------------------------
// Applies the update guard, then holds the data gate for the whole action.
Result<json::Value> atlas_dpi_action(std::string_view action, const json::Value& data,
                                     const Updater& updater);
Result<json::Value> atlas_region_worker(std::string asset_id, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t level);
Result<json::Value> export_manual_pack_backup(std::string pack_id);

// ---- repair feedback -----------------------------------------------------------------------
// Opens (creating when missing) the feedback store at `path` with its tables.
Result<store::Connection> open_feedback_db(const std::filesystem::path& path);
Result<json::Value> list_feedback_events(store::Connection& db);
// True when a new event was written, false when the same event was already stored.
Result<bool> append_feedback_event(store::Connection& db, const repair_feedback::Event& event,
                                   std::string_view note);
Result<repair_feedback::Pack> export_technician_feedback(store::Connection& db);
Status mark_feedback_exported(store::Connection& db, const repair_feedback::Pack& pack);

}  // namespace vkr
