#pragma once
// The three records of a recognition pack - the manifest, the sources file and the
// signatures file - and their strict readers.
//
// The readers check form only: the JSON kind of every value, every required key present,
// no key unknown or repeated (an unknown key is never skipped, so a typo in a pack cannot
// silently drop a field). A record may be written as an object, keys in any order, or as
// an array of all its fields in declared order. Checks on the values belong to the loader.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::recognition_db {

struct Manifest {
    std::uint32_t schema_version = 0;
    std::string pack_version;
    std::string purpose;
    // File name -> SHA-256 of that file's exact bytes, 64 lower-case hex characters. A
    // name given twice keeps the later digest.
    std::map<std::string, std::string> files;
    std::uint32_t hardware_mappings = 0;
    std::uint32_t verified_repair_outcomes = 0;
};

constexpr auto json_record(std::type_identity<Manifest>) {
    using json::field;
    return json::record<Manifest>("Manifest", json::UnknownKeys::Refuse,
                                  field("schema_version", &Manifest::schema_version),
                                  field("pack_version", &Manifest::pack_version),
                                  field("purpose", &Manifest::purpose),
                                  field("files", &Manifest::files),
                                  field("hardware_mappings", &Manifest::hardware_mappings),
                                  field("verified_repair_outcomes", &Manifest::verified_repair_outcomes));
}

// One reference that signatures cite. Texts hold exactly what was read; an absent optional
// text is no value, which is not the same as an empty text.
struct Source {
    std::string id;
    std::optional<std::string> url;
    std::string access_status;
    std::string accessed_on;
    std::string evidence_level;
    std::string scope;
    std::string rights;
    std::optional<std::string> artifact_sha256;
    std::optional<std::string> artifact_filename;

    friend bool operator==(const Source&, const Source&) = default;
};

constexpr auto json_record(std::type_identity<Source>) {
    using json::field;
    return json::record<Source>("Source", json::UnknownKeys::Refuse,
                                field("id", &Source::id),
                                field("url", &Source::url),
                                field("access_status", &Source::access_status),
                                field("accessed_on", &Source::accessed_on),
                                field("evidence_level", &Source::evidence_level),
                                field("scope", &Source::scope),
                                field("rights", &Source::rights),
                                field("artifact_sha256", &Source::artifact_sha256),
                                field("artifact_filename", &Source::artifact_filename));
}

struct Sources {
    std::uint32_t schema_version = 0;
    std::vector<Source> sources;
};

constexpr auto json_record(std::type_identity<Sources>) {
    using json::field;
    return json::record<Sources>("Sources", json::UnknownKeys::Refuse,
                                 field("schema_version", &Sources::schema_version),
                                 field("sources", &Sources::sources));
}

// One recognition signature. Field order is the order of the array form and the order in
// which missing keys are reported.
struct Signature {
    std::string id;
    std::string version;
    std::string family;
    std::string pattern;
    std::string context;  // "DORER_PREAMBLE" or "RESET_RECORD"
    std::uint32_t priority = 0;
    std::vector<std::string> model_identifiers;  // empty: every model
    std::vector<std::string> commercial_models;
    std::optional<std::string> hardware_variant;
    std::optional<std::string> board_revision;   // none: every revision
    std::vector<std::string> ios_versions;       // empty: every version
    std::vector<std::string> builds;             // empty: every build
    std::string numeric_semantics;
    std::map<std::string, std::string> technical_meaning;  // language code -> text
    std::vector<json::Value> hardware_hypotheses;
    std::vector<std::string> source_ids;
    std::string evidence_level;
    std::string verification_status;
    std::vector<std::string> conflicting_source_ids;
    std::vector<std::string> linked_case_ids;
    std::vector<json::Value> change_history;

    friend bool operator==(const Signature&, const Signature&) = default;
};

constexpr auto json_record(std::type_identity<Signature>) {
    using json::field;
    using S = Signature;
    return json::record<S>("Signature", json::UnknownKeys::Refuse,
                           field("id", &S::id),
                           field("version", &S::version),
                           field("family", &S::family),
                           field("pattern", &S::pattern),
                           field("context", &S::context),
                           field("priority", &S::priority),
                           field("model_identifiers", &S::model_identifiers),
                           field("commercial_models", &S::commercial_models),
                           field("hardware_variant", &S::hardware_variant),
                           field("board_revision", &S::board_revision),
                           field("ios_versions", &S::ios_versions),
                           field("builds", &S::builds),
                           field("numeric_semantics", &S::numeric_semantics),
                           field("technical_meaning", &S::technical_meaning),
                           field("hardware_hypotheses", &S::hardware_hypotheses),
                           field("source_ids", &S::source_ids),
                           field("evidence_level", &S::evidence_level),
                           field("verification_status", &S::verification_status),
                           field("conflicting_source_ids", &S::conflicting_source_ids),
                           field("linked_case_ids", &S::linked_case_ids),
                           field("change_history", &S::change_history));
}

struct Signatures {
    std::uint32_t schema_version = 0;
    std::vector<Signature> signatures;
};

constexpr auto json_record(std::type_identity<Signatures>) {
    using json::field;
    return json::record<Signatures>("Signatures", json::UnknownKeys::Refuse,
                                    field("schema_version", &Signatures::schema_version),
                                    field("signatures", &Signatures::signatures));
}

// Readers at a text reader's position, in either form. Each returns the whole record or
// the first reading error met; nothing partial survives a failure.
Result<Manifest> read_manifest_json(json::TextReader& reader);
Result<Sources> read_sources_json(json::TextReader& reader);
Result<Source> read_recognition_source_json(json::TextReader& reader);
Result<Signatures> read_signatures_json(json::TextReader& reader);
Result<Signature> read_signature_json_struct(json::TextReader& reader);

// Whole texts: exactly one record from the first byte, only blanks after it.
Result<Manifest> manifest_from_text(std::string_view text);
Result<Sources> sources_from_text(std::string_view text);
Result<Signatures> signatures_from_text(std::string_view text);

}  // namespace vkr::recognition_db
