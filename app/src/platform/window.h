#pragma once
// The desktop window and its event loop, as start-up sees them. Our window is a browser
// app window on a loopback bridge (see bridge.h); run_window starts the bridge, prints
// the listening line, opens the window and blocks until the application ends.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/app_config.h"
#include "platform/command_bridge.h"
#include "platform/instance_lock.h"

namespace vkr::platform {

struct WindowOptions {
    // The data directory as start-up fixed it (empty when there is none). The browser
    // profile of the app window lives beside it, so the page's local storage survives
    // restarts; without one a throw-away profile is used.
    std::string data_dir;
    // The application context start-up built; null: the window layer builds its own from
    // the same constants and the compiled-in assets.
    const AppContext* app_context = nullptr;
    // The longest body each command's arguments can make (see BridgeOptions).
    std::function<std::size_t(std::string_view command)> largest_body;
};

// Starts the bridge on 127.0.0.1 (port from VKR_BRIDGE_PORT, default 47615, 0 = any free
// port), prints "Velkora Tessaro listening on http://127.0.0.1:PORT/?code=CODE" as the
// first line of standard output, opens the app window when a display is present (on a
// private page that forwards to that address, never on the address itself: see
// window_launch.h), and
// runs until the window closes or SIGINT/SIGTERM arrives (then returns success).
// A restart requested through app_handle() replaces the process image and never returns.
// Failures: "BRIDGE_PORT" (VKR_BRIDGE_PORT unusable), "BRIDGE_BIND" (cannot listen; a port
// another program holds is said so, with VKR_BRIDGE_PORT to choose another), "BRIDGE_RANDOM"
// (no random bytes), "RESTART_FAILED" (exec failed); `detail` says more.
// Start-up reports them as "Velkora Tessaro startup error" with the detail.
Status run_window(const WindowOptions& options, CommandHandler handler);

// The application handle of the process, valid from program start to its end. A command
// asks it for a restart after (or instead of) its reply; the window loop performs it once
// the replies already given have been written.
AppHandle& app_handle();

}  // namespace vkr::platform
