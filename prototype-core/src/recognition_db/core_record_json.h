#pragma once
// JSON forms of records that leave the core library: the recognition source a match cites,
// and the analysed-artifact record that the knowledge analysis builds and the fast-diagnosis
// intake and the atlas pass on; plus two searches over lists of JSON objects.
//
// A value form is an object, so its members come out in byte order of their keys; the
// text form of the artifact keeps the declared order of its fields (the atlas stores that
// text as it is written).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.h"
#include "json/value.h"
#include "recognition_db/pack_records.h"

namespace vkr::recognition_db {

// Nine members; an absent optional text is null, never an empty string or a missing key.
json::Value source_to_json_value(const Source& source);

// One analysed panic artifact of the knowledge analysis.
struct ArtifactRecord {
    json::Value device_info;
    std::string sha256;
    std::string filename;
    std::string kind;
    std::optional<std::string> incident_id;
    std::optional<std::string> timestamp;
    std::optional<std::int64_t> timestamp_epoch;
    std::optional<std::string> device_identifier;
    std::optional<std::string> device_group_key;
    std::optional<std::string> os_version;
    std::optional<std::string> family;
    std::optional<std::string> dorer_string;
    std::optional<json::Value> reset;
    std::vector<json::Value> clues;
    std::vector<std::string> warnings;
    std::string diagnosis_status;
    std::vector<std::string> recommended_parts;
    std::string verification;
    std::vector<std::string> search_terms;
};

constexpr auto json_record(std::type_identity<ArtifactRecord>) {
    using json::field;
    using A = ArtifactRecord;
    return json::record<A>("ArtifactRecord", json::UnknownKeys::Refuse,
                           field("device_info", &A::device_info),
                           field("sha256", &A::sha256),
                           field("filename", &A::filename),
                           field("kind", &A::kind),
                           field("incident_id", &A::incident_id),
                           field("timestamp", &A::timestamp),
                           field("timestamp_epoch", &A::timestamp_epoch),
                           field("device_identifier", &A::device_identifier),
                           field("device_group_key", &A::device_group_key),
                           field("os_version", &A::os_version),
                           field("family", &A::family),
                           field("dorer_string", &A::dorer_string),
                           field("reset", &A::reset),
                           field("clues", &A::clues),
                           field("warnings", &A::warnings),
                           field("diagnosis_status", &A::diagnosis_status),
                           field("recommended_parts", &A::recommended_parts),
                           field("verification", &A::verification),
                           field("search_terms", &A::search_terms));
}

json::Value artifact_record_to_json_value(const ArtifactRecord& record);
// Appends the compact text, members in declared order, no blanks.
void artifact_record_to_json_text(const ArtifactRecord& record, std::string& buffer);

// The first element whose `sha256` member is a string equal, byte for byte, to `sha256`.
std::optional<json::Value> find_json_by_sha256(std::vector<json::Value> list, std::string_view sha256);

// The first element whose `model` and `revision` members are strings equal to the given
// texts and whose `board_code` is a string equal to the request's `variant` when that is a
// string, else equal to "UNKNOWN".
std::optional<json::Value> find_board_json(std::vector<json::Value> list, std::string_view model,
                                           std::string_view revision, const json::Value& request);

// SHA-256 of a text the caller hands over, as 64 lower-case hex characters.
std::string sha256_hex_of_owned_text(std::string text);

}  // namespace vkr::recognition_db
