#pragma once
// The actions of input_action, each as the command runs it once its guards have passed:
// the data gate is already held for those that work on the store or read files (it is
// never taken again inside), and none of them takes the update guard itself.
#include "base/error.h"
#include "input_runtime/service.h"
#include "json/value.h"
#include "recognition_db/pack_in_force.h"
#include "shell/command_runtime.h"
#include "shell/managed_states.h"

namespace vkr::input {

struct ActionCall {
    const InputService& service;
    const recognition_db::PackSource& packs;  // the recognition pack in force
    shell::CommandRuntime& runtime;
    shell::InputState& jobs;
    shell::FastState& fast;
    json::Value data;  // the action's argument, any JSON value
};

// Intake: decoding, classification, OCR observations, files and the bundle store.
Result<json::Value> get_action(ActionCall& call);
Result<json::Value> decode_action(ActionCall& call);
Result<json::Value> classify_action(ActionCall& call);
Result<json::Value> parse_ocr_action(ActionCall& call);
Result<json::Value> image_group_action(ActionCall& call);
Result<json::Value> save_action(ActionCall& call);
Result<json::Value> validate_action(ActionCall& call);
Result<json::Value> read_file_action(ActionCall& call);

// A correction of a recorded test result; takes the FastState lock inside the data gate.
Result<json::Value> correction_action(ActionCall& call);

}  // namespace vkr::input
