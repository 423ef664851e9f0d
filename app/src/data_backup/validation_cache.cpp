#include "data_backup/validation_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "data_backup/places.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// One path as lstat saw it; a path that could not be looked at keeps its errno.
struct PathStamp {
    int error = 0;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    off_t bytes = 0;
    timespec modified{};
    timespec changed{};

    friend bool operator==(const PathStamp& a, const PathStamp& b) {
        auto key = [](const PathStamp& s) {
            return std::tuple(s.error, s.device, s.inode, s.mode, s.bytes, s.modified.tv_sec, s.modified.tv_nsec,
                              s.changed.tv_sec, s.changed.tv_nsec);
        };
        return key(a) == key(b);
    }
};

using BackupStamp = std::vector<PathStamp>;

PathStamp stamp_of_path(const fs::path& path) {
    struct stat info {};
    PathStamp stamp;
    if (::lstat(path.c_str(), &info) != 0) {
        stamp.error = errno;
        return stamp;
    }
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.mode = info.st_mode;
    stamp.bytes = info.st_size;
    stamp.modified = info.st_mtim;
    stamp.changed = info.st_ctim;
    return stamp;
}

// The folder, the manifest, its digest, the files folder, and, when the manifest can be
// read, every entry and the folders on its way, in manifest order.
BackupStamp stamp_of_backup(const fs::path& backup) {
    BackupStamp stamp;
    for (const fs::path& path : {backup, backup / kManifestFile, backup / kManifestDigestFile, backup / kFilesFolder}) {
        stamp.push_back(stamp_of_path(path));
    }
    if (stamp[1].error != 0 || !S_ISREG(stamp[1].mode)) return stamp;
    auto bytes = files::read_limited(backup / kManifestFile, kJsonFileLimit);
    if (!bytes) return stamp;
    auto manifest = manifest_from_text(*bytes);
    if (!manifest) return stamp;
    std::set<fs::path> folders;
    for (const Entry& entry : manifest->files) {
        auto relative = validate_manifest_path(entry.path);
        if (!relative) continue;
        fs::path folder = backup / kFilesFolder;
        for (const fs::path& part : relative->parent_path()) {
            folder /= part;
            if (folders.insert(folder).second) stamp.push_back(stamp_of_path(folder));
        }
        stamp.push_back(stamp_of_path(backup / kFilesFolder / *relative));
    }
    // The manifest read for the stamp must be the one that is stamped.
    stamp.push_back(stamp_of_path(backup / kManifestFile));
    return stamp;
}

struct Kept {
    BackupStamp stamp;
    Result<Manifest> outcome;
};

std::mutex g_lock;
std::map<fs::path, Kept> g_kept;

}  // namespace

Result<Manifest> validate_full_backup_reusing(const fs::path& backup) {
    const BackupStamp before = stamp_of_backup(backup);
    {
        std::lock_guard lock(g_lock);
        auto found = g_kept.find(backup);
        if (found != g_kept.end() && found->second.stamp == before) return found->second.outcome;
    }
    Result<Manifest> outcome = validate_full_backup(backup);
    // Kept only when nothing changed while it was proved: the outcome then belongs to the
    // files the stamp describes. A failure to read may pass; it is not kept.
    const bool passing = !outcome && outcome.error().code == "BACKUP_IO";
    if (!passing && stamp_of_backup(backup) == before) {
        std::lock_guard lock(g_lock);
        g_kept.insert_or_assign(backup, Kept{before, outcome});
    }
    return outcome;
}

void forget_validations_except(const std::vector<fs::path>& kept) {
    std::lock_guard lock(g_lock);
    std::erase_if(g_kept, [&kept](const auto& item) { return std::ranges::find(kept, item.first) == kept.end(); });
}

}  // namespace vkr::data_backup
