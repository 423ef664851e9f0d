/*
 * Turns a row's JSON text into a rule, stopping at the first check that fails, so each later check
 * can read the parsed fields. Evidence patterns are not tried here: a malformed regular expression
 * passes and is reported only once match_rule_evidence compiles it.
 */
#include "dorer_core/rule.h"

#include <algorithm>
#include <array>

#include "text/unicode.h"

namespace vkr::dorer {
namespace {

constexpr std::array<std::string_view, 11> kFaultDomains = {
    "audio", "camera", "sensor", "battery", "display", "thermal",
    "storage", "unknown", "charging", "baseband", "software",
};

constexpr std::int64_t kSupportedSchemaVersion = 1;

}  // namespace

bool is_rule_row(const SignatureRow& row) {
    return row.rule_json && !text::trim_white_space(*row.rule_json).empty();
}

// The comparison is exact: "audio" passes, "Audio" does not. A rule that leaves fault_domain out
// gets "unknown", which is in the list.
bool is_fault_domain(std::string_view text) {
    return std::ranges::find(kFaultDomains, text) != kFaultDomains.end();
}

Result<DorerRule> read_dorer_rule(std::string_view rule_json) {
    auto rule = json::from_json_text<DorerRule>(rule_json);
    if (!rule) return fail("rule_json không parse được: " + rule.error().code);
    if (rule->schema_version != kSupportedSchemaVersion) {
        return fail("schema_version " + std::to_string(rule->schema_version) + " không được hỗ trợ (chỉ hỗ trợ " +
                    std::to_string(kSupportedSchemaVersion) + ")");
    }
    if (!is_fault_domain(rule->fault_domain)) return fail("fault_domain không hợp lệ: " + rule->fault_domain);
    // Excluded items do not count, so a rule holding nothing but `excluded` is refused.
    if (rule->required.empty() && rule->optional.empty()) {
        return fail("rule_json không có required lẫn optional evidence -- không có gì để đối chiếu");
    }
    if (rule->min_optional_matches < 0) return fail("min_optional_matches không được nhỏ hơn 0");
    return rule;
}

}  // namespace vkr::dorer
