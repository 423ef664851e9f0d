#include "data_path/own_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "data_path/file_layer.h"
#include "platform/bridge_guard.h"

namespace vkr::files {
namespace {

namespace fs = std::filesystem;

// Deeper than any folder of ours; a tree deeper still is not emptied (each level holds a
// descriptor while the one below is emptied).
constexpr int kDeepestRemoval = 64;

std::unexpected<Error> io_failure(std::string_view what, const fs::path& path, int err) {
    return fail("FILE_IO", std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

Status flush_opened_folder(int fd, const fs::path& path) {
    VKR_TRY(count(Operation::FlushFolder));
    if (::fsync(fd) != 0) return io_failure("fsync folder", path, errno);
    return ok();
}

// Why `name` in `dir` could not be opened as a folder: a link (said), or another entry.
std::unexpected<Error> no_folder(int dir, const std::string& name, const fs::path& path) {
    struct stat info {};
    if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
        say_link_left_alone(path);
        return fail("FILE_LINK", "a link on the way: " + path.string());
    }
    return fail("FILE_NOT_REGULAR", "not a folder: " + path.string());
}

Result<std::optional<OwnFolder>> open_step(int dir, const fs::path& path, std::string_view name, WhenMissing missing) {
    VKR_TRY(count(Operation::Look));
    const std::string entry(name);
    // Twice at most: a folder made here is opened on the second round.
    for (int round = 0; round < 2; ++round) {
        UniqueFd fd(::openat(dir, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.valid()) return std::optional<OwnFolder>(OwnFolder{std::move(fd), path});
        const int err = errno;
        if (err == ELOOP || err == ENOTDIR) return no_folder(dir, entry, path);
        if (err != ENOENT) return io_failure("open folder", path, err);
        if (missing == WhenMissing::Nothing) return std::optional<OwnFolder>();
        VKR_TRY(count(Operation::MakeFolder));
        // Made meanwhile by another build: opened (or refused) as it is.
        if (::mkdirat(dir, entry.c_str(), 0777) != 0 && errno != EEXIST) return io_failure("mkdir", path, errno);
        VKR_TRY(flush_opened_folder(dir, path.parent_path()));
    }
    return fail("FILE_IO", "a folder that comes and goes: " + path.string());
}

// Everything in the opened folder `dir` (named `path`) removed, links as links.
Status empty_folder(int dir, const fs::path& path, int depth) {
    if (depth > kDeepestRemoval) return fail("FILE_IO", "remove " + path.string() + ": too deep");
    std::vector<std::string> names;
    {
        // A listing of its own, so that the folder's own descriptor keeps its place.
        const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (listing < 0) return io_failure("list", path, errno);
        DIR* entries = ::fdopendir(listing);
        if (entries == nullptr) {
            const int err = errno;
            ::close(listing);
            return io_failure("list", path, err);
        }
        for (errno = 0; const dirent* entry = ::readdir(entries); errno = 0) {
            const std::string_view name(entry->d_name);
            if (name != "." && name != "..") names.emplace_back(name);
        }
        const int err = errno;
        ::closedir(entries);
        if (err != 0) return io_failure("list", path, err);
    }
    for (const std::string& name : names) {
        const fs::path inner = path / name;
        UniqueFd folder(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.valid()) {
            VKR_TRY(empty_folder(folder.get(), inner, depth + 1));
            if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                return io_failure("remove", inner, errno);
            }
        } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
            return io_failure("remove", inner, errno);
        }
    }
    return ok();
}

}  // namespace

// "/proc/self/fd/N" is itself a link (to what was opened): "." after it makes it a folder on
// the way, which even a call that refuses a link as its last name goes through.
fs::path OwnFolder::here() const { return fs::path("/proc/self/fd") / std::to_string(fd.get()) / "."; }

Result<std::optional<OwnFolder>> open_own_folder(const fs::path& root, std::initializer_list<std::string_view> names,
                                                 WhenMissing missing) {
    VKR_TRY(count(Operation::Look));
    UniqueFd root_fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int err = root_fd.valid() ? 0 : errno;
    if (err == ENOENT && missing == WhenMissing::Make) {
        VKR_TRY(make_folders(root));
        root_fd = UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        err = root_fd.valid() ? 0 : errno;
    }
    if (err == ENOENT) return std::optional<OwnFolder>();
    if (err != 0) return io_failure("open folder", root, err);
    OwnFolder folder{std::move(root_fd), root};
    for (const std::string_view name : names) {
        std::optional<OwnFolder> next = VKR_TRY(open_inside(folder, name, missing));
        if (!next) return next;
        folder = std::move(*next);
    }
    return std::optional<OwnFolder>(std::move(folder));
}

Result<std::optional<OwnFolder>> open_inside(const OwnFolder& folder, std::string_view name, WhenMissing missing) {
    return open_step(folder.fd.get(), folder.path / name, name, missing);
}

Status remove_opened_tree(const OwnFolder& folder, std::string_view name, int opened) {
    VKR_TRY(count(Operation::Remove));
    const fs::path path = folder.path / name;
    VKR_TRY(empty_folder(opened, path, 0));
    if (::unlinkat(folder.fd.get(), std::string(name).c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        return io_failure("remove", path, errno);
    }
    return flush_opened_folder(folder.fd.get(), folder.path);
}

void say_link_left_alone(const fs::path& path) {
    static std::mutex lock;
    static std::set<std::string> said;
    {
        const std::lock_guard guard(lock);
        if (!said.insert(path.string()).second) return;
    }
    std::fprintf(stderr, "Velkora Tessaro: left the link %s alone; nothing behind it is read, written or removed\n",
                 platform::printable_for_log(path.string()).c_str());
}

}  // namespace vkr::files
