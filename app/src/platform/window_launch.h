#pragma once
// The decisions behind opening the app window, kept apart from the process work so that
// each can be checked on its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/app_config.h"

namespace vkr::platform {

inline constexpr std::uint16_t kDefaultBridgePort = 47615;
// The page treats this development address specially; the program must never serve it.
inline constexpr std::uint16_t kReservedDevelopmentPort = 14371;

// VKR_BRIDGE_PORT: absent or empty gives the default (fixed, so the page's origin and its
// local storage survive restarts); "0" any free port; else 1 to 65535 in decimal digits.
// "BRIDGE_PORT" for anything else and for the reserved development port.
Result<std::uint16_t> parse_bridge_port(const char* value);

// A graphical session is there when X11 or Wayland names its display.
bool has_display(const char* x11_display, const char* wayland_display);

// The app window's browser profile, in the data directory's own place beside it
// ("vkr15-of-NAME/vkr-window-profile"), so the page's local storage lives with the user's
// data and a sibling data directory's window never shares it. Empty when the data
// directory has no parent folder.
std::string window_profile_dir(std::string_view data_dir);

// The launch address carries the one-time launch code, and a command line is readable by
// every local user for as long as the process lives. So the window is never given the
// address itself: it opens a page in its own profile folder (0700, the page 0600) that
// forwards to the address, the way local notebook servers hand their token to a browser.
// The page is removed as soon as the code has been traded for the session.
inline constexpr std::string_view kLaunchPageName = "vkr-launch.html";

// The forwarding page: it sends the browser on to `launch_url` at once, without a referrer.
std::string launch_forwarding_page(std::string_view launch_url);

// A file: URL for an absolute path; bytes other than letters, digits, "/-._~" are
// percent-encoded.
std::string file_url(std::string_view absolute_path);

// The command line of an app window of `browser` (Chromium or a sibling) showing `url`.
std::vector<std::string> app_window_command(std::string_view browser, std::string_view url,
                                            std::string_view profile_dir,
                                            const WindowSettings& window);

// Searches PATH for the first of `names` that is an executable file; empty when none.
std::string find_program(const std::vector<std::string_view>& names, const char* path_variable);

}  // namespace vkr::platform
