#pragma once
// The parts of the input runtime that input_action calls through a service, because they
// run a worker process, hash the program, or belong to the session journal: screenshot OCR
// with its job table, the runtime diagnostics report, and the two halves of a correction.
// The intake actions (decoding, classification, files, the bundle store) are the command's
// own.
//
// Tests replace single members with fakes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "input_ocr/worker_process.h"
#include "input_runtime/session_input_links.h"
#include "json/value.h"
#include "shell/command_runtime.h"
#include "shell/managed_states.h"

namespace vkr {

// What a correction is checked against: the session's current revision and the test
// executions its history records (`evidence.test_execution_id` of each entry).
struct CorrectionSession {
    std::uint64_t revision = 0;
    std::vector<std::string> test_execution_ids;
};

struct InputService {
    // One screenshot read by the OCR worker: enters the job in the job table, runs the
    // worker on a blocking thread of `runtime`, removes the job. `data` is the action's
    // whole argument (`job_id`, `base64`, `rotation`).
    std::function<Result<json::Value>(shell::CommandRuntime& runtime, shell::InputState& jobs, json::Value data)> ocr;
    // Marks the job of `data`'s `job_id` cancelled, or leaves a marker for it.
    std::function<Result<json::Value>(shell::InputState& jobs, const json::Value& data)> cancel;
    // The runtime diagnostics report, made on a blocking thread of `runtime`.
    std::function<Result<json::Value>(shell::CommandRuntime& runtime)> diagnostics;
    // The session's newest state from the session journal in `data_dir`, its whole chain
    // verified ("SESSION_NOT_FOUND", "SESSION_INTEGRITY_FAILED" ...).
    std::function<Result<CorrectionSession>(const std::filesystem::path& data_dir, std::string_view session_id)>
        load_correction_session;
    // Appends `request` to the session's correction chain in the input store at `store`.
    std::function<Result<json::Value>(const std::filesystem::path& store, std::string_view session_id,
                                      json::Value request)>
        append_input_correction;
};

// The input hooks a fast action runs through, under the gate the fast action already holds.
struct SessionInputLinks {
    // Checks the action against the session's input and turns a given bundle id into the
    // bundle reference in `data`, which it changes in place; answers that bundle id.
    std::function<Result<std::optional<std::string>>(std::string_view action, json::Value& data)>
        resolve_session_input_reference;
    // Links the action's result to the referenced input, once the action has run.
    std::function<Result<json::Value>(std::string_view action, json::Value result,
                                      const std::optional<std::string>& bundle_id)>
        link_session_input_bundle;
};

// The program's input services. `ocr_worker` is how a screenshot's worker is started: by
// default this executable in its worker mode; tests start a stand-in of their own.
InputService input_service(input_ocr::WorkerLaunch ocr_worker = {});
// The input hooks over the input store, with sessions read through `load_session`.
SessionInputLinks session_input_links(input::SessionLoader load_session);

}  // namespace vkr
