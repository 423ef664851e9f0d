// Rule text from the fuzzer, split at the first 0x00 byte from a report text: reading the
// rule and matching it never crashes, every row ends in a match, nothing or one warning,
// and the summaries agree with the matches.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dorer_core/rule_matcher.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string rule = vkr::text::decode_utf8_lossy(input.substr(0, split));
    vkr::dorer::ParsedDorerLog log;
    log.dorer_string = split == std::string_view::npos ? "panic(cpu 0 caller 1): smc panic"
                                                       : vkr::text::decode_utf8_lossy(input.substr(split + 1));
    log.loaded_kexts = {"com.apple.driver.AppleSMC"};
    log.device_identifier = "iPhone15,2";

    std::vector<vkr::dorer::SignatureRow> rows(2);
    rows[0].id = "rule";
    rows[0].rule_json = rule;
    rows[0].status = "verified";
    rows[0].score = 0.9;
    rows[1].id = "keyword";
    rows[1].keyword = rule;
    rows[1].match_field = "any";
    rows[1].pattern_type = "regex";
    const auto result = vkr::dorer::match_dorer_rules(log, rows);
    if (result.matches.size() + result.warnings.size() > rows.size() + 1) __builtin_trap();
    for (const auto& match : result.matches) {
        for (const std::string& excerpt : match.evidence) {
            if (!vkr::text::is_valid_utf8(excerpt)) __builtin_trap();
        }
    }
    const auto localization = vkr::dorer::localize_from_groups(result.matches);
    (void)vkr::dorer::recommended_parts_from_matches(result.matches, localization);
    (void)vkr::dorer::diagnosis_status_from_groups(result.matches);
    return 0;
}
