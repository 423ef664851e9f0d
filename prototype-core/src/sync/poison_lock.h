#pragma once
// An exclusive lock that remembers when a holder failed while holding it.
//
// Work done under a lock can be left half-finished when the holder fails: an exception
// unwinds through it, or it reports a failure as a value that leaves shared state in
// doubt. The lock then marks itself poisoned, and every later holder can see that and
// refuse to build on that state. The mark is never cleared.
//
// Not re-entrant: a thread that asks again for a lock it holds waits for itself.
//
// Callers take the lock in the order they came: one that lets go and at once asks again (a
// loop of store writes, a page that polls) never passes a caller that has been waiting, so
// no caller waits for ever while others keep taking the lock.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace vkr::sync {

class PoisonMutex {
public:
    // The holding of the lock. Letting go of it (destruction) releases the lock, and
    // poisons it first when the holder is unwinding from an exception that began after
    // the guard was taken, or when mark_failed() was called.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

        // For failures reported as values that still leave the guarded state in doubt.
        void mark_failed() { failed_ = true; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner);
        void release();

        PoisonMutex* owner_;
        // Exceptions already in flight on the taking thread. A guard taken inside a
        // destructor that runs during unwinding must not poison the lock just for that.
        int exceptions_when_taken_;
        bool failed_ = false;
    };

    PoisonMutex() = default;
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    // Waits until the holder and every caller that came earlier have let go of the lock.
    Guard lock();
    // The guard if the lock is free and nobody waits for it right now, else nothing.
    std::optional<Guard> try_lock();

    bool is_poisoned() const { return poisoned_.load(std::memory_order_acquire); }
    // Whether some holder has the lock at this moment (for diagnostics; it may change
    // the next instant).
    bool is_held() const;
    // How many callers wait for the lock at this moment (for diagnostics, as is_held).
    std::size_t waiting() const;

private:
    void release(bool poison);

    // A flag under a mutex rather than a bare mutex: a guard may be let go of on another
    // thread than the one that took it (work handed between thread pools), which a
    // std::mutex does not allow.
    mutable std::mutex state_mutex_;
    std::condition_variable released_;
    bool held_ = false;
    // Turns in the order of coming: each caller that waits draws the next ticket, and the
    // lock goes to the one whose ticket is served next.
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    std::atomic<bool> poisoned_{false};
};

}  // namespace vkr::sync
