#pragma once
// Tesseract parallelises with OpenMP, which reads its thread limit once, when it loads. On a
// busy machine its spinning threads made one small recognition take minutes instead of a
// fraction of a second. The worker is always started with the limit (see WorkerLaunch); a
// test or benchmark program that recognises in its own process starts itself again with it,
// so that it measures what the worker does, under CTest and by hand alike.
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vkr::input_ocr::testing {

// Returns only when OpenMP is limited to one thread in this process.
inline void restart_with_one_openmp_thread(char** argv) {
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    if (limit != nullptr && std::strcmp(limit, "1") == 0) return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
    std::abort();  // the program could not start again
}

}  // namespace vkr::input_ocr::testing
