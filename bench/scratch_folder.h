#pragma once
// Folders for a benchmark's files, under the system's temporary directory (TMPDIR) unless a
// benchmark is pointed at another disk. A folder goes when its owner lets go of it: at the
// end of its benchmark, or at the end of the run for one kept for the whole run.
//
// A run that ends otherwise (an abort in a fixture, a crash, Ctrl-C, a kill) never lets go
// of its folders, and they are large (stores, photos, backups). So the first folder starts a
// watcher, a shell that outlives the run: it is told each folder as it is made, learns that
// the run has ended, however it ended, when the run's end of their socket closes, and then
// removes whatever of those folders is still there.
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

extern char** environ;

namespace vkr::bench {
namespace scratch_detail {

// Reads the folders, one a line, until the run's end closes; then removes them. In a
// process group of its own and deaf to the terminal's signals, which stop the run itself.
inline constexpr const char* kWatcherScript =
    "trap '' INT TERM HUP QUIT; "
    "while IFS= read -r folder; do set -- \"$@\" \"$folder\"; done; "
    "[ $# -eq 0 ] || exec rm -rf -- \"$@\"";

// The run's end of the socket to its watcher; -1 when none could start (the folders then go
// only with their owners).
inline int watcher() {
    static const int socket = [] {
        int ends[2];
        // Closed on exec: a program a benchmark starts must not keep the run's end open.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::string shell = "sh";
        std::string option = "-c";
        std::string script = kWatcherScript;
        char* argv[] = {shell.data(), option.data(), script.data(), nullptr};
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (spawned != 0) {
            ::close(ends[0]);
            return -1;
        }
        return ends[0];
    }();
    return socket;
}

// Tells the watcher of a folder made. A name with a line break cannot be told; that folder
// goes only with its owner.
inline void tell_watcher(const std::filesystem::path& folder) {
    const int socket = watcher();
    const std::string line = folder.string() + "\n";
    if (socket < 0 || line.find('\n') != line.size() - 1) return;
    // MSG_NOSIGNAL: a watcher that has gone must not take the run down with a SIGPIPE.
    (void)::send(socket, line.data(), line.size(), MSG_NOSIGNAL);
}

}  // namespace scratch_detail

class ScratchFolder {
public:
    // A new folder "<prefix>-XXXXXX" in `base`, the temporary directory when empty. A run
    // that cannot make it ends: its benchmark would write its files elsewhere.
    explicit ScratchFolder(std::string_view prefix, std::filesystem::path base = {}) {
        if (base.empty()) base = std::filesystem::temp_directory_path();
        std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "cannot make a scratch folder %s: %s\n", pattern.c_str(), std::strerror(errno));
            std::exit(1);
        }
        path_ = pattern;
        scratch_detail::tell_watcher(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace vkr::bench
