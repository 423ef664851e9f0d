#pragma once
// The body of a "diagnostic_start" request: everything a new session is built from. It
// exists only as a JSON value (the fast flow builds it, the engine reads it back), so it
// has no text reader or writer of its own. It refuses unknown keys, as do its members.
//
// The reader checks no relation between the fields (snapshot digest, counts, distinct
// ids); the engine does after reading.
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "diagnostic/diagnostic_enums.h"
#include "diagnostic/hypothesis_records.h"
#include "diagnostic/test_records.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::diagnostic {

struct Start {
    Device device;
    SourceType source_type{};
    std::string source_text;
    std::string knowledge_snapshot_id;
    json::Value knowledge_snapshot;  // null is a value here
    std::vector<HypothesisSeed> hypotheses;
    std::vector<Definition> definitions;
    friend bool operator==(const Start&, const Start&) = default;
};
constexpr auto json_record(std::type_identity<Start>) {
    using json::field;
    using R = Start;
    return json::record<R>("Start", json::UnknownKeys::Refuse,
                           field("device", &R::device),
                           field("source_type", &R::source_type),
                           field("source_text", &R::source_text),
                           field("knowledge_snapshot_id", &R::knowledge_snapshot_id),
                           field("knowledge_snapshot", &R::knowledge_snapshot),
                           field("hypotheses", &R::hypotheses),
                           field("definitions", &R::definitions));
}

Result<Start> start_from_json_value(const json::Value& value);
json::Value start_request_to_json_value(const Start& start);

}  // namespace vkr::diagnostic
