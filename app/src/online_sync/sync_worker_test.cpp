/*
 * Drives the sync worker with scripted outcomes and a clock that returns at once, so hours of
 * back-off can be checked without waiting. In most tests a callback stands for the pass. The test
 * then compares the delay the worker returns, or the pauses the clock noted, with the state rows
 * fails, not_before and last_error in a sandbox. The last two tests turn to real time: one wakes a
 * thread in the middle of a wait, the other starts the process's own sync thread.
 */
#include "online_sync/sync_worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

#include "online_sync/sync_test_support.h"

namespace vkr::online_sync {
namespace {

using test_support::SyncSandbox;
using Outcome = SyncPassOutcome;
using std::chrono::seconds;

// Fixed, so that not_before can be checked exactly: a delay of 30 must store 1,800,000,030.
constexpr std::int64_t kNow = 1'800'000'000;

// A clock that never waits: it notes every pause the worker asks for.
struct NotingClock {
    // Kept apart from waits, so a test can tell the plain pause before the first pass from the
    // waits between passes, which a wake can end.
    std::vector<std::int64_t> sleeps;
    std::vector<std::int64_t> waits;

    // The hooks hold a pointer to this object, so it must outlive each worker that uses them and
    // stay where it is. The wait hook leaves the lock and the condition variable untouched.
    WorkerClock clock() {
        return {
            .now = [] { return kNow; },
            .sleep = [this](seconds delay) { sleeps.push_back(delay.count()); },
            .wait_for = [this](std::condition_variable&, std::unique_lock<std::mutex>&,
                               seconds delay) { waits.push_back(delay.count()); },
        };
    }
};

// The rule is 30 * 2^(fails - 1), cut to 21,600. Ten failures give 30 * 512 = 15,360; eleven would
// give 30,720 and get the cap. Counts below one are treated as one.
TEST(SyncWorker, TheFailureBackOffDoublesFrom30SecondsToSixHours) {
    // The largest 64-bit count must reach the cap too, so the doubling has to be bounded before it
    // can overflow.
    const std::pair<std::int64_t, std::int64_t> table[] = {
        {-5, 30}, {0, 30},     {1, 30},      {2, 60},      {3, 120},     {4, 240},         {5, 480},
        {6, 960}, {7, 1'920},  {8, 3'840},   {9, 7'680},   {10, 15'360}, {11, 21'600},     {16, 21'600},
        {17, 21'600}, {std::numeric_limits<std::int64_t>::max(), 21'600},
    };
    for (const auto& [fails, delay] : table) EXPECT_EQ(failure_backoff_seconds(fails), delay) << fails;
}

TEST(SyncWorker, TwelveFailedPassesWaitLongerEachTimeAndSayWhy) {
    SyncSandbox sandbox;
    NotingClock noted;
    WakeSignal signal;
    SyncWorker worker(signal, noted.clock(), [](std::int64_t) { return Outcome::failed("EVENTS_HTTP_500"); });
    // Each pass hands its delay to wait, which passes it to the noting clock; value() would throw
    // if a pass ended the worker.
    for (int pass = 0; pass < 12; ++pass) worker.wait(worker.run_one_pass().value());
    EXPECT_EQ(noted.waits, (std::vector<std::int64_t>{30, 60, 120, 240, 480, 960, 1'920, 3'840, 7'680, 15'360,
                                                     21'600, 21'600}));
    EXPECT_EQ(sandbox.state("fails"), "12");
    EXPECT_EQ(sandbox.state("last_error"), "EVENTS_HTTP_500");
    // The clock stands still, so the stored time is kNow plus the twelfth delay alone, not the sum
    // of all delays.
    EXPECT_EQ(sandbox.state("not_before"), std::to_string(kNow + 21'600));
}

TEST(SyncWorker, WhatEachOutcomeRecordsAndHowLongItWaits) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> before;
        Outcome outcome;
        // No value means that the worker is to end instead of waiting.
        std::optional<std::int64_t> delay;
        // A key with no value here must be absent from the state, which is different from being
        // stored as empty text.
        std::map<std::string, std::optional<std::string>> after;
    } cases[] = {
        {"sent", {{"fails", "4"}, {"not_before", "99"}, {"last_error", "X"}}, Outcome::sent(3), 1,
         {{"fails", "0"}, {"not_before", "0"}, {"last_error", ""}}},
        {"idle after failures keeps the last error", {{"fails", "4"}, {"not_before", "99"}, {"last_error", "X"}},
         Outcome::idle(), 3'600, {{"fails", "0"}, {"not_before", "99"}, {"last_error", "X"}}},
        {"a wait of 0 is a second", {{"fails", "4"}}, Outcome::wait(0), 1, {{"fails", "4"}, {"last_error", std::nullopt}}},
        {"a wait records nothing", {}, Outcome::wait(500), 500, {{"fails", std::nullopt}, {"not_before", std::nullopt}}},
        {"the seventh failure becomes the eighth", {{"fails", "7"}}, Outcome::failed("SYNC_NETWORK"), 3'840,
         {{"fails", "8"}, {"last_error", "SYNC_NETWORK"}, {"not_before", std::to_string(kNow + 3'840)}}},
        {"a count that is no number starts again", {{"fails", "abc"}}, Outcome::failed("SYNC_NETWORK"), 30,
         {{"fails", "1"}, {"not_before", std::to_string(kNow + 30)}}},
        {"a restore waiting for the restart ends the worker", {{"fails", "2"}}, Outcome::failed("RESTORE_RESTART_REQUIRED"),
         std::nullopt, {{"fails", "2"}, {"last_error", std::nullopt}}},
    };
    // A fresh sandbox for each case keeps one case's rows from counting as another's starting
    // state. In the case with seven earlier failures, the count becomes 8 and the delay 30 * 128 =
    // 3,840.
    for (const Case& c : cases) {
        SyncSandbox sandbox;
        for (const auto& [key, value] : c.before) sandbox.set_state(key, value);
        NotingClock noted;
        WakeSignal signal;
        SyncWorker worker(signal, noted.clock(), [&](std::int64_t now) {
            EXPECT_EQ(now, kNow);
            return c.outcome;
        });
        const auto delay = worker.run_one_pass();
        // Unwrapped to a plain number so that a missing delay equals only a missing delay, and a
        // mismatch prints readably.
        EXPECT_EQ(delay ? std::optional(delay->count()) : std::nullopt, c.delay) << c.name;
        for (const auto& [key, value] : c.after) EXPECT_EQ(sandbox.state(key), value) << c.name << ": " << key;
    }
}

// Nine failures are stored first, so a recorded tenth would wait 15,360 seconds. Getting 30 shows
// that the delay does not come from the stored count when the state is out of reach.
TEST(SyncWorker, AFailureThatCannotBeRecordedWaits30Seconds) {
    SyncSandbox sandbox;
    sandbox.set_state("fails", "9");
    // A path below a regular file can never be made into a folder, whatever rights the test runs
    // with.
    const std::string blocker = sandbox.scratch().write_file("blocker", "x");
    test_support::ScopedEnv unusable("VKR_DORER_PROTOTYPE_DATA_DIR", blocker + "/data");
    NotingClock noted;
    WakeSignal signal;
    SyncWorker worker(signal, noted.clock(), [](std::int64_t) { return Outcome::failed("DATABASE_PATH_UNAVAILABLE"); });
    EXPECT_EQ(worker.run_one_pass(), seconds(30));
}

TEST(SyncWorker, RunsAfterAFirstPauseUntilARestoreWaits) {
    SyncSandbox sandbox;
    NotingClock noted;
    WakeSignal signal;
    // The fifth outcome must stay unused. It is there so that a pass too many shows up as a wrong
    // count instead of a read past the end of the script.
    std::vector<Outcome> script{Outcome::sent(1), Outcome::idle(), Outcome::wait(7),
                                Outcome::failed("RESTORE_RESTART_REQUIRED"), Outcome::idle()};
    std::size_t passes = 0;
    // The counter is both the index of the next outcome and the number of passes made.
    SyncWorker worker(signal, noted.clock(), [&](std::int64_t) { return script[passes++]; });
    worker.run();
    EXPECT_EQ(passes, 4u) << "no pass after the restore";
    EXPECT_EQ(noted.sleeps, std::vector<std::int64_t>{3});
    // Three waits for four passes: the restore outcome ends the run without one.
    EXPECT_EQ(noted.waits, (std::vector<std::int64_t>{1, 3'600, 7}));
}

TEST(SyncWorker, AWakeSkipsTheNextWaitAndManyWakesCountAsOne) {
    NotingClock noted;
    WakeSignal signal;
    // Copied out of a temporary clock; it still writes to noted, which lives to the end of the
    // test.
    const WakeSignal::WaitFor wait_for = noted.clock().wait_for;
    signal.wake();
    signal.wake();
    signal.wait(seconds(3'600), wait_for);  // skipped
    signal.wait(seconds(60), wait_for);     // waits: the wakes counted once
    EXPECT_EQ(noted.waits, std::vector<std::int64_t>{60});

    // With the real clock: a wake during an hour's wait ends it at once.
    const WorkerClock real = system_worker_clock();
    // The future has to be kept: a discarded one would block on this line until the wait ended,
    // before the wake below could be sent.
    auto waited = std::async(std::launch::async, [&] { signal.wait(seconds(3'600), real.wait_for); });
    // Gives the other thread time to enter its wait. If it is slower than that, the wake is
    // remembered and the wait is skipped, so the test passes either way.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    signal.wake();
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(SyncWorker, TheProcessStartsOneWorkerNamedVkrSync) {
    // Static, so that the callback needs no captures and the worker thread never touches a stack
    // frame that has gone.
    static std::promise<std::string> first_start;
    static std::atomic<int> starts{0};
    auto started = first_start.get_future();
    auto record_start = []() -> Result<SyncHttpClient> {
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof name);
        // Only the first call may fill the promise, since a second set_value would throw.
        // fetch_add returns the count before the call, so the first caller sees 0.
        if (starts.fetch_add(1) == 0) first_start.set_value(name);
        // No client: the worker ends here, before its first pass.
        return fail("SYNC_NETWORK");
    };
    const SyncThreadSetup setup{record_start, platform::UserProtection::with_key_folder("/nonexistent"),
                                text::fill_from_system_random};
    start_sync_thread("https://sync-test.invalid", setup);
    // A second start, even with another address, must not start a second worker.
    start_sync_thread("https://other.invalid", setup);
    ASSERT_EQ(started.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(started.get(), "vkr-sync");
    // Leaves a wrongly started second worker time to be counted before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(starts.load(), 1);
    wake_sync_thread();  // a wake with no worker left changes nothing
}

}  // namespace
}  // namespace vkr::online_sync
