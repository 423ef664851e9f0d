#include "shell/command_runtime.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <mutex>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shell/lane_pool.h"

namespace vkr::shell {

struct CommandRuntime::Pools {
    Pools(std::size_t workers, std::size_t blocking, std::size_t light)
        : worker_pool(workers), light_pool(light), blocking_pool(std::make_unique<asio::thread_pool>(blocking)) {}
    asio::thread_pool worker_pool;  // the heavy lane
    LanePool light_pool;
    // Guards posting to the blocking pool against its removal at shutdown.
    std::mutex blocking_lock;
    std::unique_ptr<asio::thread_pool> blocking_pool;
};

CommandRuntime::CommandRuntime(std::size_t worker_threads, std::size_t blocking_threads, std::size_t light_threads)
    : pools_(std::make_unique<Pools>(std::max<std::size_t>(worker_threads, 1), std::max<std::size_t>(blocking_threads, 1),
                                     std::max<std::size_t>(light_threads, 1))) {}

CommandRuntime::~CommandRuntime() { stop(); }

void CommandRuntime::stop() {
    pools_->worker_pool.stop();  // no runner starts from here on
    pools_->light_pool.stop();
    {
        // Blocking work goes first: destroying its pool drops the work not yet begun, so
        // the runners waiting on it see an abnormal end, answer, and let the workers join.
        std::lock_guard lock(pools_->blocking_lock);
        if (pools_->blocking_pool) {
            pools_->blocking_pool->stop();
            pools_->blocking_pool->join();
            pools_->blocking_pool.reset();
        }
    }
    pools_->worker_pool.join();
    pools_->light_pool.join();
}

namespace {

// Set on the light lane's threads.
thread_local bool in_light_lane = false;

// Lowers the calling thread's priority once for its life (Linux schedules threads one by
// one, so the rest of the process keeps its own). Raising the nice value needs no right;
// a refusal changes nothing but the order of scheduling, so it is let be.
void run_as_heavy_lane_thread() {
    thread_local bool lowered = false;
    if (lowered) return;
    lowered = true;
    const auto self = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0) (void)::setpriority(PRIO_PROCESS, self, std::min(current + kHeavyLaneNiceness, 19));
}

}  // namespace

void CommandRuntime::spawn(std::function<void()> task, std::function<void()> on_fault, Lane lane) {
    const bool heavy = lane == Lane::Heavy;
    auto run = [task = std::move(task), on_fault = std::move(on_fault), heavy] {
        if (heavy) run_as_heavy_lane_thread();
        in_light_lane = !heavy;
        try {
            task();
        } catch (...) {
            // A runner that throws must not take a worker thread down with it, nor leave
            // the page waiting forever for an answer.
            try {
                on_fault();
            } catch (...) {
            }
        }
    };
    if (heavy) {
        asio::post(pools_->worker_pool, std::move(run));
    } else {
        pools_->light_pool.post(std::move(run));
    }
}

Result<json::Value> CommandRuntime::run_blocking(std::function<Result<json::Value>()> work,
                                                 std::string_view abnormal_code) {
    // A light call's runner would only wait for its blocking work: it does it itself, so
    // that heavy calls' blocking work (whole backups, hashing) queued on the blocking
    // threads cannot hold up a status, and the call passes through two threads fewer.
    if (in_light_lane) {
        try {
            return work();
        } catch (...) {
            return fail(std::string(abnormal_code), "blocking task ended abnormally");
        }
    }
    std::promise<Result<json::Value>> outcome;
    std::future<Result<json::Value>> waiting = outcome.get_future();
    {
        std::lock_guard lock(pools_->blocking_lock);
        if (!pools_->blocking_pool) return fail(std::string(abnormal_code), "runtime stopped");
        asio::post(*pools_->blocking_pool, [work = std::move(work), outcome = std::move(outcome)]() mutable {
        try {
            outcome.set_value(work());
        } catch (...) {
            outcome.set_exception(std::current_exception());
        }
    });
    }
    try {
        return waiting.get();
    } catch (...) {
        // Whatever the work threw, or a broken promise when the stopping pool dropped it.
        return fail(std::string(abnormal_code), "blocking task ended abnormally");
    }
}

std::size_t default_worker_threads() {
    return std::max<unsigned>(std::thread::hardware_concurrency(), 2u);
}

}  // namespace vkr::shell
