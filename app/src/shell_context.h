#pragma once
// What every command handler works with: the managed states, the asynchronous runtime, the
// application handle, and the services of the subsystems behind the commands. The services
// are held as functions so that each subsystem plugs its own in, and so that tests can put
// a failing or throwing service in its place.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "command_runtime.h"
#include "json/value.h"
#include "managed_states.h"
#include "pending_services.h"
#include "platform/command_bridge.h"
#include "program_paths.h"

namespace vkr {

// The reader analysis as the analysis command calls it (it has no failure of its own).
Result<json::Value> analyze_report_text(std::string_view raw_text, const std::optional<std::string>& source_filename);

struct ShellServices {
    std::function<Result<json::Value>(std::string action, json::Value data)> sync_action_dispatch =
        vkr::sync_action_dispatch;
    std::function<Result<json::Value>(platform::AppHandle&, std::string, json::Value, InputState&, FastState&,
                                      Updater&)>
        input_runtime_dispatch = vkr::input_runtime_dispatch;
    std::function<Result<std::optional<json::Value>>(std::string_view, const json::Value&)>
        resolve_session_input_reference = vkr::resolve_session_input_reference;
    std::function<Result<json::Value>(std::string_view, json::Value, const std::optional<json::Value>&)>
        link_session_input_bundle = vkr::link_session_input_bundle;
    std::function<Result<OpenedKnowledgePack>(const std::filesystem::path&)> open_knowledge_pack =
        vkr::open_knowledge_pack;
    std::function<Result<std::shared_ptr<fast::FastStore>>(const std::filesystem::path&,
                                                           std::shared_ptr<const knowledge::LoadedKnowledgePack>)>
        open_fast_store = vkr::open_fast_store;
    std::function<Result<json::Value>(fast::FastStore&, std::string_view, const json::Value&, bool)>
        fast_action_dispatch = vkr::fast_action_dispatch;
    std::function<Result<json::Value>(std::string_view, const json::Value&, const Updater&)> atlas_dpi_action =
        vkr::atlas_dpi_action;
    std::function<Result<json::Value>(std::string, std::uint32_t, std::uint32_t, std::uint32_t)>
        atlas_region_worker = vkr::atlas_region_worker;
    std::function<Result<json::Value>(std::string)> export_manual_pack_backup = vkr::export_manual_pack_backup;
    std::function<Result<json::Value>(std::string, json::Value)> restore_full_backup = vkr::restore_full_backup;
    std::function<Result<store::Connection>(const std::filesystem::path&)> open_feedback_db =
        vkr::open_feedback_db;
    std::function<Result<json::Value>(store::Connection&)> list_feedback_events = vkr::list_feedback_events;
    std::function<Result<bool>(store::Connection&, const repair_feedback::Event&, std::string_view)>
        append_feedback_event = vkr::append_feedback_event;
    std::function<Result<repair_feedback::Pack>(store::Connection&)> export_technician_feedback =
        vkr::export_technician_feedback;
    std::function<Status(store::Connection&, const repair_feedback::Pack&)> mark_feedback_exported =
        vkr::mark_feedback_exported;
    // The reader analysis of one report text, with the file name it came from if any.
    std::function<Result<json::Value>(std::string_view, const std::optional<std::string>&)> reader_analyze =
        analyze_report_text;
};

struct ShellContext {
    ManagedStates& states;
    CommandRuntime& runtime;
    platform::AppHandle& app;
    ShellServices services;
    // The folder the "knowledge-pack" folder is looked up in: the executable's own folder.
    std::function<Result<std::filesystem::path>()> executable_folder = vkr::executable_folder;
};

}  // namespace vkr
