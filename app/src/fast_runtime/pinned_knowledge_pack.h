#pragma once
// The research knowledge pack that backs fast diagnosis: the "knowledge-pack" folder beside
// the executable, accepted only when the SHA-256 of its manifest equals the digest the build
// computed from the pack it shipped. A manifest changed by one byte is refused, so every
// session of a process reasons from exactly the pack that was built and tested.
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "fast_runtime/service.h"

namespace vkr {

// The program's pack opener: reads, checks and loads the research pack in `folder` afresh
// (the codes of opening a pack: "SOURCE_UNAVAILABLE", "KNOWLEDGE_SCHEMA_INVALID", ...).
Result<OpenedKnowledgePack> open_research_knowledge_pack(const std::filesystem::path& folder);

// The manifest digest fixed in the build: 64 lower-case hexadecimal characters, or empty
// when the build shipped no manifest (then no pack is ever accepted).
std::string_view pinned_manifest_digest();

// Opens the pack in `executable_folder`/"knowledge-pack" with `open` and checks its digest
// against `pinned`, compared whole and with case. Codes: "KNOWLEDGE_PATH" (no executable
// folder), the opener's own codes, "KNOWLEDGE_SNAPSHOT_MISMATCH".
Result<std::shared_ptr<const knowledge::LoadedKnowledgePack>> load_pinned_knowledge_pack(
    const Result<std::filesystem::path>& executable_folder, const KnowledgePackOpener& open,
    std::string_view pinned);

}  // namespace vkr
