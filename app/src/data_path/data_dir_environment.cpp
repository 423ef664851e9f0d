/*
 * Looks up the platform's base folder, joins it as text with the default relative path and stores
 * the result in the process environment. setenv must not run while another thread reads the
 * environment, so the preparing step belongs before any threads start.
 */
#include "data_path/data_dir_environment.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "data_path/data_path.h"
#include "platform/data_dir_base.h"

namespace vkr {

std::optional<std::string> environment_value(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    // A view need not end in a null byte, hence the string copy for getenv.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> data_dir_base_from_environment() {
    if (auto base = platform::default_data_dir_base()) return std::filesystem::path(base->path);
    return std::nullopt;
}

std::string join_platform_path(std::string_view base, std::string_view relative) {
    std::string joined(base);
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += relative;
    return joined;
}

Result<std::string_view> prepare_data_dir_environment() {
    if (environment_value(kDataDirVariable)) return kDataDirVariable;
    const auto base = platform::default_data_dir_base();
    if (!base) return std::string_view();
    const std::string dir = join_platform_path(base->path, kDefaultDataDirRelative);
    // The final 0 keeps a value that is already set.
    if (::setenv(std::string(kDataDirVariable).c_str(), dir.c_str(), 0) != 0) {
        return fail(std::string("cannot set ") + std::string(kDataDirVariable) + ": " +
                    std::strerror(errno));
    }
    return base->variable;
}

}  // namespace vkr
