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
    // Raised before this call counts itself down: the call that ends last, whenever that
    // is, finds it. Raised after, a call ending last in between would find nothing, and
    // what it freed would stay with an idle program.
    if (large) freed_since_given_back = true;
    const bool last = --calls_running == 0;
    // A large call that is not the last gives back what it freed at once; the last call
    // gives back what the others freed since.
    if (last ? freed_since_given_back.exchange(false) : large) give_back_freed_memory();
}

void share_one_heap() { (void)::mallopt(M_ARENA_MAX, 1); }

}  // namespace vkr::platform
