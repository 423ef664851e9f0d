#include "platform/data_dir_base.h"

#include <cstdlib>

namespace vkr::platform {
namespace {

const char* absolute_or_null(const char* value) {
    return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

std::optional<DataDirBase> default_data_dir_base() {
    if (const char* local = std::getenv("LOCALAPPDATA")) return DataDirBase{local, "LOCALAPPDATA"};
    // The XDG rules ignore a relative data home: it would move with the working folder.
    if (const char* xdg = absolute_or_null(std::getenv("XDG_DATA_HOME"))) return DataDirBase{xdg, "XDG_DATA_HOME"};
    if (const char* home = absolute_or_null(std::getenv("HOME"))) {
        std::string base(home);
        if (!base.ends_with('/')) base += '/';
        return DataDirBase{base + ".local/share", "HOME"};
    }
    return std::nullopt;
}

}  // namespace vkr::platform
