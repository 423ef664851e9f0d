#pragma once
// The reviewed rule a signature row carries as JSON text, the row itself, and the five
// checks a rule must pass before the matcher evaluates it. The messages are the ones the
// matcher shows beside the row's id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "dorer_core/rule_evidence.h"
#include "json/record.h"

namespace vkr::dorer {

struct DorerRule {
    std::int64_t schema_version = 0;
    std::vector<DorerRuleEvidence> required;
    std::vector<DorerRuleEvidence> optional;
    std::vector<DorerRuleEvidence> excluded;
    std::vector<std::string> applicable_devices;  // empty: every device
    std::int64_t min_optional_matches = 0;
    std::string fault_domain = "unknown";
    friend bool operator==(const DorerRule&, const DorerRule&) = default;
};

constexpr auto json_record(std::type_identity<DorerRule>) {
    using json::field;
    using json::kDefaulted;
    using R = DorerRule;
    return json::record<R>("DorerRule", json::UnknownKeys::Skip, field("schema_version", &R::schema_version),
                           field("required", &R::required, kDefaulted),
                           field("optional", &R::optional, kDefaulted),
                           field("excluded", &R::excluded, kDefaulted),
                           field("applicable_devices", &R::applicable_devices, kDefaulted),
                           field("min_optional_matches", &R::min_optional_matches, kDefaulted),
                           field("fault_domain", &R::fault_domain, kDefaulted));
}

// One row handed to the matcher: a reviewed rule when `rule_json` holds more than white
// space, otherwise an older keyword row that names one keyword and where to look for it.
struct SignatureRow {
    std::string id;
    std::string keyword;
    std::string pattern_type;
    std::string match_field;  // "any", "dorer_string" or "kext" (keyword rows only)
    std::string summary;
    std::vector<std::string> details;
    std::vector<std::string> parts;
    std::string status;  // "verified", "reviewed" or anything else
    std::optional<std::string> note;
    std::optional<std::string> rule_json;
    double score = 0.0;
    std::int64_t order_key = 0;
    bool active = true;
};

// Whether the row carries a rule rather than an older keyword.
bool is_rule_row(const SignatureRow& row);

// The eleven fault domains a rule may point to, and whether a text is one of them.
bool is_fault_domain(std::string_view text);

// Reads `rule_json` and applies the five checks in order; the error's code is the message
// of the first that fails ("rule_json không parse được: ..." for a text that is not exactly
// one rule).
Result<DorerRule> read_dorer_rule(std::string_view rule_json);

}  // namespace vkr::dorer
