#pragma once
// input_action: what the technician hands over (pasted text, report files, screenshots),
// from decoding and classification to the stored input bundle, screenshot OCR and
// corrections.
#include "input_runtime/service.h"
#include "recognition_db/pack_in_force.h"
#include "shell/command.h"

namespace vkr {

// `packs`: where the recognition pack in force is found (screenshot texts are recognised).
shell::Command input_action_command(InputService service, recognition_db::PackSource packs);

}  // namespace vkr
