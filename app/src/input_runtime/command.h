#pragma once
// input_action: what the technician hands over (pasted text, report files, screenshots),
// from decoding and classification to the stored input bundle, screenshot OCR and
// corrections.
#include "input_runtime/service.h"
#include "shell/command.h"

namespace vkr {

shell::Command input_action_command(InputService service);

}  // namespace vkr
