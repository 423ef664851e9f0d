#pragma once
// The device under diagnosis and the hypotheses of a session. `Device` and `HypothesisSeed`
// come from a start request and refuse keys they do not know; `Hypothesis` and `Change`
// live in stored sessions and skip them (with their values), so a payload written by a
// later build still loads.
//
// The readers check shape only: blank or over-long texts, repeated ids and a change from a
// status to itself are the engine's to refuse.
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

struct Device {
    std::string model;
    std::string board_revision;
    bool boardview_available = false;
    // Present but blank still counts as present here; only the engine's mapping gate
    // treats it like none.
    std::optional<std::string> net_mapping_version;
    std::optional<std::string> mapping_review_ref;
    friend bool operator==(const Device&, const Device&) = default;
};
constexpr auto json_record(std::type_identity<Device>) {
    using json::field;
    using R = Device;
    return json::record<R>("Device", json::UnknownKeys::Refuse,
                           field("model", &R::model),
                           field("board_revision", &R::board_revision),
                           field("boardview_available", &R::boardview_available),
                           field("net_mapping_version", &R::net_mapping_version),
                           field("mapping_review_ref", &R::mapping_review_ref));
}

// A hypothesis as a start request names it; it only ever travels as a JSON value.
struct HypothesisSeed {
    std::string id;
    std::string provenance;
    friend bool operator==(const HypothesisSeed&, const HypothesisSeed&) = default;
};
constexpr auto json_record(std::type_identity<HypothesisSeed>) {
    using json::field;
    using R = HypothesisSeed;
    return json::record<R>("HypothesisSeed", json::UnknownKeys::Refuse,
                           field("id", &R::id),
                           field("provenance", &R::provenance));
}

// One status change, caused by the evidence for one issued test.
struct Change {
    std::string execution_id;
    HypothesisStatus from{};
    HypothesisStatus to{};
    friend bool operator==(const Change&, const Change&) = default;
};
constexpr auto json_record(std::type_identity<Change>) {
    using json::field;
    using R = Change;
    return json::record<R>("Change", json::UnknownKeys::Skip,
                           field("execution_id", &R::execution_id),
                           field("from", &R::from),
                           field("to", &R::to));
}

struct Hypothesis {
    std::string id;
    std::string provenance;
    HypothesisStatus status{};
    std::vector<std::string> evidence_log;  // execution ids, oldest first
    std::vector<Change> change_history;     // oldest first
    friend bool operator==(const Hypothesis&, const Hypothesis&) = default;
};
constexpr auto json_record(std::type_identity<Hypothesis>) {
    using json::field;
    using R = Hypothesis;
    return json::record<R>("Hypothesis", json::UnknownKeys::Skip,
                           field("id", &R::id),
                           field("provenance", &R::provenance),
                           field("status", &R::status),
                           field("evidence_log", &R::evidence_log),
                           field("change_history", &R::change_history));
}

// Readers: the record at a text reader's cursor, or from a value (object by key, array by
// position). A failure leaves nothing behind.
Result<Device> read_device_json(json::TextReader& reader);
Result<Hypothesis> read_hypothesis_json(json::TextReader& reader);
Result<Change> read_change_json(json::TextReader& reader);
Result<Device> device_from_json_value(const json::Value& value);
Result<HypothesisSeed> hypothesis_seed_from_json_value(const json::Value& value);
Result<Hypothesis> hypothesis_from_json_value(const json::Value& value);
Result<Change> change_from_json_value(const json::Value& value);

// Writers: compact text in declared order appended to `out`, or a value (keys in byte
// order). They cannot fail.
void write_device_json(std::string& out, const Device& device);
void write_hypothesis_json(std::string& out, const Hypothesis& hypothesis);
void write_change_json(std::string& out, const Change& change);
json::Value device_to_json_value(const Device& device);
json::Value hypothesis_seed_to_json_value(const HypothesisSeed& seed);
json::Value hypothesis_to_json_value(const Hypothesis& hypothesis);
json::Value change_to_json_value(const Change& change);

}  // namespace vkr::diagnostic
