#include "platform/memory_policy.h"

#include <malloc.h>

#include <atomic>

namespace vkr::platform {

bool is_large_call(std::size_t argument_bytes, std::size_t reply_bytes) {
    return argument_bytes >= kLargeCallBytes || reply_bytes >= kLargeCallBytes;
}

void give_back_freed_memory() {
    // No padding kept: the next large call faults its pages in once, where a fixed
    // allocation bar made every large block of every call fault them in.
    (void)::malloc_trim(0);
}

namespace {

std::atomic<int> calls_running{0};
std::atomic<bool> freed_since_given_back{false};

}  // namespace

RunningCall::RunningCall() { ++calls_running; }

void RunningCall::end(bool large) {
    if (ended_) return;
    ended_ = true;
    const bool last = --calls_running == 0;
    if (large) {
        give_back_freed_memory();
        if (!last) freed_since_given_back = true;
    } else if (last && freed_since_given_back.exchange(false)) {
        give_back_freed_memory();
    }
}

void share_one_heap() { (void)::mallopt(M_ARENA_MAX, 1); }

}  // namespace vkr::platform
