#pragma once
// The first-level flow never lets a technician claim a board fault or authorise board
// work. A board-level checklist is answered with a fixed, conservative assessment: the
// section stays unresolved, nothing is authorised, the missing items are named and one
// reason says why no replacement is allowed.
#include <span>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vkr::fast {

// The checklist keys, in the order the answer lists the missing ones.
inline constexpr std::string_view kBoardChecklistKeys[] = {
    "model",        "revision",       "architecture",   "external_evidence", "section_evidence",
    "damage",       "repair_history", "replacement",    "compatibility",     "pairing_limits",
    "data_risk",    "equipment",      "competence",     "customer_consent",  "stop_plan",
};

// Any value; a value that is not an object has no members. Never fails.
json::Value fast_board_assessment(const json::Value& reported);

// The names whose member in `object` is absent, null or the empty text, in list order. A
// text of blanks and false count as given.
std::vector<std::string_view> collect_board_assessment_texts(std::span<const std::string_view> names,
                                                             const json::Value& object);

// "iPhone", digits, ",", digits, and nothing else; nothing is trimmed. Leading zeros and
// numbers of any size pass.
bool is_iphone_model_identifier(std::string_view text);

// A device model the flow may work on: a plain iPhone identifier or the word "UNKNOWN".
bool is_fast_supported_model(std::string_view model);

}  // namespace vkr::fast
