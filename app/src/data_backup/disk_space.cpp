/*
 * Turns a backup's general I/O failure into a disk-full one that carries byte counts. Both figures
 * are measured when the failure is explained, one by walking the data directory and one by asking
 * the file system of the backups folder. They then go into the new error's code, while the
 * original detail is kept.
 */
#include "data_backup/disk_space.h"

#include <sys/statvfs.h>

#include <array>
#include <string_view>
#include <system_error>

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// What the system's and SQLite's messages say when a write found no room.
constexpr std::array<std::string_view, 3> kNoRoomTexts = {
    "No space left on device",
    "Disk quota exceeded",
    "database or disk is full",
};

bool says_no_room(std::string_view detail) {
    for (std::string_view text : kNoRoomTexts) {
        if (detail.find(text) != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

std::string disk_full_text(std::uint64_t needed, std::uint64_t free) {
    return std::string(kDiskFullCode) + " needed=" + std::to_string(needed) + " free=" + std::to_string(free);
}

std::uint64_t bytes_under(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && walk != end; walk.increment(ec)) {
        std::error_code entry_ec;
        // is_regular_file follows links, so a link to a file passes it; the second test keeps its
        // target from being counted.
        if (!walk->is_regular_file(entry_ec) || walk->is_symlink(entry_ec)) continue;
        const std::uintmax_t size = walk->file_size(entry_ec);
        // An error on one entry skips that file alone, whereas one in ec ends the walk with the
        // total so far.
        if (!entry_ec) total += size;
    }
    return total;
}

std::uint64_t free_bytes_at(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    // f_bavail counts units of f_frsize bytes: 1000 units of 4096 give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

Error explain_disk_full(Error failure, const fs::path& data_dir, const fs::path& backups) {
    if (failure.code != "BACKUP_IO") return failure;
    const std::uint64_t needed = bytes_under(data_dir);
    const std::uint64_t free = free_bytes_at(backups);
    // Either sign is enough: without a known text, needed=500 with free=400 still becomes disk
    // full, while 400 with 400 returns the failure unchanged.
    if (!says_no_room(failure.detail) && needed <= free) return failure;
    return Error(disk_full_text(needed, free), std::move(failure.detail));
}

}  // namespace vkr::data_backup
