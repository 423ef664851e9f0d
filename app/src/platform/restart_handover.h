#pragma once
// What one program image hands to the next across a restart by exec. It travels in the
// environment, never on the command line (which every local user can read), and each
// item is taken out of the environment as the program starts, so no child process - the
// OCR worker, the browser window - ever inherits the session secret or the lock.
#include <string>
#include <string_view>
#include <vector>

namespace vkr::platform {

inline constexpr std::string_view kHandoverSessionVariable = "VKR_BRIDGE_SESSION";
inline constexpr std::string_view kHandoverLockVariable = "VKR_INSTANCE_LOCK_FD";
inline constexpr std::string_view kHandoverWindowVariable = "VKR_WINDOW_EXTERNAL";
inline constexpr std::string_view kBridgePortVariable = "VKR_BRIDGE_PORT";

struct RestartHandover {
    std::string session_secret;   // empty: none handed over
    int lock_fd = -1;             // the instance lock, still held by this process
    bool external_window = false; // the page lives in a browser we did not start
};

// What the previous image handed over; read (and removed from the environment) before
// main runs.
const RestartHandover& inherited_handover();

// Hands the inherited lock descriptor to its one taker; -1 when there is none or it
// was taken already.
int take_inherited_lock_fd();

// The environment of the next image: `current` ("NAME=value" entries) without any
// earlier hand-over, with the bridge port pinned (the page's origin, and so its local
// storage, stays the same) and with the new hand-over added.
std::vector<std::string> restart_environment(const std::vector<std::string>& current,
                                             const RestartHandover& handover, int bridge_port);

}  // namespace vkr::platform
