#pragma once
// Judging a parsed manifest: pack-level rules refuse the whole pack with one code at the
// first broken rule; after that every record ends with a status and its reasons, and only
// preserved raw reports whose bytes, panic text and device hold up become raw facts.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "knowledge/pack_records.h"

namespace vkr::knowledge {

inline constexpr std::size_t kMaxPackSources = 1'000;
inline constexpr std::size_t kMaxPackRecords = 1'000;
inline constexpr std::size_t kMaxPackRelations = 2'000;
inline constexpr std::size_t kMaxPackIdBytes = 256;
inline constexpr std::size_t kPreambleChars = 300;

// Loads `pack` (its lists move into the result) read from the folder `root` whose manifest
// has the digest `manifest_sha256`. Codes: "KNOWLEDGE_VERSION_UNSUPPORTED",
// "KNOWLEDGE_LIMIT", "SOURCE_SCHEMA_INVALID", "RELATION_SCHEMA_INVALID",
// "RECORD_SCHEMA_INVALID".
Result<LoadedKnowledgePack> load_knowledge_pack(const std::filesystem::path& root, knowledge_loader::Pack pack,
                                                std::string manifest_sha256);

// "iPhone", then two decimal numbers without leading zeros joined by ",": the whole text,
// with case (iPhone14,2 is one; iphone14,2, iPhone14,02 and "iPhone14,2 " are not).
bool is_model_identifier(std::string_view text);

// "raw:" and the artifact digest (else the id) of a raw report; "research:", the source id,
// ":" and the string `identity_key` of the original record (else the id) of a claim.
std::string research_identity_key(const knowledge_loader::Record& record);

}  // namespace vkr::knowledge
