/*
 * Converts a start request to and from a JSON value through its json_record table.
 */
#include "diagnostic/start_request.h"

namespace vkr::diagnostic {

Result<Start> start_from_json_value(const json::Value& value) { return json::from_json_value<Start>(value); }
json::Value start_request_to_json_value(const Start& start) { return json::to_json_value(start); }

}  // namespace vkr::diagnostic
