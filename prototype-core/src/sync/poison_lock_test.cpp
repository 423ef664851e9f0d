/*
 * Exercises the lock through its guards: which ways of letting go poison it, and who releases it
 * after a move. The first test runs a table of holders, each on a fresh mutex, and then checks the
 * poison mark, that the lock is free and that it can be taken again. The other two move a guard
 * into a longer-lived owner and onto another thread.
 */
#include "sync/poison_lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace vkr::sync {
namespace {

// Runs `body` while a guard is taken inside a destructor that itself runs during
// unwinding: the thread is already failing when the guard is taken.
struct RunsDuringUnwinding {
    std::function<void()> body;
    // Destructors are noexcept by default, so an exception leaving `body` would end the program; a
    // body that throws has to catch its own.
    ~RunsDuringUnwinding() { body(); }
};

// Gives `body` a thread on which std::uncaught_exceptions() is already 1: the throw destroys
// `runner`, whose destructor calls it before the catch here is entered.
void while_already_unwinding(std::function<void()> body) {
    try {
        RunsDuringUnwinding runner{std::move(body)};
        throw std::runtime_error("outer failure");
    } catch (const std::runtime_error&) {
    }
}

TEST(PoisonMutex, PoisonsOnlyWhenAHolderFailsWhileHoldingIt) {
    struct Case {
        const char* what;
        std::function<void(PoisonMutex&)> holder;
        bool poisoned;
    };
    const Case cases[] = {
        {"normal release", [](PoisonMutex& m) { auto g = m.lock(); }, false},
        {"exception through the holder",
         [](PoisonMutex& m) {
             try {
                 auto g = m.lock();
                 throw std::runtime_error("holder failed");
             } catch (const std::runtime_error&) {
             }
         },
         true},
        {"exception caught inside the holder",
         [](PoisonMutex& m) {
             // Declared outside the try, so it is destroyed after the exception was handled, when
             // the count is back to what it was at the taking.
             auto g = m.lock();
             try {
                 throw std::runtime_error("handled");
             } catch (const std::runtime_error&) {
             }
         },
         false},
        {"failure reported as a value",
         [](PoisonMutex& m) {
             auto g = m.lock();
             g.mark_failed();
         },
         true},
        {"taken and let go while already unwinding",
         [](PoisonMutex& m) { while_already_unwinding([&m] { auto g = m.lock(); }); },
         false},
        {"a new failure while already unwinding",
         [](PoisonMutex& m) {
             while_already_unwinding([&m] {
                 try {
                     // Taken at a count of 1 and destroyed at 2, because the inner exception is in
                     // flight as well; the rise is what poisons.
                     auto g = m.lock();
                     throw std::logic_error("inner failure");
                 } catch (const std::logic_error&) {
                 }
             });
         },
         true},
        {"marked failed, then the guard moved",
         [](PoisonMutex& m) {
             auto first = m.lock();
             first.mark_failed();
             // `second` is destroyed first and releases with the mark it took over; `first` then
             // has no owner and does nothing.
             auto second = std::move(first);
         },
         true},
        {"marked failed, then the guard moved over another",
         [](PoisonMutex& m) {
             PoisonMutex other;
             auto first = m.lock();
             first.mark_failed();
             auto second = other.lock();
             // The assignment lets go of `other` unpoisoned, then takes over m's lock and its
             // mark. `other` is declared before both guards, so it outlives them.
             second = std::move(first);
         },
         true},
        {"guard moved, then the new owner fails",
         [](PoisonMutex& m) {
             auto first = m.lock();
             try {
                 // The count recorded at lock(), 0, travels with the move, so the unwinding that
                 // destroys `second` at 1 still counts as a failure.
                 auto second = std::move(first);
                 throw std::runtime_error("holder failed");
             } catch (const std::runtime_error&) {
             }
         },
         true},
    };
    for (const auto& c : cases) {
        PoisonMutex mutex;
        c.holder(mutex);
        EXPECT_EQ(mutex.is_poisoned(), c.poisoned) << c.what;
        EXPECT_FALSE(mutex.is_held()) << c.what;
        // The temporary guard lets go at the end of this statement.
        EXPECT_TRUE(mutex.try_lock().has_value()) << c.what;  // still usable, poisoned or not
    }
}

TEST(PoisonMutex, AMovedGuardReleasesExactlyOnce) {
    PoisonMutex mutex;
    std::optional<PoisonMutex::Guard> outer;
    {
        auto guard = mutex.lock();
        outer.emplace(std::move(guard));
    }
    // The moved-from guard has gone; the lock stays with its new owner.
    EXPECT_TRUE(mutex.is_held());
    EXPECT_FALSE(mutex.try_lock().has_value());
    outer.reset();
    EXPECT_FALSE(mutex.is_held());
    EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonMutex, AGuardMayBeLetGoOfOnAnotherThread) {
    PoisonMutex mutex;
    auto guard = mutex.lock();
    // The lambda is mutable so that `g` can be moved out of it; `released` then lets go as the
    // body ends, on the other thread.
    std::thread other([g = std::move(guard)]() mutable { auto released = std::move(g); });
    // Joining first makes sure the release has happened before the checks read the state.
    other.join();
    EXPECT_FALSE(mutex.is_held());
    EXPECT_FALSE(mutex.is_poisoned());
    EXPECT_TRUE(mutex.try_lock().has_value());
}

}  // namespace
}  // namespace vkr::sync
