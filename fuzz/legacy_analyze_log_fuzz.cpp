// Any text becomes an artifact record (or one of the two limit codes) whose digest is the
// digest of the text as given and whose JSON form reads back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "knowledge/log_analysis.h"
#include "text/sha256.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const vkr::knowledge::LogInput log{"fuzz.ips", std::string(input)};
    auto record = vkr::knowledge::legacy_analyze_log(log);
    if (!record) {
        if (!input.empty()) __builtin_trap();
        return 0;
    }
    if (record->sha256 != vkr::text::sha256_hex(input)) __builtin_trap();
    if (record->dorer_string && !vkr::text::is_valid_utf8(*record->dorer_string)) __builtin_trap();
    auto read_back = vkr::json::from_json_text<vkr::recognition_db::ArtifactRecord>(
        vkr::json::to_json_text(*record));
    if (!read_back) __builtin_trap();
    return 0;
}
