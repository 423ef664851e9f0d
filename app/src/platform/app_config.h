#pragma once
// The application's constant configuration: identity, version, the one window and its
// security settings, as the window layer applies them. Nothing here comes from a file or
// the environment; build_app_context assembles it from constants.
#include <optional>
#include <string>
#include <string_view>

#include "platform/assets.h"

namespace vkr::platform {

struct WindowSettings {
    std::string_view label;
    std::string_view page;     // served from the asset table
    std::string_view title;
    int content_width;         // logical pixels
    int content_height;
    bool resizable;
    bool maximized;
    bool fullscreen;
    bool file_drops;
};

struct SecuritySettings {
    // No content-security policy is sent with the page, nor written into it.
    std::optional<std::string_view> content_security_policy;
    bool freeze_prototypes;
    bool page_file_access;     // no path of the machine is reachable as a page URL
};

struct AppConfiguration {
    std::string_view product_name;
    std::string_view version;
    std::string_view identifier;
    WindowSettings window;
    SecuritySettings security;
    // A web-view runtime folder shipped beside the executable; none: the system's.
    std::optional<std::string_view> fixed_runtime_folder;
};

struct SemanticVersion {
    int major;
    int minor;
    int patch;
    std::string_view pre_release;
};

struct PackageIdentity {
    std::string_view name;
    SemanticVersion version;
};

struct AppContext {
    AppConfiguration configuration;
    PackageIdentity package;
    const AssetTable* assets;
};

inline constexpr AppConfiguration kAppConfiguration{
    .product_name = "Velkora Tessaro",
    .version = "0.3.1-md32.0",
    .identifier = "vn.velkora.tessaro",
    .window = {.label = "main",
               .page = "index.html",
               .title = "Velkora Tessaro",
               .content_width = 1150,
               .content_height = 780,
               .resizable = true,
               .maximized = false,
               .fullscreen = false,
               .file_drops = true},
    .security = {.content_security_policy = std::nullopt,
                 .freeze_prototypes = false,
                 .page_file_access = false},
    .fixed_runtime_folder = std::nullopt,
};

AppContext build_app_context(const AssetTable& assets);

// The value of WEBVIEW2_BROWSER_EXECUTABLE_FOLDER that a configuration asks for: the
// executable's folder joined with its fixed runtime folder. Nothing when it names none
// (ours) or when the executable's own path is unknown; the variable is then left alone.
std::optional<std::string> fixed_runtime_folder_value(const AppConfiguration& configuration,
                                                      std::string_view executable_path);

}  // namespace vkr::platform
