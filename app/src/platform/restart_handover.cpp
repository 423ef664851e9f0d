#include "platform/restart_handover.h"

#include <fcntl.h>

#include <atomic>
#include <cstdlib>
#include <string>

namespace vkr::platform {
namespace {

std::string take_variable(std::string_view name) {
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    std::string out = value != nullptr ? value : "";
    if (value != nullptr) ::unsetenv(key.c_str());
    return out;
}

RestartHandover take_handover_from_environment() {
    RestartHandover handover;
    handover.session_secret = take_variable(kHandoverSessionVariable);
    std::string fd = take_variable(kHandoverLockVariable);
    if (!fd.empty() && fd.size() < 10 && fd.find_first_not_of("0123456789") == std::string::npos) {
        handover.lock_fd = std::stoi(fd);
        // Kept open across the exec on purpose; from here on no child may inherit it.
        if (::fcntl(handover.lock_fd, F_SETFD, FD_CLOEXEC) != 0) handover.lock_fd = -1;
    }
    handover.external_window = take_variable(kHandoverWindowVariable) == "1";
    return handover;
}

std::atomic<int> g_unclaimed_lock_fd{-2};

bool names_variable(const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

}  // namespace

const RestartHandover& inherited_handover() {
    static const RestartHandover handover = [] {
        RestartHandover h = take_handover_from_environment();
        g_unclaimed_lock_fd.store(h.lock_fd);
        return h;
    }();
    return handover;
}

// Runs before main: the secret must be out of the environment before any thread or
// child process exists that could see it.
[[maybe_unused]] static const RestartHandover& g_taken_at_start = inherited_handover();

int take_inherited_lock_fd() {
    inherited_handover();
    int fd = g_unclaimed_lock_fd.exchange(-1);
    return fd >= 0 ? fd : -1;
}

std::vector<std::string> restart_environment(const std::vector<std::string>& current,
                                             const RestartHandover& handover, int bridge_port) {
    std::vector<std::string> next;
    next.reserve(current.size() + 4);
    for (const std::string& entry : current) {
        if (names_variable(entry, kHandoverSessionVariable) || names_variable(entry, kHandoverLockVariable) ||
            names_variable(entry, kHandoverWindowVariable) || names_variable(entry, kBridgePortVariable)) {
            continue;
        }
        next.push_back(entry);
    }
    next.push_back(std::string(kBridgePortVariable) + "=" + std::to_string(bridge_port));
    if (!handover.session_secret.empty()) {
        next.push_back(std::string(kHandoverSessionVariable) + "=" + handover.session_secret);
    }
    if (handover.lock_fd >= 0) {
        next.push_back(std::string(kHandoverLockVariable) + "=" + std::to_string(handover.lock_fd));
    }
    if (handover.external_window) next.push_back(std::string(kHandoverWindowVariable) + "=1");
    return next;
}

}  // namespace vkr::platform
