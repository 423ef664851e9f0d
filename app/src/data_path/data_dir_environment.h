#pragma once
// The environment side of the data directory: where its default lies and how start-up
// pins it in the environment, which is then its one source for the whole process and for
// every child process.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr {

inline constexpr std::string_view kDefaultDataDirRelative = "Velkora/Tessaro-VKR15-Development/data";

// The variable's value; nullopt when absent (a present but empty value is a value).
std::optional<std::string> environment_value(std::string_view name);

// The base under which the default data directory lies: LOCALAPPDATA when present, else
// the platform's per-user data folder; nullopt when neither can be named.
std::optional<std::filesystem::path> data_dir_base_from_environment();

// `base` joined with `relative`, with one "/" between them unless `base` is empty or
// already ends in one. The relative part is kept as written.
std::string join_platform_path(std::string_view base, std::string_view relative);

// Start-up's step: when the data-directory variable is absent and a base exists, set the
// variable to the base joined with the default relative path. A present variable, even an
// empty one, is left alone. Creates nothing on disk. Answers the variable the data
// directory came from (the data-directory variable itself, or the base's: "LOCALAPPDATA",
// "XDG_DATA_HOME", "HOME"), which a refusal of the folder names; empty when there is none.
// Fails only when the platform refuses to set the variable (the error's code is the
// platform's description).
Result<std::string_view> prepare_data_dir_environment();

}  // namespace vkr
