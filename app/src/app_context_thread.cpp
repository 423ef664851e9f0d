/*
 * Runs a callable on a new thread with a chosen stack size and joins it before returning. The job
 * can therefore live on the caller's stack, and its flag is read only after the thread has ended.
 * Exceptions are caught inside the thread and come back as a failed Status.
 */
#include "app_context_thread.h"

#include <pthread.h>

#include <cstring>
#include <string>

namespace vkr {
namespace {

struct ContextJob {
    const std::function<void()>* body;
    bool threw = false;
};

void* run_context_job(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    try {
        (*job->body)();
    } catch (...) {
        job->threw = true;
    }
    return nullptr;
}

}  // namespace

Status run_on_context_thread(const std::function<void()>& body, std::size_t stack_bytes) {
    pthread_attr_t attributes;
    if (int err = ::pthread_attr_init(&attributes); err != 0) {
        return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
    }
    ContextJob job{&body};
    pthread_t thread;
    int err = ::pthread_attr_setstacksize(&attributes, stack_bytes);
    // Creation is skipped when the stack size is refused, so err keeps the first cause for the
    // message.
    if (err == 0) err = ::pthread_create(&thread, &attributes, run_context_job, &job);
    ::pthread_attr_destroy(&attributes);
    if (err != 0) return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(err));
    ::pthread_setname_np(thread, "vkr-context");
    ::pthread_join(thread, nullptr);
    if (job.threw) return fail("application context creation failed");
    return ok();
}

}  // namespace vkr
