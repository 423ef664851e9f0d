#pragma once
// The background thread "vkr-sync": it runs sync passes one after another and sleeps
// between them: a second while there is more to send, an hour when there is nothing to do,
// as long as the server asked, and with a doubling back-off after failures. The commands
// start it once per process and wake it early when work arrives; nothing stops it but a
// restore that waits for the restart.
//
// The loop is an object with its wake flag, condition variable and clock passed in, so that
// every wait it chooses can be checked without waiting for it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "online_sync/sync_pass.h"
#include "online_sync/transport.h"
#include "platform/user_protection.h"
#include "text/uuid.h"

namespace vkr::online_sync {

inline constexpr std::chrono::seconds kFirstPassDelay{3};
inline constexpr std::chrono::seconds kDelayAfterSent{1};
inline constexpr std::chrono::seconds kDelayWhenIdle{3'600};
inline constexpr std::chrono::seconds kDelayWhenUnrecorded{30};

// 30 seconds doubled n - 1 times, n taken between 1 and 16, at most 21,600 (six hours).
std::int64_t failure_backoff_seconds(std::int64_t fails);

// The wake flag and its condition variable. A wake that comes while no one waits is kept,
// so the next wait is skipped; several wakes before a wait count as one.
class WakeSignal {
public:
    void wake();

    // How one wait is made: on `condition`, with `lock` held, for at most `delay`; it ends
    // at the time-out, a signal or a spurious wake-up and is not resumed.
    using WaitFor = std::function<void(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                                       std::chrono::seconds delay)>;
    // Waits unless the flag is set, then clears the flag.
    void wait(std::chrono::seconds delay, const WaitFor& wait_for);

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool woken_ = false;
};

struct WorkerClock {
    std::function<std::int64_t()> now;                   // whole seconds since the epoch; 0 before it
    std::function<void(std::chrono::seconds)> sleep;     // the pause before the first pass
    WakeSignal::WaitFor wait_for;
};
WorkerClock system_worker_clock();
// Whole seconds since the Unix epoch; 0 for a clock set before it.
std::int64_t unix_seconds_now();

class SyncWorker {
public:
    using PassRunner = std::function<SyncPassOutcome(std::int64_t now)>;
    SyncWorker(WakeSignal& signal, WorkerClock clock, PassRunner pass)
        : signal_(signal), clock_(std::move(clock)), pass_(std::move(pass)) {}

    // One pass and its record: the delay before the next one, or nothing when the worker
    // must end.
    std::optional<std::chrono::seconds> run_one_pass();
    // Waits the delay, unless a wake came since the last wait.
    void wait(std::chrono::seconds delay) { signal_.wait(delay, clock_.wait_for); }
    // The first pause, then passes and waits until a pass says to end.
    void run();

private:
    std::chrono::seconds record_failure(std::int64_t now, const std::string& code);

    WakeSignal& signal_;
    WorkerClock clock_;
    PassRunner pass_;
};

// What the process-wide worker needs besides the base address.
struct SyncThreadSetup {
    std::function<Result<SyncHttpClient>()> make_client;
    platform::UserProtection protection;
    text::RandomFill random;
};

// Starts the worker with `base_url` on the first call of the process; every later call does
// nothing. A thread the system refuses is not retried: no worker runs in this process.
void start_sync_thread(const std::string& base_url, SyncThreadSetup setup);
// Wakes the process-wide worker (before it starts, the wake is kept for its first wait).
void wake_sync_thread();

}  // namespace vkr::online_sync
