#include "sync/data_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vkr::sync {
namespace {

// Holds the gate, then fails by exception while holding it.
void fail_while_holding(DataGate& gate, bool stage_restore_first) {
    try {
        auto guard = gate.acquire();
        ASSERT_TRUE(guard.has_value());
        if (stage_restore_first) guard->set_restart_required(true);
        throw std::runtime_error("store work failed");
    } catch (const std::runtime_error&) {
    }
}

TEST(DataGate, SecondCallerWaitsForTheFirstThenSucceeds) {
    DataGate gate;
    std::vector<std::string> log;  // written only under the gate
    auto first = gate.acquire();
    ASSERT_TRUE(first.has_value());
    std::thread second([&] {
        auto guard = gate.acquire();
        log.push_back(guard ? "second holds" : guard.error().code);
    });
    // Give the second caller every chance to get in wrongly while the gate is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    log.push_back("first done");
    first = fail("released");  // lets go of the gate
    second.join();
    EXPECT_EQ(log, (std::vector<std::string>{"first done", "second holds"}));
    EXPECT_FALSE(gate.is_held());
}

// Whether `reached` came true, looked at every millisecond. Bounded only so that a state
// never reached fails the test instead of hanging it.
bool wait_until(const std::function<bool()>& reached) {
    for (int waited_ms = 0; !reached(); ++waited_ms) {
        if (waited_ms == 60'000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Callers get the gate in the order they came: a holder that lets go and at once asks again
// comes after every caller already waiting, so that no caller waits for ever while others
// keep taking the gate.
TEST(DataGate, CallersGetTheGateInTheOrderTheyCame) {
    DataGate gate;
    std::vector<int> order;  // written only under the gate
    auto holder = gate.acquire();
    ASSERT_TRUE(holder.has_value());
    std::vector<std::thread> waiters;
    bool all_waiting = true;
    for (int i = 0; i < 4 && all_waiting; ++i) {
        waiters.emplace_back([&gate, &order, i] {
            auto guard = gate.acquire();
            order.push_back(guard ? i : -1);
        });
        all_waiting = wait_until([&gate, i] { return gate.waiting() == static_cast<std::size_t>(i) + 1; });
    }
    holder = fail("released");
    auto again = gate.acquire();
    order.push_back(4);
    again = fail("released");
    for (std::thread& waiter : waiters) waiter.join();
    ASSERT_TRUE(all_waiting) << "a caller never came to wait";
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(gate.waiting(), 0u);
}

TEST(DataGate, HoldersNeverOverlap) {
    DataGate gate;
    long counter = 0;  // a plain integer: overlapping holders would lose increments
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto guard = gate.acquire();
                if (guard) counter = counter + 1;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 6 * 2000);
}

TEST(DataGate, AFailedHolderMakesEveryLaterCallerDataBusy) {
    for (bool restore_staged : {false, true}) {
        DataGate gate;
        fail_while_holding(gate, restore_staged);
        ASSERT_TRUE(gate.is_failed());
        for (int attempt = 0; attempt < 3; ++attempt) {
            // The failed mark comes before the restart-required flag.
            auto store_work = gate.acquire();
            ASSERT_FALSE(store_work.has_value());
            EXPECT_EQ(store_work.error().code, "DATA_BUSY") << "restore staged: " << restore_staged;
            auto backup = gate.acquire_for_backup();
            ASSERT_FALSE(backup.has_value());
            EXPECT_EQ(backup.error().code, "DATA_BUSY");
            EXPECT_FALSE(gate.is_held());
        }
        EXPECT_EQ(gate.restart_required(), restore_staged);  // the flag keeps its value
    }
}

TEST(DataGate, AFailureReportedAsAValueAlsoMarksTheGateFailed) {
    DataGate gate;
    {
        auto guard = gate.acquire();
        ASSERT_TRUE(guard.has_value());
        guard->mark_failed();
    }
    EXPECT_EQ(gate.acquire().error().code, "DATA_BUSY");
}

TEST(DataGate, AStagedRestoreRefusesStoreWorkButNotTheBackupCommand) {
    DataGate gate;
    {
        auto staging = gate.acquire();
        ASSERT_TRUE(staging.has_value());
        staging->set_restart_required(true);
        // Read without the lock, so it answers while the gate is held.
        EXPECT_TRUE(gate.restart_required());
    }
    auto refused = gate.acquire();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "RESTORE_RESTART_REQUIRED");
    EXPECT_FALSE(gate.is_held());
    EXPECT_FALSE(gate.is_failed());

    {
        auto backup = gate.acquire_for_backup();
        ASSERT_TRUE(backup.has_value());
        EXPECT_TRUE(backup->restart_required());
        backup->set_restart_required(false);  // the staged restore is cancelled
    }
    EXPECT_TRUE(gate.acquire().has_value());  // usable again without a restart
}

TEST(DataGate, StartUpClearsTheFlagWithoutTheLock) {
    DataGate gate;
    gate.acquire()->set_restart_required(true);
    gate.clear_restart_required_at_startup();
    EXPECT_FALSE(gate.restart_required());
    EXPECT_TRUE(gate.acquire().has_value());
}

// A caller that is already unwinding (cleanup code in a destructor) and is refused must
// not mark the gate failed: it took the lock while failing, it did not fail while holding.
TEST(DataGate, ARefusalDuringUnwindingDoesNotMarkTheGateFailed) {
    DataGate gate;
    gate.acquire()->set_restart_required(true);
    std::string code;
    struct Refused {
        DataGate& gate;
        std::string& code;
        ~Refused() {
            auto guard = gate.acquire();
            code = guard ? "held" : guard.error().code;
        }
    };
    try {
        Refused refused{gate, code};
        throw std::runtime_error("unrelated failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(code, "RESTORE_RESTART_REQUIRED");
    EXPECT_FALSE(gate.is_failed());
    EXPECT_FALSE(gate.is_held());
}

TEST(DataGate, TheProcessWideGateIsOneObject) {
    EXPECT_EQ(&data_gate(), &data_gate());
    {
        auto guard = acquire_data_gate();
        ASSERT_TRUE(guard.has_value());
        EXPECT_TRUE(data_gate().is_held());
    }
    EXPECT_FALSE(data_gate().is_held());
    EXPECT_TRUE(acquire_data_gate_for_backup().has_value());
    EXPECT_FALSE(data_gate().is_failed());
}

}  // namespace
}  // namespace vkr::sync
