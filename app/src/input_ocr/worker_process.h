#pragma once
// The program's end of an OCR job: check the request, start the worker (this executable in
// its worker mode) with its standard input and output on two pipes, feed it the request and
// collect its reply on two short-lived threads while this thread polls for the cancel flag,
// the time limit and the worker's exit, then decide the job's outcome and add our own
// timing to a successful reply.
//
// Nothing of a job outlives it: a worker that is cancelled, runs too long or cannot be
// polled is killed, every worker is reaped, and both pipe threads are joined before the
// outcome is returned.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/sanitizer.h"
#include "json/value.h"

namespace vkr::input_ocr {

// What a non-blocking look at the worker found.
enum class WorkerState { Running, Ended, TestFailed };

// The look the parent takes on every poll: waitpid without waiting (reaping an ended
// worker).
WorkerState test_worker_exit(pid_t worker);

struct WorkerLaunch {
    // The executable and its arguments (after the program path). The default is the running
    // executable image itself in its worker mode.
    std::string program = "/proc/self/exe";
    std::vector<std::string> arguments = {"--vkr-ocr-worker"};
    // Variables (NAME=value) set in the worker's environment over the inherited one. Tesseract
    // parallelises with OpenMP, whose threads spin while they wait: two recognitions at once
    // (the x2 pair), each spreading over every processor of a busy machine, made a phone
    // screenshot take 94 s instead of 2.7 s with one thread each (the OCR benchmark measures
    // both). OpenMP reads its limit once, when it loads, so the worker is started with it.
    std::vector<std::string> environment_overrides = {"OMP_THREAD_LIMIT=1"};
    std::chrono::nanoseconds time_limit = std::chrono::seconds(30) * kSlowdown;
    std::chrono::nanoseconds poll_interval = std::chrono::milliseconds(30);
    std::function<WorkerState(pid_t)> exit_test = test_worker_exit;
};

// The worker's reply object with `duration_ms` and `stage_timing` set, or the job's code.
// `cancel` is the job's flag, set by another task and read here on every poll.
Result<json::Value> run_ocr_worker(const json::Value& request, const std::atomic<bool>& cancel,
                                   const WorkerLaunch& launch = {});

}  // namespace vkr::input_ocr
