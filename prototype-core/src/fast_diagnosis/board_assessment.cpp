/*
 * Builds a fixed, refusing answer to a technician's board report, and checks the form of iPhone
 * model identifiers. The report is echoed back and decides only the list of missing checklist
 * entries and the reason given; no input can turn on a permission.
 */
#include "fast_diagnosis/board_assessment.h"

#include "json/value_ops.h"

namespace vkr::fast {
namespace {

constexpr std::string_view kAllowedSectionClaims[] = {
    "UPPER_BOARD_SUSPECTED", "LOWER_BOARD_SUSPECTED", "INTERLAYER_CONNECTION_SUSPECTED",
    "BOARD_SECTION_UNRESOLVED", "MULTIPLE_FAULTS_POSSIBLE",
};

// An absent member matches neither true nor false.
bool is_boolean(const json::Value* member, bool wanted) {
    return member && member->get_bool() == wanted;
}

// Only booleans count: a text "false" or a missing member falls through to the next rule.
std::string_view no_replacement_reason(const json::Value& reported) {
    // Tested first, so a report with both problems gives incompatibility as its reason.
    if (is_boolean(reported.get("compatibility"), false)) return "INCOMPATIBLE_REPLACEMENT";
    if (is_boolean(reported.get("data_risk"), true)) return "CUSTOMER_DATA_RISK";
    return "NO_APPROVED_MAPPING_OR_INTERVENTION";
}

bool is_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

// Keeps the order of `names`. The returned views point into the storage behind `names`, not into
// `object`, so that storage must outlive them.
std::vector<std::string_view> collect_board_assessment_texts(std::span<const std::string_view> names,
                                                             const json::Value& object) {
    std::vector<std::string_view> missing;
    for (std::string_view name : names) {
        const json::Value* member = object.get(name);
        // Absent, null and "" count as missing; false, 0 or a string of blanks counts as given.
        const bool given = member && !member->is_null() && !(member->is_string() && member->as_string().empty());
        if (!given) missing.push_back(name);
    }
    return missing;
}

json::Value fast_board_assessment(const json::Value& reported) {
    const std::vector<std::string_view> missing = collect_board_assessment_texts(kBoardChecklistKeys, reported);
    return json::Object{
        {"allowed_section_claims", json::json_array_from_strs(kAllowedSectionClaims)},
        {"architecture_verified", false},
        {"l3_authorized", false},
        {"l4_authorized", false},
        {"missing", json::json_array_from_strs(missing)},
        {"reason", no_replacement_reason(reported)},
        {"replacement_allowed", false},
        {"reported", json::json_value_to_value(reported)},
        {"section", "BOARD_SECTION_UNRESOLVED"},
        {"source_level", "TECHNICIAN_PROPOSED_METHOD"},
        {"status", "EXPERT_REVIEW_ONLY"},
    };
}

bool is_iphone_model_identifier(std::string_view text) {
    constexpr std::string_view kPrefix = "iPhone";
    if (!text.starts_with(kPrefix)) return false;
    const std::string_view rest = text.substr(kPrefix.size());
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    // "iPhone14,5" splits into "14" and "5" and passes. "iPhone14,5,1" leaves "5,1" after the
    // first comma and fails, as does "iPhone,5" with its empty first part.
    return is_ascii_digits(rest.substr(0, comma)) && is_ascii_digits(rest.substr(comma + 1));
}

bool is_fast_supported_model(std::string_view model) {
    // The match is exact and case-sensitive: "unknown" and an empty string are refused.
    return model == "UNKNOWN" || is_iphone_model_identifier(model);
}

}  // namespace vkr::fast
