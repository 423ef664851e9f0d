#pragma once
// The registry of repair candidates compiled into the program. The triage may name a
// candidate only from here, and only when the whole registry holds to a fixed policy:
// research candidates that authorise nothing (status "CANDIDATE", mapping gate B not
// accepted, no linked cases, no approved tests, no illustration), each citing at least one
// source whose body was read and whose address is https. A registry that cannot be read
// or breaks the policy is not used at all.
//
// The registry is read strictly: every record in the object form (keys in any order, each
// declared key once, nothing else) or the positional form (exactly its fields, in declared
// order).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "json/record.h"

namespace vkr::repair_triage {

// The compiled-in registry text, embedded from the data folder at build time.
extern const std::string_view CANDIDATE_REGISTRY_JSON;

struct Source {
    std::string id;
    std::string url;
    std::string status;
    std::string scope;
};
constexpr auto json_record(std::type_identity<Source>) {
    using json::field;
    return json::record<Source>("Source", json::UnknownKeys::Refuse, field("id", &Source::id),
                                field("url", &Source::url), field("status", &Source::status),
                                field("scope", &Source::scope));
}

struct Candidate {
    std::string id;
    std::string component_id;
    std::string version;
    std::string model;
    std::string kind;
    std::string trigger;
    std::string title_vi;
    std::string title_en;
    std::string status;
    std::string gate_b;
    std::vector<std::string> source_ids;
    std::vector<std::string> case_ids;
    std::vector<std::string> approved_test_ids;
    std::optional<std::string> image_asset_id;
    std::vector<std::string> limitations;
};
constexpr auto json_record(std::type_identity<Candidate>) {
    using json::field;
    return json::record<Candidate>(
        "Candidate", json::UnknownKeys::Refuse, field("id", &Candidate::id),
        field("component_id", &Candidate::component_id), field("version", &Candidate::version),
        field("model", &Candidate::model), field("kind", &Candidate::kind), field("trigger", &Candidate::trigger),
        field("title_vi", &Candidate::title_vi), field("title_en", &Candidate::title_en),
        field("status", &Candidate::status), field("gate_b", &Candidate::gate_b),
        field("source_ids", &Candidate::source_ids), field("case_ids", &Candidate::case_ids),
        field("approved_test_ids", &Candidate::approved_test_ids),
        field("image_asset_id", &Candidate::image_asset_id), field("limitations", &Candidate::limitations));
}

struct Catalog {
    std::uint32_t schema_version = 0;
    std::string purpose;
    std::string reader_gate_a;
    std::vector<Source> sources;
    std::vector<Candidate> candidates;
};
constexpr auto json_record(std::type_identity<Catalog>) {
    using json::field;
    return json::record<Catalog>("Catalog", json::UnknownKeys::Refuse,
                                 field("schema_version", &Catalog::schema_version),
                                 field("purpose", &Catalog::purpose),
                                 field("reader_gate_a", &Catalog::reader_gate_a),
                                 field("sources", &Catalog::sources), field("candidates", &Catalog::candidates));
}

inline constexpr std::string_view kTriageSchema = "TRIAGE_SCHEMA";
inline constexpr std::string_view kTriagePolicy = "TRIAGE_POLICY";

// One JSON text read as a Catalog; only blanks may follow it. The reader's own message.
Result<Catalog> candidate_catalog_from_json_slice(std::string_view bytes);

// The given registry text read and held against the policy: the Catalog, or
// "TRIAGE_SCHEMA" (unreadable) or "TRIAGE_POLICY" (readable but out of policy).
Result<Catalog> load_candidate_registry(std::string_view registry_text);
// The compiled-in registry, read afresh on every call.
Result<Catalog> load_candidate_registry();

}  // namespace vkr::repair_triage
