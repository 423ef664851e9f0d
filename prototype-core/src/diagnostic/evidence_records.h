#pragma once
// What a technician reports for an issued test (`Evidence`) and how the engine kept it
// (`Record`, one entry of a session's test history). Evidence comes from outside and
// refuses unknown keys; a history entry skips them beside its fields, but its `evidence`
// is read by the strict reader, so an unknown key inside it still fails the entry.
//
// Always write `diagnostic::Record`: the research pack has a record of the same name.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "diagnostic/diagnostic_enums.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::diagnostic {

struct Evidence {
    std::string session_id;
    std::string test_execution_id;
    std::string test_definition_id;
    std::string test_definition_version;
    std::vector<std::string> permitted_hypothesis_ids;
    std::vector<std::string> reported_hypothesis_ids;
    json::Value raw;  // the submitter's own record of the test, held unchanged
    Outcome outcome{};
    Direction direction{};
    // No default for the four: a missing one is an error, never false.
    bool metadata_complete = false;
    bool polarity_correct = false;
    bool contact_valid = false;
    bool powered_off = false;
    std::optional<std::string> independent_control_ref;
    friend bool operator==(const Evidence&, const Evidence&) = default;
};
constexpr auto json_record(std::type_identity<Evidence>) {
    using json::field;
    using R = Evidence;
    return json::record<R>("Evidence", json::UnknownKeys::Refuse,
                           field("session_id", &R::session_id),
                           field("test_execution_id", &R::test_execution_id),
                           field("test_definition_id", &R::test_definition_id),
                           field("test_definition_version", &R::test_definition_version),
                           field("permitted_hypothesis_ids", &R::permitted_hypothesis_ids),
                           field("reported_hypothesis_ids", &R::reported_hypothesis_ids),
                           field("raw", &R::raw),
                           field("outcome", &R::outcome),
                           field("direction", &R::direction),
                           field("metadata_complete", &R::metadata_complete),
                           field("polarity_correct", &R::polarity_correct),
                           field("contact_valid", &R::contact_valid),
                           field("powered_off", &R::powered_off),
                           field("independent_control_ref", &R::independent_control_ref));
}

struct Record {
    Evidence evidence;
    Tev tev{};
    Dcv dcv{};
    bool quarantined = false;
    std::optional<std::string> reason;  // quarantined entries: the first field that did not match
    std::int64_t at = 0;                // Unix seconds
    friend bool operator==(const Record&, const Record&) = default;
};
constexpr auto json_record(std::type_identity<Record>) {
    using json::field;
    using R = Record;
    return json::record<R>("Record", json::UnknownKeys::Skip,
                           field("evidence", &R::evidence),
                           field("tev", &R::tev),
                           field("dcv", &R::dcv),
                           field("quarantined", &R::quarantined),
                           field("reason", &R::reason),
                           field("at", &R::at));
}

Result<Evidence> read_evidence_json(json::TextReader& reader);
Result<Record> read_record_json(json::TextReader& reader);
Result<Evidence> evidence_from_json_value(const json::Value& value);
Result<Record> record_from_json_value(const json::Value& value);

void write_evidence_json(std::string& out, const Evidence& evidence);
void write_record_json(std::string& out, const Record& record);
json::Value evidence_to_json_value(const Evidence& evidence);
json::Value record_to_json_value(const Record& record);

}  // namespace vkr::diagnostic
