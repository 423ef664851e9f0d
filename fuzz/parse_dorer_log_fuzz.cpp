// Any bytes become a parsed record whose JSON form reads back to the same record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dorer_core/parsed_log_json.h"
#include "dorer_core/parser.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    vkr::dorer::ParsedDorerLog record = vkr::dorer::parse_dorer_log(input, "fuzz.ips");

    if (!vkr::text::is_valid_utf8(record.dorer_string)) __builtin_trap();
    if (record.parse_warnings.empty() && record.format == vkr::dorer::DorerLogFormat::Unsupported) __builtin_trap();

    auto read_back = vkr::dorer::parsed_dorer_log_from_json_value(vkr::dorer::parsed_dorer_log_to_json_value(record));
    if (!read_back) __builtin_trap();
    record.crash_reporter_key.reset();  // never part of the JSON form
    if (!(*read_back == record)) __builtin_trap();
    return 0;
}
