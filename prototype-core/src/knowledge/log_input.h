#pragma once
// One panic report handed to the knowledge analysis: a file name and the report text. The
// atlas's batch analysis reads its inputs as these; the fast intake builds one itself
// ("fast-input.ips"). Read from values only (object by key, unknown keys skipped, or an
// array of the two texts) and never written. Lengths are the analysis's to check.
#include <string>
#include <type_traits>

#include "base/error.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr::knowledge {

struct LogInput {
    std::string filename;
    std::string raw_text;
    friend bool operator==(const LogInput&, const LogInput&) = default;
};
constexpr auto json_record(std::type_identity<LogInput>) {
    using json::field;
    using R = LogInput;
    return json::record<R>("LogInput", json::UnknownKeys::Skip,
                           field("filename", &R::filename),
                           field("raw_text", &R::raw_text));
}

Result<LogInput> log_input_from_json_value(const json::Value& value);

}  // namespace vkr::knowledge
