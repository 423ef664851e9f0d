/*
 * Runs the background sync loop: a pass, a record of its outcome in the store, then a wait whose
 * length depends on that outcome. The detached thread and the callers that wake it share one
 * process-wide WakeSignal, while the failure count lives in os_state, so the back-off carries on
 * after a restart of the program. Store access for the record is taken after the pass has returned
 * and is let go of before the wait.
 */
#include "online_sync/sync_worker.h"

#include <pthread.h>

#include <algorithm>
#include <limits>
#include <system_error>
#include <thread>

#include "online_sync/sync_store.h"

namespace vkr::online_sync {
namespace {

constexpr std::int64_t kFirstBackoffSeconds = 30;
constexpr std::int64_t kLongestBackoffSeconds = 21'600;
constexpr std::int64_t kBackoffDoublingsAtMost = 15;  // n is cut to 16
constexpr std::string_view kRestartRequired = "RESTORE_RESTART_REQUIRED";

WakeSignal& process_wake_signal() {
    // Never destroyed: the detached worker may still wait on it while the process ends.
    static WakeSignal* signal = new WakeSignal();
    return *signal;
}

// Each write stops the access at the first failure; a failure of the recording is not
// recorded anywhere.
void record_sent() {
    (void)with_sync_store([](store::Connection& db) -> Status {
        VKR_TRY(write_sync_state(db, state_key::kFails, "0"));
        VKR_TRY(write_sync_state(db, state_key::kNotBefore, "0"));
        return write_sync_state(db, state_key::kLastError, "");
    });
}

// Clears the failure count alone, so the next failure starts again at 30 seconds; the last error
// and the not-before time stay as they were.
void record_idle() {
    (void)with_sync_store([](store::Connection& db) { return write_sync_state(db, state_key::kFails, "0"); });
}

void sync_thread_main(std::string base_url, SyncThreadSetup setup) {
    // Named from inside: named by its starter, it could already be running under the
    // starter's name.
    ::pthread_setname_np(::pthread_self(), "vkr-sync");
    // One client serves all passes of the thread. If it cannot be made the thread ends, and
    // start_sync_thread will not start another.
    auto client = setup.make_client();
    if (!client) return;
    // The pass captures locals by reference, which holds because run() returns before they go out
    // of scope.
    SyncWorker worker(process_wake_signal(), system_worker_clock(), [&](std::int64_t now) {
        return sync_pass({*client, base_url, now, setup.protection, setup.random});
    });
    worker.run();
}

}  // namespace

std::int64_t failure_backoff_seconds(std::int64_t fails) {
    // Bounding the count first keeps the shift within 64 bits. A count of 3 gives 30 << 2 = 120
    // seconds, 10 gives 15,360, and 11 would give 30,720 and is cut to 21,600.
    const std::int64_t doublings = std::clamp<std::int64_t>(fails, 1, kBackoffDoublingsAtMost + 1) - 1;
    return std::min(kFirstBackoffSeconds << doublings, kLongestBackoffSeconds);
}

void WakeSignal::wake() {
    // Setting the flag under the mutex keeps a wake from slipping in between the waiter's check of
    // the flag and its sleep.
    std::lock_guard lock(mutex_);
    woken_ = true;
    condition_.notify_one();
}

void WakeSignal::wait(std::chrono::seconds delay, const WaitFor& wait_for) {
    std::unique_lock lock(mutex_);
    if (!woken_) wait_for(condition_, lock, delay);
    // Cleared after the wait, still under the lock, so a wake that ended this wait does not also
    // skip the next one.
    woken_ = false;
}

std::int64_t unix_seconds_now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

WorkerClock system_worker_clock() {
    return {
        .now = unix_seconds_now,
        .sleep = [](std::chrono::seconds delay) { std::this_thread::sleep_for(delay); },
        .wait_for =
            [](std::condition_variable& condition, std::unique_lock<std::mutex>& lock, std::chrono::seconds delay) {
                (void)condition.wait_for(lock, delay);
            },
    };
}

std::optional<std::chrono::seconds> SyncWorker::run_one_pass() {
    // Read once, so the pass and a failure's not-before time count from the same moment, the start
    // of the pass.
    const std::int64_t now = clock_.now();
    const SyncPassOutcome outcome = pass_(now);
    switch (outcome.kind) {
        case SyncPassOutcome::Kind::Wait:
            // At least one second, so an amount of zero or less cannot turn the loop into a spin.
            return std::chrono::seconds(std::max<std::int64_t>(outcome.amount, 1));
        case SyncPassOutcome::Kind::Sent:
            record_sent();
            return kDelayAfterSent;
        case SyncPassOutcome::Kind::Idle:
            record_idle();
            return kDelayWhenIdle;
        case SyncPassOutcome::Kind::Failed:
            // A staged restore waits for the restart: no store may change until then.
            if (outcome.code == kRestartRequired) return std::nullopt;
            return record_failure(now, outcome.code);
    }
    return kDelayWhenIdle;
}

std::chrono::seconds SyncWorker::record_failure(std::int64_t now, const std::string& code) {
    auto delay = with_sync_store([&](store::Connection& db) -> Result<std::int64_t> {
        const std::int64_t previous = VKR_TRY(read_sync_state_int(db, state_key::kFails));
        // Stays at the maximum, since adding one there would overflow a signed number.
        const std::int64_t fails = previous == std::numeric_limits<std::int64_t>::max() ? previous : previous + 1;
        const std::int64_t backoff = failure_backoff_seconds(fails);
        // No transaction spans these writes: if a later one fails, the raised count remains and
        // the caller gets the fixed 30-second delay instead of the back-off.
        VKR_TRY(write_sync_state_int(db, state_key::kFails, fails));
        VKR_TRY(write_sync_state(db, state_key::kLastError, code));
        VKR_TRY(write_sync_state_int(db, state_key::kNotBefore, now + backoff));
        return backoff;
    });
    return delay ? std::chrono::seconds(*delay) : kDelayWhenUnrecorded;
}

void SyncWorker::run() {
    // A wake does not shorten this sleep; it sets the flag, and the wait after the first pass is
    // skipped instead.
    clock_.sleep(kFirstPassDelay);
    while (const std::optional<std::chrono::seconds> delay = run_one_pass()) wait(*delay);
}

void start_sync_thread(const std::string& base_url, SyncThreadSetup setup) {
    static std::once_flag started;
    std::call_once(started, [&] {
        // Caught inside the call_once body on purpose: an exception leaving it would keep the flag
        // unset, and the next call would try again.
        try {
            std::thread worker(sync_thread_main, base_url, std::move(setup));
            // Detached because destroying a std::thread that is still joinable ends the program.
            worker.detach();
        } catch (const std::system_error&) {
            // The system refused the thread: this process runs without a worker.
        }
    });
}

void wake_sync_thread() { process_wake_signal().wake(); }

}  // namespace vkr::online_sync
