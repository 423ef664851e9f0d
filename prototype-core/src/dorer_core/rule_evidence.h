#pragma once
// One test of one rule evidence pattern against one prepared (lower-cased) report text.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "json/record.h"

namespace vkr::dorer {

// One evidence item of a reviewed rule: what to look for, how, and in which prepared text.
struct DorerRuleEvidence {
    std::string pattern;
    std::string pattern_type = "substring";  // "", "substring" or "regex"
    std::string field = "dorer_string";      // "dorer_string", "dorer_preamble", "kext" or "any"
    friend bool operator==(const DorerRuleEvidence&, const DorerRuleEvidence&) = default;
};

constexpr auto json_record(std::type_identity<DorerRuleEvidence>) {
    using json::field;
    using R = DorerRuleEvidence;
    return json::record<R>("DorerRuleEvidence", json::UnknownKeys::Skip, field("pattern", &R::pattern),
                           field("pattern_type", &R::pattern_type, json::kDefaulted),
                           field("field", &R::field, json::kDefaulted));
}

// The excerpt around the first hit, none without a hit, or an error whose code is the
// message the matcher shows beside the rule: "pattern rỗng" for a blank substring pattern,
// "pattern_type không hợp lệ: TYPE" for an unknown type, and "regex không hợp lệ ('P'): ..."
// for a regular expression that does not compile. Pattern types: "" or "substring" (the
// pattern is lower-cased, so the test ignores case) and "regex" (compiled ignoring case,
// with Unicode case folding).
// Either way a "dorer" in the pattern also finds a report's "panic" (text/report_wording.h).
// `text` must be valid UTF-8.
Result<std::optional<std::string>> match_rule_evidence(std::string_view pattern,
                                                       std::string_view pattern_type,
                                                       std::string_view text);

}  // namespace vkr::dorer
