/*
 * Turns registry text into a Catalog and hands it out only when the whole of it is in policy.
 * Reading comes first, so a text that is both malformed and out of policy is answered as
 * unreadable. The policy check then takes the header and the candidates in their order and stops
 * at the first breach, so one bad candidate refuses the entire registry.
 */
#include "repair_triage/candidate_registry.h"

#include <algorithm>
#include <set>

namespace vkr::repair_triage {
namespace {

constexpr std::string_view kPurpose = "RESEARCH_CANDIDATES_NO_REPAIR_AUTHORIZATION";
constexpr std::string_view kNotAccepted = "NOT_ACCEPTED";

// A cited source qualifies when its body was read and it is reached over https; another
// source with the same id may still qualify where an earlier one does not.
bool has_qualifying_source(const std::vector<Source>& sources, const std::string& id) {
    return std::any_of(sources.begin(), sources.end(), [&](const Source& source) {
        return source.id == id && source.status == "BODY_READ" && source.url.starts_with("https://");
    });
}

// The test for empty source_ids is needed because all_of is true for an empty list. An image id of
// "" still has a value and so breaks the policy.
bool candidate_in_policy(const Catalog& catalog, const Candidate& candidate) {
    return candidate.status == "CANDIDATE" && candidate.gate_b == kNotAccepted && candidate.case_ids.empty() &&
           candidate.approved_test_ids.empty() && !candidate.image_asset_id.has_value() &&
           !candidate.source_ids.empty() && !catalog.sources.empty() &&
           std::all_of(candidate.source_ids.begin(), candidate.source_ids.end(),
                       [&](const std::string& id) { return has_qualifying_source(catalog.sources, id); });
}

bool catalog_in_policy(const Catalog& catalog) {
    if (catalog.schema_version != 1 || catalog.purpose != kPurpose) return false;
    if (catalog.reader_gate_a != kNotAccepted) return false;
    std::set<std::string, std::less<>> seen_ids;
    for (const Candidate& candidate : catalog.candidates) {
        // insert reports false for an id already seen. Candidate ids must be unique, while source
        // ids may repeat.
        if (!seen_ids.insert(candidate.id).second) return false;
        if (!candidate_in_policy(catalog, candidate)) return false;
    }
    return true;
}

}  // namespace

Result<Catalog> candidate_catalog_from_json_slice(std::string_view bytes) {
    return json::from_json_text<Catalog>(bytes);
}

Result<Catalog> load_candidate_registry(std::string_view registry_text) {
    Result<Catalog> catalog = candidate_catalog_from_json_slice(registry_text);
    // The reader's own code goes along as the second argument, behind the fixed TRIAGE_SCHEMA.
    if (!catalog) return fail(std::string(kTriageSchema), catalog.error().code);
    if (!catalog_in_policy(*catalog)) return fail(std::string(kTriagePolicy));
    return catalog;
}

Result<Catalog> load_candidate_registry() { return load_candidate_registry(CANDIDATE_REGISTRY_JSON); }

}  // namespace vkr::repair_triage
