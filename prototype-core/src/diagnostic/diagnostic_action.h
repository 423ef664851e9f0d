#pragma once
// The one request entry of the session engine: load and verify the session, check the
// caller's revision and the session's rule versions, run one operation on the session in
// memory, and append the result as the next revision. A refused operation writes nothing;
// "diagnostic_get" never writes.
#include <array>
#include <cstddef>
#include <string_view>

#include "base/error.h"
#include "json/value.h"
#include "store/connection.h"

namespace vkr::diagnostic {

inline constexpr std::size_t kMaxActionRequestBytes = 3'145'728;
inline constexpr std::string_view kRequestTooLarge = "REQUEST_TOO_LARGE";
inline constexpr std::string_view kSessionIdRequired = "SESSION_ID_REQUIRED";
inline constexpr std::string_view kTestIdRequired = "TEST_ID_REQUIRED";
inline constexpr std::string_view kUnknownDiagnosticAction = "UNKNOWN_DIAGNOSTIC_ACTION";

enum class DiagnosticOperation { Start, Get, Issue, Submit, Decline, Suspend, Resume, Reenable, Recurrence };

struct DiagnosticActionRow {
    std::string_view name;
    DiagnosticOperation operation;
};

inline constexpr std::array<DiagnosticActionRow, 9> kDiagnosticActions = {{
    {"diagnostic_start", DiagnosticOperation::Start},
    {"diagnostic_get", DiagnosticOperation::Get},
    {"diagnostic_issue", DiagnosticOperation::Issue},
    {"diagnostic_submit", DiagnosticOperation::Submit},
    {"diagnostic_decline", DiagnosticOperation::Decline},
    {"diagnostic_suspend", DiagnosticOperation::Suspend},
    {"diagnostic_resume", DiagnosticOperation::Resume},
    {"diagnostic_reenable", DiagnosticOperation::Reenable},
    {"diagnostic_recurrence", DiagnosticOperation::Recurrence},
}};

// Whole names, exactly: by length first, then byte for byte. None for any other name.
const DiagnosticActionRow* find_diagnostic_action(std::string_view name);

// The session's value form after the action, or an error text: a code of the entry, of the
// journal or of the operation, SQLite's message text, or the JSON reader's message for a
// malformed start request or evidence.
Result<json::Value> diagnostic_action(store::Connection& connection, std::string_view action, json::Value request);

}  // namespace vkr::diagnostic
