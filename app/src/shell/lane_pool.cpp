#include "shell/lane_pool.h"

#include <utility>

namespace vkr::shell {

LanePool::LanePool(std::size_t size) : size_(size) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < size_; ++i) threads_.emplace_back([this] { serve(); });
}

LanePool::~LanePool() { join(); }

void LanePool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        tasks_.push_back(std::move(task));
    }
    changed_.notify_one();
}

void LanePool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
}

void LanePool::join() {
    stop();
    // Once stopped, no thread is added.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    for (std::thread& thread : threads) thread.join();
}

void LanePool::serve() {
    sync::listen_to_gate_waits(this);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopped_ || (!tasks_.empty() && may_start_a_task()); });
        if (stopped_) return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        ++busy_;
        lock.unlock();
        task();
        task = nullptr;  // what it holds goes before the next task, outside the lock
        lock.lock();
        --busy_;
    }
}

void LanePool::gate_wait_begins() noexcept {
    {
        std::lock_guard lock(mutex_);
        ++waiting_for_gate_;
        if (!stopped_ && threads_.size() - waiting_for_gate_ < size_) {
            try {
                threads_.emplace_back([this] { serve(); });
            } catch (...) {
                // Without a thread to stand in, the lane runs one call fewer until the wait ends.
            }
        }
    }
    changed_.notify_one();  // a place is free for a task that waits
}

void LanePool::gate_wait_ends() noexcept {
    std::lock_guard lock(mutex_);
    --waiting_for_gate_;
}

}  // namespace vkr::shell
