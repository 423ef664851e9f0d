#pragma once
// A session's audit trail entries and its version-migration record. Both live only in
// stored sessions and the engine's replies, so both skip keys they do not know. The readers
// check presence, kind and range only: not that sequences run without gaps nor that an
// event name is one the engine writes.
//
// A migration written as the session's `migration_record` keeps declared order; the same
// migration placed in an audit `detail` is a JSON value and comes out in byte order.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "base/error.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::diagnostic {

struct Audit {
    std::uint64_t sequence = 0;  // 1, 2, 3, ... in the order appended
    std::int64_t at = 0;         // Unix seconds
    std::string event;
    json::Value detail;          // null is a value here, kept as null
    friend bool operator==(const Audit&, const Audit&) = default;
};
constexpr auto json_record(std::type_identity<Audit>) {
    using json::field;
    using R = Audit;
    return json::record<R>("Audit", json::UnknownKeys::Skip,
                           field("sequence", &R::sequence),
                           field("at", &R::at),
                           field("event", &R::event),
                           field("detail", &R::detail));
}

struct Migration {
    std::string old_engine;
    std::string old_rules;
    std::string old_state_machine;
    std::string requested_engine;
    std::string requested_rules;
    std::string requested_state_machine;
    std::string reason;
    friend bool operator==(const Migration&, const Migration&) = default;
};
constexpr auto json_record(std::type_identity<Migration>) {
    using json::field;
    using R = Migration;
    return json::record<R>("Migration", json::UnknownKeys::Skip,
                           field("old_engine", &R::old_engine),
                           field("old_rules", &R::old_rules),
                           field("old_state_machine", &R::old_state_machine),
                           field("requested_engine", &R::requested_engine),
                           field("requested_rules", &R::requested_rules),
                           field("requested_state_machine", &R::requested_state_machine),
                           field("reason", &R::reason));
}

Result<Audit> read_audit_json(json::TextReader& reader);
Result<Migration> read_migration_json(json::TextReader& reader);
// null (after blanks) is none; a text that starts with n but is not null fails.
Result<std::optional<Migration>> read_optional_migration_json(json::TextReader& reader);
Result<Audit> audit_from_json_value(const json::Value& value);
Result<Migration> migration_from_json_value(const json::Value& value);

void write_audit_json(std::string& out, const Audit& audit);
void write_migration_json(std::string& out, const Migration& migration);
json::Value audit_to_json_value(const Audit& audit);
json::Value migration_to_json_value(const Migration& migration);

}  // namespace vkr::diagnostic
