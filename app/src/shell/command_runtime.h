#pragma once
// The asynchronous runtime behind the page's asynchronous commands: a pool of worker threads
// on which command runners run, and a separate pool of blocking-task threads that takes
// their database, file and network work. Keeping blocking work off the workers means a
// slow backup or upload never starves the runners of other calls.
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "json/value.h"

namespace vkr::shell {

// The two lanes calls run in. Heavy calls (an analysis, a backup, a pass over whole files)
// may keep a worker busy for seconds, and under load many wait for one; light calls (a
// status, a small store read) have workers of their own that heavy calls cannot fill, so
// the page's quick calls stay quick while it analyses. Nor can light calls that wait for
// the data gate fill them: a light-lane thread lends its place while it waits (LanePool).
enum class Lane { Light, Heavy };

inline constexpr std::size_t kDefaultLightThreads = 4;

// How much lower the heavy lane's threads run than the rest of the program (a nice value
// added to theirs). With every core busy analysing, the threads a quick call passes
// through (the bridge's I/O thread, its workers, the light lane) each still need the
// processor for a moment; at equal weight they queue for it behind the analyses. Lowered,
// they are scheduled first, while the analyses still use every core nobody else wants.
inline constexpr int kHeavyLaneNiceness = 10;

class CommandRuntime {
public:
    CommandRuntime(std::size_t worker_threads, std::size_t blocking_threads,
                   std::size_t light_threads = kDefaultLightThreads);
    ~CommandRuntime();  // stop()

    // Stops both pools and joins their threads: a runner already running finishes, one not
    // yet started never runs, and blocking work not yet begun ends abnormally for its
    // waiter. Call it before anything the runners use goes away. Idempotent.
    void stop();
    CommandRuntime(const CommandRuntime&) = delete;
    CommandRuntime& operator=(const CommandRuntime&) = delete;

    // Starts `task` on a worker thread of its lane and returns at once; the task runs on,
    // detached. `on_fault` runs instead of the rest of the task when the task throws, so
    // the caller can still settle its call.
    void spawn(std::function<void()> task, std::function<void()> on_fault, Lane lane = Lane::Heavy);

    // Runs `work` on a blocking-task thread and waits for its outcome (on a light-lane
    // thread, runs it there: heavy calls' blocking work cannot delay it). Work that throws,
    // or that the pool drops unrun when it stops, ended abnormally: the answer is then
    // `abnormal_code`, whatever the failure carried.
    Result<json::Value> run_blocking(std::function<Result<json::Value>()> work,
                                     std::string_view abnormal_code);

private:
    struct Pools;
    std::unique_ptr<Pools> pools_;
};

// Pool sizes for the application: workers as many as the machine has cores (at least two),
// blocking threads a generous fixed number, since most of their time is spent waiting.
std::size_t default_worker_threads();
inline constexpr std::size_t kDefaultBlockingThreads = 32;

}  // namespace vkr::shell
