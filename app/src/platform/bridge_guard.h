#pragma once
// The small checks the loopback bridge makes on every request. The bridge is reachable
// from every process and every browser tab on the machine, so only the page it launched
// (holding the session cookie, on the bridge's own origin) may call a command.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vkr::platform {

inline constexpr std::string_view kSessionCookieName = "vkr_session";

// Random bytes from the system's cryptographic generator, as lower-case hex.
// "BRIDGE_RANDOM" when the generator cannot deliver.
Result<std::string> random_hex(std::size_t bytes);

// 64 lower-case hex characters: the form of launch codes and session secrets.
bool is_secret_form(std::string_view text);

// Compares two secrets without leaking through timing where they first differ.
bool secrets_equal(std::string_view a, std::string_view b);

// The values of the cookie `name` in one Cookie header ("a=1; vkr_session=..."), in the
// header's order; names compare exactly. All of them, because any page on another
// loopback port can plant a cookie of the same name (cookies ignore ports), and a
// browser then sends both.
std::vector<std::string_view> find_cookies(std::string_view cookie_header, std::string_view name);

// `text` with control bytes (and the backslash) written as \xNN, so a request path that a
// log line quotes cannot start a line of its own or drive the terminal.
std::string printable_for_log(std::string_view text);

// "application/json", with or without parameters such as "; charset=utf-8".
bool is_json_content_type(std::string_view content_type);

// The application page with the desktop marker (and, for the owner's test runs, the
// owner flag) set by a small inline script before the page's own module runs. The script
// carries no secret: the page's calls are authorised by the HttpOnly cookie.
std::string page_with_desktop_marker(std::string_view html, bool owner_mode);

}  // namespace vkr::platform
