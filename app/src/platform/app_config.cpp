/*
 * Assembles the application context from compile-time constants and works out the web-view runtime
 * folder from the executable's path, without touching the disk.
 */
#include "platform/app_config.h"

#include <filesystem>
#include <string>

namespace vkr::platform {

// The context keeps the address of `assets`, so the table must outlive the context and its copies.
AppContext build_app_context(const AssetTable& assets) {
    return AppContext{
        .configuration = kAppConfiguration,
        .package = {.name = kAppConfiguration.product_name, .version = {0, 3, 1, "md32.0"}},
        .assets = &assets,
    };
}

std::optional<std::string> fixed_runtime_folder_value(const AppConfiguration& configuration,
                                                      std::string_view executable_path) {
    if (!configuration.fixed_runtime_folder || executable_path.empty()) return std::nullopt;
    std::filesystem::path folder = std::filesystem::path(executable_path).parent_path();
    return (folder / *configuration.fixed_runtime_folder).string();
}

}  // namespace vkr::platform
