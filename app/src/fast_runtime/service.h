#pragma once
// Fast diagnosis and its knowledge pack as the fast_action command calls them. Tests replace
// single members with fakes.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"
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

// The program's fast diagnosis: the research pack opened for real, the fast store over the
// session journal, and the flow's dispatcher. `recognition`: where the recognition pack in
// force is found.
FastService fast_service(recognition_db::PackSource recognition);

}  // namespace vkr
