/*
 * Converts the parsed panic record to and from JSON by delegating to the generic json functions,
 * which work from the header's json_record field list.
 */
#include "dorer_core/parsed_log_json.h"

namespace vkr::dorer {

json::Value parsed_dorer_log_to_json_value(const ParsedDorerLog& record) { return json::to_json_value(record); }

Result<ParsedDorerLog> parsed_dorer_log_from_json_value(const json::Value& value) {
    return json::from_json_value<ParsedDorerLog>(value);
}

Result<ParsedDorerLog> parsed_dorer_log_from_json_text(std::string_view text) {
    return json::from_json_text<ParsedDorerLog>(text);
}

}  // namespace vkr::dorer
