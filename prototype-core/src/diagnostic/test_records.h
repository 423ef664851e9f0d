#pragma once
// Test definitions and their issues. A `Definition` arrives in a start request and refuses
// unknown keys; an `Execution` is made only by the engine and skips them in stored
// sessions.
//
// The definitions snapshot text is hashed into every session (`definition_snapshot_sha256`)
// and checked again each time a session loads, so its bytes are fixed: "[", each
// definition's compact text in declared key order, "," between two, "]". Any change in
// field order, spacing, escaping or number form would make every stored journal fail to
// load.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "diagnostic/diagnostic_enums.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::diagnostic {

struct Definition {
    std::string id;
    std::string version;
    Kind kind{};
    std::string model;
    std::string board_revision;
    std::vector<std::string> permitted_hypothesis_ids;  // order and repeats kept
    Relevance relevance{};
    Discrimination discrimination{};
    std::uint32_t priority = 0;
    std::string provenance;
    friend bool operator==(const Definition&, const Definition&) = default;
};
constexpr auto json_record(std::type_identity<Definition>) {
    using json::field;
    using R = Definition;
    return json::record<R>("Definition", json::UnknownKeys::Refuse,
                           field("id", &R::id),
                           field("version", &R::version),
                           field("kind", &R::kind),
                           field("model", &R::model),
                           field("board_revision", &R::board_revision),
                           field("permitted_hypothesis_ids", &R::permitted_hypothesis_ids),
                           field("relevance", &R::relevance),
                           field("discrimination", &R::discrimination),
                           field("priority", &R::priority),
                           field("provenance", &R::provenance));
}

// One issue of a definition: the session's `pending` until its result or its decline.
struct Execution {
    std::string id;
    std::string definition_id;
    std::string definition_version;
    std::vector<std::string> permitted_hypothesis_ids;
    std::int64_t issued_at = 0;   // Unix seconds
    std::int64_t expires_at = 0;  // 1800 s after issue
    friend bool operator==(const Execution&, const Execution&) = default;
};
constexpr auto json_record(std::type_identity<Execution>) {
    using json::field;
    using R = Execution;
    return json::record<R>("Execution", json::UnknownKeys::Skip,
                           field("id", &R::id),
                           field("definition_id", &R::definition_id),
                           field("definition_version", &R::definition_version),
                           field("permitted_hypothesis_ids", &R::permitted_hypothesis_ids),
                           field("issued_at", &R::issued_at),
                           field("expires_at", &R::expires_at));
}

Result<Definition> read_definition_json(json::TextReader& reader);
Result<Execution> read_execution_json(json::TextReader& reader);
// null (after blanks) is none; anything else is read as an `Execution`.
Result<std::optional<Execution>> read_optional_execution_json(json::TextReader& reader);
Result<Definition> definition_from_json_value(const json::Value& value);
Result<Execution> execution_from_json_value(const json::Value& value);

void write_definition_json(std::string& out, const Definition& definition);
void write_execution_json(std::string& out, const Execution& execution);
json::Value definition_to_json_value(const Definition& definition);
json::Value execution_to_json_value(const Execution& execution);

// The definitions snapshot text, appended to `out` or as a new text ("[]" when empty).
void write_definitions_json(std::string& out, std::span<const Definition> definitions);
std::string definitions_snapshot_text(std::span<const Definition> definitions);

// The board revision of the fast first-level flow's devices and tests: no board work.
inline constexpr std::string_view kNoBoardScopeRevision = "L1_L2_NO_BOARD_SCOPE";

// The fast first-level flow's tests: one observation-only `Definition` per (test id,
// hypothesis id) pair, appended to `out` in pair order, ranked 10, 9, 8, ... so that the
// first pair is issued first. The flow passes two or three pairs; from the eleventh on the
// rank stays 0 rather than wrapping round to the top.
using TestHypothesisPair = std::pair<std::string, std::string>;
void fast_scope_policy_record(std::vector<TestHypothesisPair> pairs, std::string_view model,
                              std::vector<Definition>& out);

}  // namespace vkr::diagnostic
