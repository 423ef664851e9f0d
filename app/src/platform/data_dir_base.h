#pragma once
// Where the default data directory lives when the user names none. Windows keeps
// per-user application data under LOCALAPPDATA; on Linux the same role is played by the
// XDG data home, so start-up joins its fixed relative folder onto whichever base exists.
#include <optional>
#include <string>
#include <string_view>

namespace vkr::platform {

// The base, and the variable it came from: what a refusal of the data directory names, as
// the setting the user can change.
struct DataDirBase {
    std::string path;
    std::string_view variable;  // "LOCALAPPDATA", "XDG_DATA_HOME" or "HOME"

    bool operator==(const DataDirBase&) const = default;
};

// LOCALAPPDATA when it is set (an empty value counts as set, as start-up treats it);
// otherwise $XDG_DATA_HOME when it is an absolute path; otherwise $HOME/.local/share
// when HOME is an absolute path; otherwise nothing, and start-up leaves the data
// directory unset.
std::optional<DataDirBase> default_data_dir_base();

}  // namespace vkr::platform
