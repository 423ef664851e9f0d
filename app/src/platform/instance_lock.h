#pragma once
// One window process per data directory. Two processes working on the same stores (or
// one applying a staged restore while another writes) would corrupt each other's work,
// so start-up takes an exclusive lock on a file beside the data directory before it
// touches anything there, and keeps it until the process ends.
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

private:
    friend Result<InstanceLock> acquire_single_instance_lock(std::string_view data_dir);
    int fd_ = -1;
    std::string path_;
};

// The lock file for a data directory: "vkr-instance-NAME.lock" in its parent folder, NAME
// the data directory's own name (its SHA-256 digest, in part, when too long). The path
// should be resolved already: a link and its target must find one lock.
// Empty when the path has no parent folder (empty, a root, a bare relative name).
std::string instance_lock_path(std::string_view data_dir);

// Takes the lock without waiting. Fails with "INSTANCE_ALREADY_RUNNING" (detail: the lock
// file) while another process holds it, and with "INSTANCE_LOCK_UNAVAILABLE" when the lock
// cannot be taken at all (detail: the lock file and the cause). A lock that cannot be taken
// is no reason to run unlocked: two instances on the same data would go unnoticed. After a
// restart by exec the new program image adopts the lock its earlier image held, so a
// restart never races a second instance.
Result<InstanceLock> acquire_single_instance_lock(std::string_view data_dir);

}  // namespace vkr::platform
