#include "dorer_core/family.h"

#include <array>

#include "dorer_core/match_text.h"
#include "text/unicode.h"

namespace vkr::dorer {
namespace {

struct FamilyRule {
    std::string_view family;
    std::array<std::string_view, 3> required;  // empty entries are unused
};

// Tried in this order; the thermal rule must come before the plain watchdog one because a
// thermal headline also holds "watchdog timeout", and the storage rule before it because a
// busy time-out headline can mention the watchdog too.
constexpr std::array<FamilyRule, 4> kFamilyRules{{
    {"thermal_missing_sensor", {"userspace watchdog timeout", "thermalmonitord", "missing sensor(s):"}},
    {"storage_iomedia_busy_timeout", {"busy timeout", "iomediabsdclient", ""}},
    {"sep", {"sep panic", "", ""}},
    {"watchdog", {"watchdog timeout", "", ""}},
}};

bool holds_all(std::string_view headline, const FamilyRule& rule) {
    for (std::string_view needle : rule.required) {
        if (!needle.empty() && headline.find(needle) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> classify_dorer_family(std::string_view panic_text) {
    if (text::trim_white_space(panic_text).empty()) return std::nullopt;
    // Lower-case the whole text before cutting: a section marker may be written in capitals,
    // and a non-ASCII letter can lower-case into ASCII that completes a marker.
    const std::string lowered = text::to_lower_full(panic_text);
    const std::string_view headline = dorer_headline(lowered);
    for (const FamilyRule& rule : kFamilyRules) {
        if (holds_all(headline, rule)) return std::string(rule.family);
    }
    return std::nullopt;
}

}  // namespace vkr::dorer
