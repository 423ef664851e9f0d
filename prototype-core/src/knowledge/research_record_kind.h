#pragma once
// The kinds of research record a knowledge pack holds, with their names as written.
#include <optional>
#include <string_view>
#include <type_traits>

#include "json/enum_functions.h"
#include "json/record.h"

namespace vkr::knowledge_loader {

enum class ResearchRecordKind {
    DorerSignatureExtraction,
    ResearchHypothesis,
    CommunityRepairClaim,
    VerifiedRepairOutcome,
};
constexpr auto json_enum(std::type_identity<ResearchRecordKind>) {
    return json::enumeration<ResearchRecordKind>("ResearchRecordKind", "DORER_SIGNATURE_EXTRACTION",
                                                 "RESEARCH_HYPOTHESIS", "COMMUNITY_REPAIR_CLAIM",
                                                 "VERIFIED_REPAIR_OUTCOME");
}

VKR_JSON_ENUM_FUNCTIONS(research_record_kind, ResearchRecordKind)
// The pack loader's name for the same lookup.
inline std::optional<ResearchRecordKind> research_record_kind_from_str(std::string_view name) {
    return match_research_record_kind_name(name);
}

}  // namespace vkr::knowledge_loader
