/*
 * Walks a card in a fixed order and returns at the first failure, so a card with several faults
 * always gets the error of the earliest check.
 */
#include "atlas/guide_card.h"

#include <algorithm>

#include "atlas/field_readers.h"

namespace vkr::atlas {

Status validate_guide_card(const json::Value& card) {
    for (std::string_view entry : kGuideCardTexts) {
        const json::Value* texts = card.get(entry);
        const json::Value none;
        const json::Value& localized = texts ? *texts : none;
        // The reader's own error is replaced here, whereas the required texts further down pass
        // theirs on through VKR_TRY.
        if (!read_required_text(localized, "vi") || !read_required_text(localized, "en")) {
            return fail("GUIDE_INCOMPLETE");
        }
    }
    const json::Value* tool = card.get("tool");
    const auto* tool_name = tool ? tool->if_string() : nullptr;
    if (tool_name == nullptr || std::ranges::find(kGuideCardTools, std::string_view(*tool_name)) == kGuideCardTools.end()) {
        return fail("GUIDE_INCOMPLETE");
    }
    VKR_TRY(read_required_text(card, "tool_model"));
    VKR_TRY(read_required_text(card, "provenance"));
    for (std::string_view coordinate : kGuideCardProbeCoordinates) {
        // Type and range are checked together for each coordinate.
        const double value = VKR_TRY(read_finite_number(card, coordinate));
        if (!is_unit_coordinate(value)) return fail("INVALID_COORDINATE");
    }
    return ok();
}

}  // namespace vkr::atlas
