#include "fast_runtime/pinned_knowledge_pack.h"

#include <system_error>

#include "knowledge/pack_opening.h"
#include "knowledge_pack_pin.h"

namespace vkr {

Result<OpenedKnowledgePack> open_research_knowledge_pack(const std::filesystem::path& folder) {
    knowledge::LoadedKnowledgePack loaded = VKR_TRY(knowledge::open_knowledge_pack(folder));
    std::string digest = loaded.manifest_sha256;
    return OpenedKnowledgePack{std::make_shared<const knowledge::LoadedKnowledgePack>(std::move(loaded)),
                               std::move(digest)};
}

std::string_view pinned_manifest_digest() { return kPinnedKnowledgeManifestSha256; }

Result<std::shared_ptr<const knowledge::LoadedKnowledgePack>> load_pinned_knowledge_pack(
    const Result<std::filesystem::path>& executable_folder, const KnowledgePackOpener& open,
    std::string_view pinned) {
    if (!executable_folder || executable_folder->empty()) return fail("KNOWLEDGE_PATH");
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(*executable_folder / "knowledge-pack", ec);
    // A folder name that cannot be made absolute still must not resolve to some pack in
    // an unrelated place: this name is looked up in the working folder, where none lies.
    if (ec) folder = "knowledge-pack-unavailable";
    OpenedKnowledgePack opened = VKR_TRY(open(folder));
    if (opened.manifest_sha256 != pinned) return fail("KNOWLEDGE_SNAPSHOT_MISMATCH");
    return std::move(opened.pack);
}

}  // namespace vkr
