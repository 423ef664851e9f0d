#pragma once
// A new session from a start request, the versions it runs under, and the one way into a
// session's audit trail. Nothing here writes: the action entry stores what it builds.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"
#include "diagnostic/session.h"
#include "diagnostic/start_request.h"
#include "json/value.h"

namespace vkr::diagnostic {

// The rules a session was created under. A stored session whose texts differ is not run
// but sent to manual review with a migration record.
inline constexpr std::string_view kEngineVersion = "diagnostic-prototype-0.1.0";
inline constexpr std::string_view kRuleSetVersion = "phase5e-vkr13-corrections-0.1";
inline constexpr std::string_view kStateMachineVersion = "phase5e-v5-prototype-0.1";

inline constexpr std::string_view kInvalidSessionInput = "INVALID_SESSION_INPUT";
inline constexpr std::string_view kInvalidDefinitionOrHypothesis = "INVALID_DEFINITION_OR_HYPOTHESIS";
inline constexpr std::string_view kSessionNotReady = "SESSION_NOT_READY";

inline constexpr std::size_t kMaxIdentityTextBytes = 1024;
inline constexpr std::size_t kMaxSourceTextBytes = 2'097'152;
inline constexpr std::size_t kMaxHypotheses = 64;
inline constexpr std::size_t kMaxDefinitions = 128;
inline constexpr std::uint32_t kMaxRetries = 3;

// At most 1,024 bytes (counted before trimming) and not blank: something other than
// Unicode white space.
bool is_usable_text(std::string_view text);

// The two kinds that put a meter on the board: they need a reviewed mapping and a
// powered-off phone.
inline bool is_measuring_kind(Kind kind) { return kind == Kind::Diode || kind == Kind::Continuity; }

// An exact raw panic report of this very device: the only source that lets tests be issued.
bool is_raw_eligible(const Device& device, SourceType source_type, std::string_view source_text);

// Checks the request in a fixed order (the first failure is the answer), verifies the
// snapshot digest over the snapshot's canonical text, and builds revision 0 with its
// "SESSION_CREATED" entry.
Result<Session> build_session_from_start(std::string session_id, Start start);

// Appends an audit entry numbered one past the last, stamped now, and stamps `updated_at`.
void push_audit(Session& session, std::string event, json::Value detail);

}  // namespace vkr::diagnostic
