#pragma once
// input_action: the input runtime's actions (intake, drafts, screenshot OCR).
#include "input_runtime/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command input_action_command(InputService service);

}  // namespace vkr
