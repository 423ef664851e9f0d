/*
 * Reads a LogInput from a JSON value through its json_record field list.
 */
#include "knowledge/log_input.h"

namespace vkr::knowledge {

Result<LogInput> log_input_from_json_value(const json::Value& value) { return json::from_json_value<LogInput>(value); }

}  // namespace vkr::knowledge
