#include "store/side_files.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

namespace vkr::store {
namespace {

std::atomic<SideFileRefusalListener> g_listener{nullptr};

thread_local std::optional<OddSideFile> t_refused;

// The side file whose opening is judged on this thread; an empty stem: none.
struct Judged {
    std::string_view stem;
    std::string_view ending;
};
thread_local Judged t_judged;

// SQLite's own opening call, as its Unix layer had it before ours was put in its place.
using OpenCall = int (*)(const char*, int, int);
OpenCall g_open = nullptr;

bool is_judged(const char* path) {
    const Judged& judged = t_judged;
    if (judged.stem.empty()) return false;
    const std::string_view name(path);
    return name.size() == judged.stem.size() + judged.ending.size() && name.starts_with(judged.stem) &&
           name.ends_with(judged.ending);
}

std::string_view ending_of(std::string_view path) {
    for (const std::string_view ending : kSideFileEndings) {
        if (path.ends_with(ending)) return ending;
    }
    return {};
}

int refuse(const char* path, std::string_view what) {
    note_refused_side_file(OddSideFile{path, ending_of(path), what});
    // Not EACCES or EISDIR, which SQLite's layer reads as reasons of its own: it tries a
    // read-only open once more, which is judged the same way.
    errno = EPERM;
    return -1;
}

// In place of SQLite's `open` for every file its Unix layer opens; only the side file being
// judged on this thread is opened otherwise. Looked at first, so that nothing odd is opened
// at all (a device node's open may do things of its own); then opened without blocking and
// without following a link, and judged again on what was opened, which no change of the
// name can alter any more.
int judged_open(const char* path, int flags, int mode) {
    if (!is_judged(path)) return g_open(path, flags, mode);
    struct stat info {};
    if (::lstat(path, &info) == 0) {
        if (const auto what = odd_side_file_kind(info)) return refuse(path, *what);
    }
    const int fd = g_open(path, flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, mode);
    if (fd < 0) {
        // A socket, a link or a folder put there since the look cannot be opened so.
        const int err = errno;
        if (::lstat(path, &info) == 0) {
            if (const auto what = odd_side_file_kind(info)) return refuse(path, *what);
        }
        errno = err;
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (const auto what = odd_side_file_kind(info)) {
        ::close(fd);
        return refuse(path, *what);
    }
    if ((flags & O_NONBLOCK) == 0) {
        const int now = ::fcntl(fd, F_GETFL);
        if (now == -1 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) == -1) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
    }
    return fd;
}

}  // namespace

std::optional<std::string_view> odd_side_file_kind(const struct stat& info) {
    if (S_ISREG(info.st_mode)) {
        if (info.st_nlink <= 1) return std::nullopt;
        return "a hard link (one file under more than one name)";
    }
    if (S_ISFIFO(info.st_mode)) return "a FIFO";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device node";
    if (S_ISLNK(info.st_mode)) return "a link";
    if (S_ISDIR(info.st_mode)) return "a folder";
    return "an odd entry";
}

std::optional<OddSideFile> odd_side_file(std::string_view database_path) {
    const std::string database(database_path);
    struct stat own {};
    if (::stat(database.c_str(), &own) == 0) {
        if (const auto what = odd_side_file_kind(own)) return OddSideFile{database, {}, *what};
    }
    for (const std::string_view ending : kSideFileEndings) {
        std::string side(database_path);
        side += ending;
        struct stat info {};
        if (::lstat(side.c_str(), &info) != 0) continue;
        if (const auto what = odd_side_file_kind(info)) return OddSideFile{std::move(side), ending, *what};
    }
    return std::nullopt;
}

std::string odd_side_file_text(const OddSideFile& odd) {
    if (odd.ending.empty()) return odd.path + " is " + std::string(odd.what) + ", not a regular file of its own: the database stays closed";
    return odd.path + " is " + std::string(odd.what) + ", not a regular file of its own: the database beside it stays closed";
}

void set_side_file_refusal_listener(SideFileRefusalListener listener) { g_listener.store(listener); }

void note_refused_side_file(OddSideFile refused) {
    // SQLite tries a refused side file more than once in one call (read-only after
    // read-write; for writing after its look for a hot journal): one refusal is told once.
    if (t_refused && t_refused->path == refused.path) return;
    t_refused = std::move(refused);
    if (const SideFileRefusalListener listener = g_listener.load()) listener(*t_refused);
}

std::optional<OddSideFile> take_refused_side_file() { return std::exchange(t_refused, std::nullopt); }

JudgedOpening::JudgedOpening(std::string_view stem, std::string_view ending) { t_judged = {stem, ending}; }

JudgedOpening::~JudgedOpening() { t_judged = {}; }

bool judge_side_file_opens() {
    static std::once_flag installed;
    static bool in_place = false;
    std::call_once(installed, [] {
        sqlite3_vfs* unix_layer = sqlite3_vfs_find("unix");
        if (unix_layer == nullptr || unix_layer->iVersion < 3 || unix_layer->xGetSystemCall == nullptr) return;
        g_open = reinterpret_cast<OpenCall>(unix_layer->xGetSystemCall(unix_layer, "open"));
        if (g_open == nullptr) return;
        // One table of system calls serves every Unix layer of SQLite in the process.
        in_place = unix_layer->xSetSystemCall(unix_layer, "open", reinterpret_cast<sqlite3_syscall_ptr>(&judged_open)) ==
                   SQLITE_OK;
    });
    return in_place;
}

}  // namespace vkr::store
