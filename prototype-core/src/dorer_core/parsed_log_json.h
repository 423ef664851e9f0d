#pragma once
// The JSON form of the parsed panic record: twelve keys (the crash reporter key is never
// written, and a record read back has it absent), absent texts as null, the format as its
// variant name. Readers take an object (unknown keys skipped, no aliases) or an array of
// the twelve values in declared order.
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "dorer_core/dorer_log.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::dorer {

constexpr auto json_record(std::type_identity<ParsedDorerLog>) {
    using json::field;
    using R = ParsedDorerLog;
    return json::record<R>("ParsedDorerLog", json::UnknownKeys::Skip,
                           field("incident_id", &R::incident_id),
                           field("bug_type", &R::bug_type),
                           field("timestamp", &R::timestamp),
                           field("device_model", &R::device_model),
                           field("device_identifier", &R::device_identifier),
                           field("os_version", &R::os_version),
                           field("dorer_string", &R::dorer_string),
                           field("dorer_family", &R::dorer_family),
                           field("loaded_kexts", &R::loaded_kexts),
                           field("source_filename", &R::source_filename),
                           field("format", &R::format),
                           field("parse_warnings", &R::parse_warnings));
}

json::Value parsed_dorer_log_to_json_value(const ParsedDorerLog& record);
Result<ParsedDorerLog> parsed_dorer_log_from_json_value(const json::Value& value);
Result<ParsedDorerLog> parsed_dorer_log_from_json_text(std::string_view text);

}  // namespace vkr::dorer
