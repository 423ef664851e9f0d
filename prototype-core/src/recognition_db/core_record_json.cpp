/*
 * Turns sources and artifact records into JSON, and searches lists of JSON objects by their string
 * members. The artifact's value and text forms both rest on its one json_record declaration, so a
 * field added there reaches both.
 */
#include "recognition_db/core_record_json.h"

#include <utility>

#include "text/sha256.h"

namespace vkr::recognition_db {
namespace {

// An absent member or one that is no string counts as unequal, so such an element is passed over.
bool member_equals(const json::Value& object, std::string_view key, std::string_view expected) {
    const json::Value* member = object.get(key);
    const std::optional<std::string_view> text = member ? member->get_string() : std::nullopt;
    return text && *text == expected;
}

}  // namespace

json::Value source_to_json_value(const Source& source) { return json::to_json_value(source); }

json::Value artifact_record_to_json_value(const ArtifactRecord& record) { return json::to_json_value(record); }

void artifact_record_to_json_text(const ArtifactRecord& record, std::string& buffer) {
    json::write_json(buffer, record);
}

std::optional<json::Value> find_json_by_sha256(std::vector<json::Value> list, std::string_view sha256) {
    for (json::Value& element : list) {
        // The list is this function's own copy, so the hit can be moved out.
        if (member_equals(element, "sha256", sha256)) return std::move(element);
    }
    return std::nullopt;
}

std::optional<json::Value> find_board_json(std::vector<json::Value> list, std::string_view model,
                                           std::string_view revision, const json::Value& request) {
    const json::Value* variant = request.get("variant");
    const std::optional<std::string_view> variant_text = variant ? variant->get_string() : std::nullopt;
    // A missing or numeric variant searches for "UNKNOWN", but an empty string is still a string
    // and matches only an empty board_code.
    const std::string_view board_code = variant_text.value_or("UNKNOWN");
    for (json::Value& element : list) {
        if (member_equals(element, "model", model) && member_equals(element, "revision", revision) &&
            member_equals(element, "board_code", board_code)) {
            return std::move(element);
        }
    }
    return std::nullopt;
}

std::string sha256_hex_of_owned_text(std::string text) { return text::sha256_hex(text); }

}  // namespace vkr::recognition_db
