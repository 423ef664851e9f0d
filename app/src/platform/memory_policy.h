#pragma once
// When the program gives freed memory back to the system.
#include <cstddef>

namespace vkr::platform {

// A call whose arguments or reply reach this many bytes is a large one (a pasted 2 MiB
// report, a photo, a whole pack); the page's everyday calls stay far below it.
inline constexpr std::size_t kLargeCallBytes = std::size_t{1} << 20;

bool is_large_call(std::size_t argument_bytes, std::size_t reply_bytes);

// The C library keeps the blocks a call frees for later calls: after its first large
// block it carves the next ones from its heaps instead of mapping each of them, so a large
// job reuses pages it has already touched rather than faulting in fresh ones for every
// buffer. The price is that what a large call freed stays with the process, in every
// thread's heap it ran on. Called once such a call has been answered, this hands the
// freed pages of every heap back, so that what the process keeps between calls does not
// grow with the largest call each thread has ever served.
void give_back_freed_memory();

// A call that is running, from its start to end(). What a large call freed is given back
// when it ends; calls still running then free theirs later, so memory is given back again
// when the last call running after a large one ends.
class RunningCall {
public:
    RunningCall();
    // A call left by an exception counts itself down too: one that stayed counted would
    // keep every later call from being the last.
    ~RunningCall() { end(false); }
    RunningCall(const RunningCall&) = delete;
    RunningCall& operator=(const RunningCall&) = delete;

    void end(bool large);

private:
    bool ended_ = false;
};

// Threads share one heap instead of one each (the C library makes up to eight per core).
// Giving memory back reaches every free block inside a heap, but the free memory at the end
// of a thread's own heap is handed back only when it grows past the allocator's trim bar,
// which follows its largest block (tens of MB after a large call): with a heap per worker,
// or even a second shared one, each kept as much as its largest call had left at its end.
// The end of the one heap is given back with the rest. Called once, first thing in the
// program.
void share_one_heap();

}  // namespace vkr::platform
