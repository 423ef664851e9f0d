#pragma once
// Fast diagnosis and its knowledge pack as the fast_action command calls them. The research
// pack is opened for real; the fast store and its actions are not in the program yet, and
// their stubs answer "SERVICE_UNAVAILABLE".
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "shell/managed_states.h"

namespace vkr {

namespace knowledge {
struct LoadedKnowledgePack;
}

struct OpenedKnowledgePack {
    std::shared_ptr<const knowledge::LoadedKnowledgePack> pack;
    std::string manifest_sha256;  // SHA-256 of the manifest's bytes, lower-case hex
};

// Reads, checks and loads the research pack in `folder`.
using KnowledgePackOpener = std::function<Result<OpenedKnowledgePack>(const std::filesystem::path& folder)>;

struct FastService {
    KnowledgePackOpener open_knowledge_pack;
    std::function<Result<std::shared_ptr<fast::FastStore>>(const std::filesystem::path& store_path,
                                                           std::shared_ptr<const knowledge::LoadedKnowledgePack> pack)>
        open_fast_store;
    std::function<Result<json::Value>(fast::FastStore& store, std::string_view action, const json::Value& data,
                                      bool admin_right)>
        fast_action_dispatch;
};

// The real pack opener with the stub store and actions.
FastService unbuilt_fast_service();

}  // namespace vkr
