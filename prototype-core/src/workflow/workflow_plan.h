#pragma once
// What a workflow session is made of: three working hypotheses and one safe first-level
// check for each, none of which opens the phone or puts a meter on it. A session records
// the policy below in its knowledge snapshot; a journal session without it is not a
// workflow session.
#include <array>
#include <string_view>

#include "base/error.h"
#include "diagnostic/start_request.h"
#include "json/value.h"

namespace vkr::workflow {

inline constexpr std::string_view kWorkflowPolicy = "vkr-workflow-l1-l2-v1";

// One check of the plan: the test, the hypothesis it may speak to, the level it belongs
// to and its rank (issued highest first).
struct WorkflowCheck {
    std::string_view test_id;
    std::string_view hypothesis_id;
    std::string_view level;
    unsigned priority;
};
inline constexpr std::array<WorkflowCheck, 3> kWorkflowChecks = {{
    {"CONFIRM_IDENTITY", "H_IDENTITY", "L1", 3},
    {"RECORD_SYMPTOMS", "H_RECURRENCE", "L1", 2},
    {"RECORD_EXTERNAL", "H_EXTERNAL", "L2", 1},
}};

// The plan's check of a test id, none for any other.
const WorkflowCheck* find_workflow_check(std::string_view test_id);

inline constexpr std::size_t kMaxModelChars = 128;

// The start request of a new session from the page's "workflow_create" data
// {`source_text`, `source_type`, `model`, `identity_confirmed`}. Codes, in this order:
// "INVALID_WORKFLOW_INPUT" (not an object, a text that is missing, blank or over its
// limit, a source type other than the two the page offers, or an unknown key), then
// "SINGLE_REPORT_REQUIRED" for a text of several reports, then
// "IDENTITY_CONFIRMATION_REQUIRED" unless `identity_confirmed` is true.
Result<diagnostic::Start> workflow_start_request(const json::Value& data);

// True when the session's snapshot names the workflow policy.
bool is_workflow_snapshot(const json::Value& snapshot);

}  // namespace vkr::workflow
