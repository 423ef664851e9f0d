#pragma once
// Names of what the program keeps beside a data directory, in the data directory's parent
// folder. Sibling data directories share that folder, so every such name carries the data
// directory's own name and nothing there is shared between them.
//
// Most of it lies in the data directory's own place, the folder "vkr15-of-NAME" beside it:
// backups, restores and their records (all named "vkr15-..."), and the app window's browser
// profile ("vkr-..."). A folder of that name is taken for the own place only while it
// holds nothing but such names. Another data directory may carry the name (a folder is a
// data directory by what it holds, never by its name), and one holds its stores, its
// generation stamp, its access folder or the user's files, none of which the program ever
// names so: a data directory is never taken for the own place, and the places made by
// earlier runs are known without any mark of their own, which a copy could carry along
// or a crash could leave unwritten.
#include <string>
#include <string_view>

namespace vkr::platform {

// `prefix`, the folder name and `suffix`; when that would make too long a file name, the
// first 32 hexadecimal digits of the folder name's SHA-256 digest stand for the name.
std::string name_beside_data_dir(std::string_view prefix, std::string_view folder_name, std::string_view suffix);

inline constexpr std::string_view kOwnPlacePrefix = "vkr15-of-";
// The app window's browser profile, in the own place: the page's local storage belongs to
// one data directory, like the data it describes.
inline constexpr std::string_view kWindowProfileName = "vkr-window-profile";

// The own place's name for the data directory at `data_dir` (trailing slashes aside).
std::string own_place_name(std::string_view data_dir);

// Whether the program puts an entry of this name in an own place.
bool is_own_place_entry(std::string_view name);

}  // namespace vkr::platform
