#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/bridge_guard.h"
#include "platform/instance_lock_fd.h"
#include "platform/restart_handover.h"
#include "text/sha256.h"

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;

std::atomic<int> g_held_lock_fd{-1};

// The longest file name the file systems we run on take.
constexpr std::size_t kMaxLockNameBytes = 255;

bool same_file(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

int held_instance_lock_fd() { return g_held_lock_fd.load(); }

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        InstanceLock gone(std::move(*this));
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    int expected = fd_;
    g_held_lock_fd.compare_exchange_strong(expected, -1);
    ::close(fd_);  // closing the last descriptor of the open file releases the lock
}

std::string instance_lock_path(std::string_view data_dir) {
    std::string trimmed(data_dir);
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    if (trimmed.empty()) return {};
    fs::path folder(trimmed);
    fs::path parent = folder.parent_path();
    if (parent.empty() || parent == folder) return {};
    // Named after the data directory, so sibling data directories (which share this
    // parent) each have a lock of their own; a name too long for that goes by its digest.
    const std::string name = folder.filename().string();
    const std::string named = "vkr-instance-" + name + ".lock";
    if (named.size() <= kMaxLockNameBytes) return (parent / named).string();
    return (parent / ("vkr-instance-" + text::sha256_hex(name).substr(0, 32) + ".lock")).string();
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
            return lock;
        }
        ::close(inherited);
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
    return lock;
}

}  // namespace vkr::platform
