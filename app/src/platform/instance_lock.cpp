#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/beside_data_dir.h"
#include "platform/bridge_guard.h"
#include "platform/instance_lock_fd.h"
#include "platform/restart_handover.h"

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;

std::atomic<int> g_held_lock_fd{-1};
std::atomic<int> g_held_folder_fd{-1};

bool same_file(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Whether two descriptors are open on the same folder.
bool same_folder(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && S_ISDIR(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Closes a descriptor this process held as `held`, which then names none.
void let_go(int fd, std::atomic<int>& held) {
    if (fd < 0) return;
    int expected = fd;
    held.compare_exchange_strong(expected, -1);
    ::close(fd);  // closing the last descriptor of the open file releases its lock
}

}  // namespace

int held_instance_lock_fd() { return g_held_lock_fd.load(); }
int held_data_folder_lock_fd() { return g_held_folder_fd.load(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_fd_(std::exchange(other.folder_fd_, -1)), path_(std::move(other.path_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        InstanceLock gone(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        folder_fd_ = std::exchange(other.folder_fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    let_go(folder_fd_, g_held_folder_fd);
    let_go(fd_, g_held_lock_fd);
}

Status InstanceLock::hold_folder(std::string_view data_dir) {
    const std::string folder(data_dir);
    // What an earlier image of this program held across a restart is taken first, so the
    // folder is never free in between. A descriptor that is not open on this very folder is
    // no hand-over of ours: it is left alone, open, whatever it is.
    const int inherited = take_inherited_folder_lock_fd();
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0) {
        const int error = errno;
        // No folder yet (the lock file holds alone), or no folder at all: start-up's check
        // of the data directory says what is wrong with it.
        if (error == ENOENT || error == ENOTDIR) return ok();
        return fail("INSTANCE_LOCK_UNAVAILABLE", "cannot hold the data directory " + printable_for_log(folder) +
                                                     ": " + std::strerror(error));
    }
    if (folder_fd_ >= 0 && same_folder(folder_fd_, opened)) {
        ::close(opened);
        return ok();
    }
    int fd = opened;
    if (inherited >= 0 && same_folder(inherited, opened)) {
        ::close(opened);
        fd = inherited;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (fd == opened) ::close(fd);
        if (error == EWOULDBLOCK) return fail("INSTANCE_ALREADY_RUNNING", folder);
        return ok();  // no folder locks on this file system
    }
    const int before = std::exchange(folder_fd_, fd);
    g_held_folder_fd.store(fd);
    let_go(before, g_held_folder_fd);
    return ok();
}

Status InstanceLock::keep_folder(std::string_view data_dir) {
    if (folder_fd_ < 0) return hold_folder(data_dir);
    const std::string folder(data_dir);
    const int opened = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool still_there = opened >= 0 && same_folder(folder_fd_, opened);
    if (opened >= 0) ::close(opened);
    if (!still_there) return fail("DATA_DIR_MOVED", folder);
    return ok();
}

std::string instance_lock_path(std::string_view data_dir) {
    std::string trimmed(data_dir);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.empty()) return {};
    fs::path folder(trimmed);
    fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return {};
    return (parent / name_beside_data_dir("vkr-instance-", folder.filename().string(), ".lock")).string();
}

Result<InstanceLock> acquire_single_instance_lock(std::string_view data_dir) {
    InstanceLock lock;
    lock.path_ = instance_lock_path(data_dir);
    if (lock.path_.empty()) {
        return fail("INSTANCE_LOCK_UNAVAILABLE", "the data directory \"" + printable_for_log(data_dir) +
                                                     "\" has no parent folder to hold the single-instance lock");
    }
    const std::string shown = "cannot take the single-instance lock " + printable_for_log(lock.path_) + ": ";
    auto unavailable = [&shown](std::string_view cause) {
        return fail("INSTANCE_LOCK_UNAVAILABLE", shown + std::string(cause));
    };

    // A restart hands the lock over instead of letting it go, so no second instance can
    // slip in between the two program images.
    if (int inherited = take_inherited_lock_fd(); inherited >= 0) {
        if (same_file(inherited, lock.path_) && ::flock(inherited, LOCK_EX | LOCK_NB) == 0) {
            lock.fd_ = inherited;
            g_held_lock_fd.store(inherited);
            VKR_TRY(lock.hold_folder(data_dir));
            return lock;
        }
        // Not open on this lock file: no hand-over of ours, so left alone, open.
    }

    std::error_code ec;
    const fs::path folder = fs::path(lock.path_).parent_path();
    fs::create_directories(folder, ec);
    if (ec) return unavailable("cannot create " + printable_for_log(folder.string()) + ": " + ec.message());
    int fd = ::open(lock.path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        const int error = errno;
        return unavailable(error == ELOOP ? "it is a symbolic link" : std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return unavailable("it is not a regular file");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return fail("INSTANCE_ALREADY_RUNNING", lock.path_);
        return unavailable(std::strerror(error));
    }
    lock.fd_ = fd;
    g_held_lock_fd.store(fd);
    VKR_TRY(lock.hold_folder(data_dir));
    return lock;
}

}  // namespace vkr::platform
