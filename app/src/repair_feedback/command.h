#pragma once
// repair_feedback_action: the repair-outcome journal, driven inline under the data gate.
#include "repair_feedback/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command repair_feedback_action_command(FeedbackService service);

}  // namespace vkr
