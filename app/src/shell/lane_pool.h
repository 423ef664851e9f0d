#pragma once
// The threads of a lane of calls, on which a call waiting for the data gate keeps no place
// from the others. A backup or a large export holds the gate for seconds while the page
// polls statuses that need no gate: were the calls waiting for the gate to fill the lane,
// every call behind them would wait as long. So a thread that begins to wait for the gate
// lends its place: the lane runs as many calls at once as its size, the calls waiting for
// the gate not counted, and starts a thread whenever it has fewer than that not waiting.
// Threads so started stay for the life of the pool, ready for the next such wait; they are
// never more than the calls that waited for the gate at one time.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sync/data_gate.h"

namespace vkr::shell {

class LanePool final : private sync::GateWaitListener {
public:
    explicit LanePool(std::size_t size);
    // Stops and joins; tasks that never started go with the pool, unrun.
    ~LanePool();
    LanePool(const LanePool&) = delete;
    LanePool& operator=(const LanePool&) = delete;

    // Runs `task` on a thread of the lane, in the order of posting. Once the lane is
    // stopped, `task` is let go of unrun.
    void post(std::function<void()> task);
    // No task starts from here on; the running ones finish. Idempotent.
    void stop();
    // Stops the lane if it runs, and waits until each of its threads has ended.
    void join();

private:
    void gate_wait_begins() noexcept override;
    void gate_wait_ends() noexcept override;
    void serve();
    bool may_start_a_task() const { return busy_ - waiting_for_gate_ < size_; }

    const std::size_t size_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    std::size_t busy_ = 0;               // threads running a task, those waiting for the gate included
    std::size_t waiting_for_gate_ = 0;
    bool stopped_ = false;
};

}  // namespace vkr::shell
