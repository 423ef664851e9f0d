/*
 * Runs recognition passes on helper threads and on the thread that asks for them. `start` queues a
 * pass, and whichever thread first marks it taken runs it, so a caller in `wait` does the work
 * itself if no helper has begun. The pool's mutex guards the queue and the closing flag, while
 * each pass has its own mutex for its state and outcome. Each started pass should end in one
 * `wait` or one `discard`.
 */
#include "input_ocr/pass_pool.h"

#include <system_error>

namespace vkr::input_ocr {

// Shared by the caller and the queue. `taken` goes from false to true once, under `mutex`, which
// is what keeps a pass from running twice; `outcome` is set before `done`.
class PassPool::Pending {
public:
    explicit Pending(OcrPassRequest request) : request(std::move(request)) {}

    OcrPassRequest request;
    std::mutex mutex;
    std::condition_variable finished;
    bool taken = false;  // a thread has begun the pass
    bool done = false;
    std::optional<Result<json::Value>> outcome;
};

namespace {

// Exceptions become failures here because one escaping a helper thread would end the process, and
// one escaping after `taken` was set would leave `done` false and a waiter blocked.
Result<json::Value> recognise_caught(const PassRecognizer& recognize, const OcrPassRequest& request) {
    try {
        return recognize(request);
    } catch (const std::exception& e) {
        return fail("OCR_EXECUTION_FAILED", e.what());
    } catch (...) {
        return fail("OCR_EXECUTION_FAILED", "the pass ended abnormally");
    }
}

// Runs the pass unless another thread has taken it; true when this thread ran it.
bool run_if_untaken(const PassRecognizer& recognize, PassPool::Pending& pending) {
    {
        const std::lock_guard lock(pending.mutex);
        if (pending.taken) return false;
        pending.taken = true;
    }
    // Runs without the lock, so another thread can see at once that the pass is taken.
    Result<json::Value> outcome = recognise_caught(recognize, pending.request);
    {
        const std::lock_guard lock(pending.mutex);
        pending.outcome = std::move(outcome);
        pending.done = true;
    }
    pending.finished.notify_all();
    return true;
}

}  // namespace

// An unknown count is treated like a small machine: with up to 3 processors there are no helpers,
// and from 4 on there are `kMaxPassesAtOnce - 1`, the calling thread making up the last.
unsigned pass_helpers_for(std::optional<unsigned> processors) {
    if (!processors || *processors <= 3) return 0;
    return kMaxPassesAtOnce - 1;
}

PassPool::PassPool(PassRecognizer recognize, unsigned helpers, std::function<void()> warm_up)
    : recognize_(std::move(recognize)), warm_up_(std::move(warm_up)) {
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            helpers_.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break;  // fewer helpers; with none, every pass runs on the calling thread
        }
    }
}

PassPool::~PassPool() {
    {
        const std::lock_guard lock(mutex_);
        closing_ = true;
    }
    work_.notify_all();
    // Joining waits for passes under way and for those still queued, since a helper leaves only
    // when the queue is empty.
    for (std::thread& helper : helpers_) helper.join();
}

void PassPool::serve() {
    if (warm_up_) {
        try {
            warm_up_();
        } catch (...) {
            // A helper that cannot make its engine fails its passes the ordinary way.
        }
    }
    while (true) {
        std::shared_ptr<Pending> next;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return closing_ || !queue_.empty(); });
            if (queue_.empty()) return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // The entry may have been run by `wait` or dropped by `discard` meanwhile; it is then
        // skipped. `next` keeps the pass alive through the notification, even if the waiter has
        // already let go of it.
        run_if_untaken(recognize_, *next);
    }
}

std::shared_ptr<PassPool::Pending> PassPool::start(OcrPassRequest request) {
    auto pending = std::make_shared<Pending>(std::move(request));
    // Without helpers nothing would empty the queue, so the pass is left for `wait` to run.
    if (!helpers_.empty()) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(pending);
        }
        work_.notify_one();
    }
    return pending;
}

Result<json::Value> PassPool::wait(const std::shared_ptr<Pending>& pending) {
    // A pass no helper has begun yet runs here rather than waiting for one to be free.
    run_if_untaken(recognize_, *pending);
    std::unique_lock lock(pending->mutex);
    pending->finished.wait(lock, [&] { return pending->done; });
    // Moves the outcome out, so a pass can be waited for only once.
    return std::move(*pending->outcome);
}

// A pass not yet begun is marked taken so that no helper runs it; one under way cannot be stopped,
// so this blocks until it ends.
void PassPool::discard(const std::shared_ptr<Pending>& pending) {
    std::unique_lock lock(pending->mutex);
    if (!pending->taken) {
        pending->taken = true;
        pending->done = true;
        return;
    }
    pending->finished.wait(lock, [&] { return pending->done; });
}

Result<json::Value> PassPool::run(const OcrPassRequest& request) { return recognise_caught(recognize_, request); }

std::vector<Result<json::Value>> PassPool::run_all(std::span<const OcrPassRequest> requests) {
    std::vector<std::shared_ptr<Pending>> started;
    // Starts from the second request because the calling thread runs the first itself. Outcomes
    // are collected in request order, whichever pass finishes first.
    for (std::size_t i = 1; i < requests.size(); ++i) started.push_back(start(requests[i]));
    std::vector<Result<json::Value>> outcomes;
    if (!requests.empty()) outcomes.push_back(run(requests.front()));
    for (const auto& pending : started) outcomes.push_back(wait(pending));
    return outcomes;
}

}  // namespace vkr::input_ocr
