#pragma once
// For the tests of what the program gives back: the process's resident size, and memory
// that a heap holds after it was freed, as a large call leaves it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/memory_policy.h"

namespace vkr::test_support {

inline constexpr std::size_t kMiB = std::size_t{1} << 20;

// Why the tests of memory given back are skipped under the sanitizer: what they show is the
// C library's heap handing freed memory back to the system, and the sanitizer's allocator
// takes that heap's place (it keeps what is freed in its quarantine and never hears
// malloc_trim).
inline constexpr const char* kNotTheLibrarysHeap =
    "its allocator replaces the C library's heap, whose giving back of freed memory is what is tested";

// Bytes of the process in memory now.
inline std::size_t resident_bytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return static_cast<std::size_t>(resident) * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// `pieces` blocks of 1 MiB, written to and freed in the calling thread's heap. Walled, each
// is walled in by a small block that stays allocated (as a call's long-lived small records
// do), so that the heap cannot give them back by shrinking from its end; the walls go with
// the object. Unwalled, they are freed together at the heap's end.
class FreedPieces {
public:
    explicit FreedPieces(int pieces, bool walled = true) {
        // A large block freed first: from then on the allocator carves blocks of this size
        // from its heaps instead of mapping them, as it does after a program's first large
        // call.
        // (Through a volatile pointer: the compiler drops a block that is never used.)
        void* volatile raise_bar = std::malloc(8 * kMiB);
        std::free(raise_bar);
        std::vector<void*> large;
        for (int i = 0; i < pieces; ++i) {
            large.push_back(std::malloc(kMiB));
            if (large.back() != nullptr) std::memset(large.back(), 1, kMiB);
            if (walled) walls_.push_back(std::malloc(64));
        }
        for (void* block : large) std::free(block);
    }
    ~FreedPieces() {
        for (void* wall : walls_) std::free(wall);
    }
    FreedPieces(const FreedPieces&) = delete;
    FreedPieces& operator=(const FreedPieces&) = delete;

private:
    std::vector<void*> walls_;
};

// Two calls run; one ends (a large one when `other_is_large`), then the other frees 32 MiB
// and ends, the last call running. Whether the 32 MiB left the process then; the process
// exits 2 when the heap gave them back by itself, so that nothing was shown.
inline bool freed_after_another_call_ended_leaves(bool other_is_large) {
    // What the process freed earlier goes first: only the 32 MiB are measured.
    platform::give_back_freed_memory();
    const std::size_t before = resident_bytes();
    std::unique_ptr<FreedPieces> freed;
    {
        platform::RunningCall other;
        platform::RunningCall still_running;
        other.end(other_is_large);
        freed = std::make_unique<FreedPieces>(32);
        if (resident_bytes() < before + 24 * kMiB) std::_Exit(2);
        still_running.end(false);
    }
    return resident_bytes() < before + 8 * kMiB;
}

}  // namespace vkr::test_support
