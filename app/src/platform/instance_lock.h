#pragma once
// One window process per data directory. Two processes working on the same stores (or
// one applying a staged restore while another writes) would corrupt each other's work,
// so start-up takes two exclusive locks before it touches anything there, and keeps them
// until the process ends:
//   - a lock file beside the data directory, named after it: it holds while the folder
//     does not exist (before the first command creates it, and for the moment a restore
//     has moved the old data aside and not yet moved the new data in), and it holds
//     through a link, a renamed parent or a bind mount of the parent, all of which reach
//     the same lock file;
//   - a lock on the data directory itself (the folder, whatever path reaches it: a bind
//     mount of it elsewhere, a second link, the folder renamed while the program runs).
// A restore puts a new folder in the data directory's place, so after applying one
// start-up holds the folder that now stands there (`hold_folder`), and lets the old one
// go only then. Both locks go over to the next program image across a restart by exec.
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::platform {

// The text start-up shows when the lock is held by another process.
inline constexpr std::string_view kAlreadyRunningMessage =
    "Velkora Tessaro is already running with this data directory";

// Holds the lock for as long as it lives (move-only); a moved-from lock holds nothing.
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool held() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // Whether the data directory itself is held (it existed when last asked).
    bool holds_folder() const { return folder_fd_ >= 0; }

    // Holds the folder that stands at `data_dir` now, letting go of one held before only
    // once the new one is held. Nothing to hold while there is no folder. Fails with
    // "INSTANCE_ALREADY_RUNNING" (detail: the folder) while another process holds it, and
    // with "INSTANCE_LOCK_UNAVAILABLE" when the folder cannot be opened. A file system
    // that cannot lock a folder at all (some network file systems) leaves the lock file
    // alone to keep a second program out.
    Status hold_folder(std::string_view data_dir);

    // For each time the program reaches its data directory after start-up: a folder found
    // there while none is held yet (one the program just made, or one made by hand since
    // start-up) is held as `hold_folder` does. Once one is held, the data directory must be
    // that very folder: "DATA_DIR_MOVED" (detail: the path) when it was renamed, removed or
    // replaced while the program runs. The lock stays on the folder held either way, so
    // that no other program runs on it under its new name, and nothing takes its place.
    Status keep_folder(std::string_view data_dir);

private:
    friend Result<InstanceLock> acquire_single_instance_lock(std::string_view data_dir);
    int fd_ = -1;
    int folder_fd_ = -1;
    std::string path_;
};

// The lock file for a data directory: "vkr-instance-NAME.lock" in its parent folder, NAME
// the data directory's own name (its SHA-256 digest, in part, when too long). The path
// should be resolved already: a link and its target must find one lock.
// Empty when the path has no parent folder (empty, a root, a bare relative name).
std::string instance_lock_path(std::string_view data_dir);

// Takes both locks without waiting (the folder's only when it exists). Fails with
// "INSTANCE_ALREADY_RUNNING" (detail: the lock file or the folder) while another process
// holds either, and with "INSTANCE_LOCK_UNAVAILABLE" when the lock
// cannot be taken at all (detail: the lock file and the cause). A lock that cannot be taken
// is no reason to run unlocked: two instances on the same data would go unnoticed. After a
// restart by exec the new program image adopts the locks its earlier image held, so a
// restart never races a second instance.
Result<InstanceLock> acquire_single_instance_lock(std::string_view data_dir);

}  // namespace vkr::platform
