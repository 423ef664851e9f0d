/*
 * Binds the shared JSON templates to definitions and executions as ordinary functions, and adds
 * the definitions snapshot text and the fast flow's definitions. Readers take a text reader or a
 * parsed value and return a `Result`; writers append to the caller's string or return a JSON
 * value. The snapshot goes through the same single-definition writer, so a change to that record's
 * fields changes the snapshot bytes as well.
 */
#include "diagnostic/test_records.h"

#include "base/versions.h"

namespace vkr::diagnostic {

Result<Definition> read_definition_json(json::TextReader& reader) { return json::read_json_at<Definition>(reader); }
Result<Execution> read_execution_json(json::TextReader& reader) { return json::read_json_at<Execution>(reader); }
Result<std::optional<Execution>> read_optional_execution_json(json::TextReader& reader) {
    return json::read_json_at<std::optional<Execution>>(reader);
}
Result<Definition> definition_from_json_value(const json::Value& value) {
    return json::from_json_value<Definition>(value);
}
Result<Execution> execution_from_json_value(const json::Value& value) {
    return json::from_json_value<Execution>(value);
}

void write_definition_json(std::string& out, const Definition& definition) { json::write_json(out, definition); }
void write_execution_json(std::string& out, const Execution& execution) { json::write_json(out, execution); }
json::Value definition_to_json_value(const Definition& definition) { return json::to_json_value(definition); }
json::Value execution_to_json_value(const Execution& execution) { return json::to_json_value(execution); }

void write_definitions_json(std::string& out, std::span<const Definition> definitions) {
    out.push_back('[');
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        // A comma goes before each element but the first, so none trails and an empty span gives
        // `[]`.
        if (i > 0) out.push_back(',');
        write_definition_json(out, definitions[i]);
    }
    out.push_back(']');
}

std::string definitions_snapshot_text(std::span<const Definition> definitions) {
    std::string text;
    write_definitions_json(text, definitions);
    return text;
}

void fast_scope_policy_record(std::vector<TestHypothesisPair> pairs, std::string_view model,
                              std::vector<Definition>& out) {
    constexpr std::uint32_t kFirstPriority = 10;
    out.reserve(out.size() + pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // `pairs` is the function's own copy, so both strings can be moved out. `model` serves all
        // the records and is copied into each.
        auto& [test_id, hypothesis_id] = pairs[i];
        // For the priority, the index is compared before the subtraction because the type is
        // unsigned: index 0 ranks 10, index 9 ranks 1, and index 11 unguarded would give
        // 4294967295.
        out.push_back(Definition{
            .id = std::move(test_id),
            .version = std::string(kFastPolicyVersion),
            .kind = Kind::Observation,
            .model = std::string(model),
            .board_revision = std::string(kNoBoardScopeRevision),
            .permitted_hypothesis_ids = {std::move(hypothesis_id)},
            .relevance = Relevance::Direct,
            .discrimination = Discrimination::Low,
            .priority = i < kFirstPriority ? kFirstPriority - static_cast<std::uint32_t>(i) : 0,
            .provenance = "OWNER_VKR14: record existing observations only; no disassembly or measurement instruction",
        });
    }
}

}  // namespace vkr::diagnostic
