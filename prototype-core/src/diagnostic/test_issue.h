#pragma once
// Choosing the next test: every definition passes the safety gates in a fixed order, the
// refusals are audited, the survivors are ranked by priority (then id), and the first is
// issued as the session's pending test, to be answered within 30 minutes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "diagnostic/session.h"

namespace vkr::diagnostic {

inline constexpr std::int64_t kExecutionLifetimeSeconds = 1800;

// True when the gate refuses the definition in this session.
using GateRefuses = bool (*)(const Session& session, const Definition& definition);
struct SafetyGate {
    std::string_view reason;
    GateRefuses refuses;
};

// The gates in the order they are tried; the first that refuses gives the reason. Defined
// (constexpr) beside the checks they call.
extern const std::array<SafetyGate, 9> kSafetyGates;

// Present, not blank, and at most 1,024 bytes before trimming.
bool optional_text_present(const std::optional<std::string>& text);
// The reason of the first gate that refuses the definition, none when it is eligible.
std::optional<std::string_view> safety_gate_reason(const Session& session, const Definition& definition);
// Some definition refused for its model, board revision or mapping.
bool any_mapping_gate_block(const Session& session);

// Issues the best eligible definition, or moves the session to the state that says why no
// safe test exists. Both are successes; only a session not fit for issuing is refused
// ("SESSION_NOT_READY", nothing changed).
Status issue_next_test(Session& session, std::string execution_id);

}  // namespace vkr::diagnostic
