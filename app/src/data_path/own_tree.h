#pragma once
// The data directory's own tree, walked one name at a time and never through a link. A link
// inside the data directory (its cache folder, a photo's tile folder, a leftover's folder)
// may lead anywhere: another user's files, another data directory, the system's own. What
// lies behind it is not this program's: nothing there is read, written or removed. A link
// met on the way is left where it is, and said once per run on standard error.
//
// A folder reached this way is held open, and the work inside it goes through what was
// opened, never again through the names that led to it, so a name swapped for a link
// meanwhile leads nowhere either.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace vkr::files {

// A folder of the tree, opened.
struct OwnFolder {
    UniqueFd fd;
    // Its path as the walk named it, for what is said of it.
    std::filesystem::path path;
    // A path that names the opened folder itself, whatever became of the names that led to
    // it: for file work that takes paths. A name joined onto it is looked up in this folder,
    // so only that last name is left to the call (each call of the file layer refuses a
    // link there).
    std::filesystem::path here() const;
};

enum class WhenMissing : std::uint8_t { Nothing, Make };

// `root` (reached as its path says: the data directory may well be reached through a link
// of the user's own) and then each of `names` inside the last, each a folder and none a
// link. Nothing when a name on the way does not exist (with WhenMissing::Make, the missing
// folders are made). A link on the way answers "FILE_LINK" (and is said once); another
// entry that is no folder, "FILE_NOT_REGULAR"; other failures "FILE_IO".
Result<std::optional<OwnFolder>> open_own_folder(const std::filesystem::path& root,
                                                 std::initializer_list<std::string_view> names,
                                                 WhenMissing missing = WhenMissing::Nothing);
// One name further, the same way.
Result<std::optional<OwnFolder>> open_inside(const OwnFolder& folder, std::string_view name,
                                             WhenMissing missing = WhenMissing::Nothing);

// The folder `name` in `folder`, held open as `opened`, removed with everything in it:
// emptied through what was opened (links inside removed as links, never what they point
// to), then its name removed and `folder` flushed. The first entry that cannot be removed
// ends the removal ("FILE_IO", naming that entry and why).
Status remove_opened_tree(const OwnFolder& folder, std::string_view name, int opened);

// Says, once per run, that the link at `path` was left alone.
void say_link_left_alone(const std::filesystem::path& path);

}  // namespace vkr::files
