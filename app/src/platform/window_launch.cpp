/*
 * Works out the values that opening the app window needs: the bridge port, whether a display
 * exists, the profile folder, the forwarding page with its file URL, and the browser's arguments.
 * The functions keep no state between calls. In `open_window` a program is found first, then the
 * profile folder is prepared, the page is written there, and its file URL goes into the browser
 * command, so the launch address stays out of the arguments. Bad port text comes back as an error,
 * while a missing folder or program comes back as an empty string.
 */
#include "platform/window_launch.h"

#include <unistd.h>

#include <filesystem>

#include "platform/beside_data_dir.h"
#include "platform/instance_lock.h"

namespace vkr::platform {

Result<std::uint16_t> parse_bridge_port(const char* value) {
    if (value == nullptr || value[0] == '\0') return kDefaultBridgePort;
    std::string_view text(value);
    // The length limit keeps `std::stoul` from overflowing, and the digit check refuses the signs
    // and spaces it would accept.
    if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return fail("BRIDGE_PORT", "VKR_BRIDGE_PORT must be a port number, not \"" + std::string(text) + "\"");
    }
    unsigned long port = std::stoul(std::string(text));
    // Five digits can still be too large, as "65536" is; past this check the narrowing cast loses
    // nothing.
    if (port > 65535) return fail("BRIDGE_PORT", "VKR_BRIDGE_PORT is above 65535");
    if (port == kReservedDevelopmentPort) {
        return fail("BRIDGE_PORT", "VKR_BRIDGE_PORT 14371 is reserved for page development");
    }
    return static_cast<std::uint16_t>(port);
}

bool has_display(const char* x11_display, const char* wayland_display) {
    return (x11_display != nullptr && x11_display[0] != '\0') ||
           (wayland_display != nullptr && wayland_display[0] != '\0');
}

std::string window_profile_dir(std::string_view data_dir) {
    // The lock file's folder is the data directory's parent, found by the one rule for it.
    std::string lock = instance_lock_path(data_dir);
    if (lock.empty()) return {};
    // "/srv/data/" gives "/srv/vkr15-of-data/vkr-window-profile".
    return (std::filesystem::path(lock).parent_path() / own_place_name(data_dir) / kWindowProfileName).string();
}

std::string launch_forwarding_page(std::string_view launch_url) {
    std::string attribute;
    // The address lands inside double-quoted attributes, so a bare quote would end them early.
    // Going character by character keeps the "&" of an entity just added from being escaped again.
    for (char c : launch_url) {
        switch (c) {
            case '&': attribute += "&amp;"; break;
            case '"': attribute += "&quot;"; break;
            case '<': attribute += "&lt;"; break;
            case '>': attribute += "&gt;"; break;
            default: attribute += c;
        }
    }
    return "<!doctype html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"referrer\" content=\"no-referrer\">"
           "<meta http-equiv=\"refresh\" content=\"0;url=" + attribute + "\">"
           "<title>Velkora Tessaro</title></head>"
           "<body><a href=\"" + attribute + "\">Velkora Tessaro</a></body></html>\n";
}

std::string file_url(std::string_view absolute_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (char c : absolute_path) {
        // Where `char` is signed, 0xC3 would be negative and index outside `kHex`; as unsigned it
        // splits into 12 and 3, giving "%C3".
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           std::string_view("/-._~").find(c) != std::string_view::npos;
        if (plain) {
            url += c;
        } else {
            url += '%';
            url += kHex[byte >> 4];
            url += kHex[byte & 0xF];
        }
    }
    return url;
}

std::vector<std::string> app_window_command(std::string_view browser, std::string_view url,
                                            std::string_view profile_dir,
                                            const WindowSettings& window) {
    return {
        std::string(browser),
        "--app=" + std::string(url),
        "--user-data-dir=" + std::string(profile_dir),
        "--window-size=" + std::to_string(window.content_width) + "," + std::to_string(window.content_height),
        "--no-first-run",
        "--no-default-browser-check",
    };
}

std::string find_program(const std::vector<std::string_view>& names, const char* path_variable) {
    std::string_view path = path_variable != nullptr ? path_variable : "/usr/local/bin:/usr/bin:/bin";
    // Name order outranks folder order: an earlier name in the last folder beats a later name in
    // the first.
    for (std::string_view name : names) {
        std::string_view rest = path;
        while (true) {
            std::size_t colon = rest.find(':');
            std::string_view folder = rest.substr(0, colon);
            if (!folder.empty()) {
                std::string candidate = std::string(folder) + "/" + std::string(name);
                // Folders pass the X_OK test too when they can be entered, hence the regular-file
                // check.
                if (::access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate)) {
                    return candidate;
                }
            }
            // Must come before `remove_prefix`: `npos + 1` wraps to 0, so the last folder would be
            // tried forever.
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    return {};
}

}  // namespace vkr::platform
