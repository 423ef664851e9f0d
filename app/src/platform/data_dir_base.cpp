#include "platform/data_dir_base.h"

#include <cstdlib>

namespace vkr::platform {
namespace {

const char* absolute_or_null(const char* value) {
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::optional<std::string> default_data_dir_base() {
    if (const char* local = std::getenv("LOCALAPPDATA")) return std::string(local);
    // The XDG rules ignore a relative data home: it would move with the working folder.
    if (const char* xdg = absolute_or_null(std::getenv("XDG_DATA_HOME"))) return std::string(xdg);
    if (const char* home = absolute_or_null(std::getenv("HOME"))) {
        std::string base(home);
        if (!base.ends_with('/')) base += '/';
        return base + ".local/share";
    }
    return std::nullopt;
}

}  // namespace vkr::platform
