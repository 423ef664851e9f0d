#include "platform/broken_pipes.h"

#include <signal.h>

#include <mutex>

namespace vkr::platform {
namespace {

extern "C" void do_nothing_on_signal(int) {}

}  // namespace

void make_broken_pipes_harmless() {
    // Two first callers at once must not both read "default" and race on the change.
    static std::mutex changing;
    const std::lock_guard<std::mutex> lock(changing);
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = do_nothing_on_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace vkr::platform
