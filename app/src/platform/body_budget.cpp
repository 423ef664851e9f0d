/*
 * Keeps a mutex-guarded byte total under a cap; each body adds to it stepwise and returns its
 * whole sum on destruction.
 */
#include "platform/body_budget.h"

namespace vkr::platform {

bool BodyBudget::take(std::size_t bytes, bool always_admitted) {
    std::lock_guard lock(mutex_);
    // Admitted bytes can push `held_` past the cap, so that is tested before the unsigned
    // subtraction could wrap.
    if (!always_admitted && (held_ > cap_ || bytes > cap_ - held_)) return false;
    held_ += bytes;
    return true;
}

void BodyBudget::give(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
}

std::size_t BodyBudget::held() {
    std::lock_guard lock(mutex_);
    return held_;
}

BodyCount::~BodyCount() {
    if (counted_ > 0) budget_->give(counted_);
}

bool BodyCount::take_more(std::size_t bytes, PastTheCap past) {
    if (!budget_->take(bytes, always_admitted_ || past == PastTheCap::Admitted)) return false;
    counted_ += bytes;
    return true;
}

}  // namespace vkr::platform
