/*
 * Hands out an exclusive lock in ticket order and passes a holder's failure on when its guard lets
 * go. The counters and held_ change only under state_mutex_, which is held for the bookkeeping and
 * not for the holder's work. A guard ends in PoisonMutex::release(), which wakes the callers
 * waiting in lock().
 */
#include "sync/poison_lock.h"

#include <exception>
#include <utility>

namespace vkr::sync {

PoisonMutex::Guard::Guard(PoisonMutex& owner)
    : owner_(&owner), exceptions_when_taken_(std::uncaught_exceptions()) {}

PoisonMutex::Guard::Guard(Guard&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      exceptions_when_taken_(other.exceptions_when_taken_),
      failed_(other.failed_) {}

PoisonMutex::Guard& PoisonMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        // Must come first: the lock held so far is judged by this guard's own failure state, which
        // the next lines overwrite.
        release();
        owner_ = std::exchange(other.owner_, nullptr);
        exceptions_when_taken_ = other.exceptions_when_taken_;
        failed_ = other.failed_;
    }
    return *this;
}

PoisonMutex::Guard::~Guard() { release(); }

void PoisonMutex::Guard::release() {
    if (owner_ == nullptr) return;
    // A guard taken with one exception in flight poisons at two, not at one.
    const bool unwinding_since_taken = std::uncaught_exceptions() > exceptions_when_taken_;
    std::exchange(owner_, nullptr)->release(failed_ || unwinding_since_taken);
}

PoisonMutex::Guard PoisonMutex::lock() {
    std::unique_lock state(state_mutex_);
    const std::uint64_t ticket = next_ticket_++;
    released_.wait(state, [&] { return !held_ && serving_ == ticket; });
    held_ = true;
    // Advanced on taking, so next_ticket_ - serving_ counts waiters only; held_ keeps the next
    // ticket out.
    ++serving_;
    return Guard(*this);
}

std::optional<PoisonMutex::Guard> PoisonMutex::try_lock() {
    std::lock_guard state(state_mutex_);
    // Unequal counters mean an earlier caller still waits, even if the lock is free.
    if (held_ || serving_ != next_ticket_) return std::nullopt;
    ++next_ticket_;
    ++serving_;
    held_ = true;
    return Guard(*this);
}

bool PoisonMutex::is_held() const {
    std::lock_guard state(state_mutex_);
    return held_;
}

std::size_t PoisonMutex::waiting() const {
    std::lock_guard state(state_mutex_);
    return static_cast<std::size_t>(next_ticket_ - serving_);
}

void PoisonMutex::release(bool poison) {
    {
        std::lock_guard state(state_mutex_);
        // Marked before the lock is free, so the next holder is sure to see it.
        if (poison) poisoned_.store(true, std::memory_order_release);
        held_ = false;
    }
    // Every waiter looks: only the one whose turn it is takes the lock.
    released_.notify_all();
}

}  // namespace vkr::sync
