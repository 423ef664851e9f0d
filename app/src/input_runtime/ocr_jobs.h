#pragma once
// The OCR job table behind input_action's `ocr` and `cancel`: at most two screenshots are
// read at once, and a cancel may come at any moment - before its job is entered (it then
// leaves a marker that the job finds when it starts), while it runs, or after it ended.
// The table's lock is held only for the table's own changes, never while a worker runs.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>

#include "base/error.h"
#include "json/value.h"
#include "shell/command_runtime.h"
#include "shell/managed_states.h"

namespace vkr::input {

// One entry of the job table: a running job, or a cancel marker left for a job not entered
// yet. The `ocr` call that entered a running job keeps its own reference to the entry, so
// the flag a cancel sets is the one its worker run polls.
struct InputJob {
    std::chrono::steady_clock::time_point created;
    std::atomic<bool> cancel_requested{false};
    bool running = false;  // only read and written under the table's lock
};

inline constexpr std::size_t kMaxRunningOcrJobs = 2;
// Cancels for jobs that never came: beyond this many, the oldest marker goes.
inline constexpr std::size_t kMaxCancelMarkers = 16;

// Reads one screenshot: the request (the action's whole `data`) and the job's cancel flag,
// to the worker's result object or the job's code.
using OcrRun = std::function<Result<json::Value>(const json::Value& request, const std::atomic<bool>& cancel)>;

// The `ocr` action: checks the job id, enters the job, runs `run` on a blocking thread of
// `runtime` and removes the job again, whatever the outcome.
Result<json::Value> run_ocr_job(shell::CommandRuntime& runtime, shell::InputState& jobs, const json::Value& data,
                                const OcrRun& run);

// The `cancel` action: sets the flag of the job named by `data`'s `job_id`, or leaves a
// marker for it. Always answers {"cancel_requested": true} once the id is accepted.
Result<json::Value> cancel_ocr_job(shell::InputState& jobs, const json::Value& data);

}  // namespace vkr::input
