#include "platform/restart_handover.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vkr::platform {
namespace {

std::string take_variable(std::string_view name) {
    std::string key(name);
    const char* value = std::getenv(key.c_str());
    std::string out = value != nullptr ? value : "";
    if (value != nullptr) ::unsetenv(key.c_str());
    return out;
}

// A descriptor number as the environment gives it; -1 for anything else.
int descriptor_of(const std::string& text) {
    if (text.empty() || text.size() >= 10 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(text);
}

// A descriptor kept open across the exec on purpose; from here on no child may inherit it.
// A restart hands its locks over above the standard descriptors: a number naming standard
// input, output or error is planted, and is neither taken nor touched (taking it would see
// standard output closed and its number go to the next file opened).
int inherited_descriptor(std::string_view variable) {
    const int fd = descriptor_of(take_variable(variable));
    return fd > STDERR_FILENO && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0 ? fd : -1;
}

RestartHandover take_handover_from_environment() {
    RestartHandover handover;
    // A secret in the environment is stale or planted: it is dropped, never used.
    (void)take_variable(kHandoverSessionVariable);
    if (const int pipe_fd = descriptor_of(take_variable(kHandoverSessionFdVariable)); pipe_fd > STDERR_FILENO) {
        handover.session_secret = read_secret_pipe(pipe_fd);
    }
    handover.lock_fd = inherited_descriptor(kHandoverLockVariable);
    handover.folder_lock_fd = inherited_descriptor(kHandoverFolderLockVariable);
    handover.external_window = take_variable(kHandoverWindowVariable) == "1";
    return handover;
}

std::atomic<int> g_unclaimed_lock_fd{-2};
std::atomic<int> g_unclaimed_folder_lock_fd{-2};

int take_once(std::atomic<int>& unclaimed) {
    inherited_handover();
    const int fd = unclaimed.exchange(-1);
    return fd >= 0 ? fd : -1;
}

bool names_variable(const std::string& entry, std::string_view name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
}

}  // namespace

const RestartHandover& inherited_handover() {
    static const RestartHandover handover = [] {
        RestartHandover h = take_handover_from_environment();
        g_unclaimed_lock_fd.store(h.lock_fd);
        g_unclaimed_folder_lock_fd.store(h.folder_lock_fd);
        return h;
    }();
    return handover;
}

// Runs before main: the hand-over must be taken before any thread or child process
// exists that could see it.
[[maybe_unused]] static const RestartHandover& g_taken_at_start = inherited_handover();

int take_inherited_lock_fd() { return take_once(g_unclaimed_lock_fd); }
int take_inherited_folder_lock_fd() { return take_once(g_unclaimed_folder_lock_fd); }

Result<int> secret_pipe(std::string_view secret) {
    if (secret.size() > kMaxHandedSecretBytes) return fail("RESTART_FAILED", "secret too long");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return fail("RESTART_FAILED", std::string("pipe: ") + std::strerror(errno));
    // Far below the pipe's buffer: written whole without a reader.
    const ssize_t written = ::write(ends[1], secret.data(), secret.size());
    ::close(ends[1]);
    if (written != static_cast<ssize_t>(secret.size())) {
        ::close(ends[0]);
        return fail("RESTART_FAILED", "cannot write the secret's pipe");
    }
    return ends[0];
}

std::string read_secret_pipe(int fd) {
    struct stat info {};
    std::string secret;
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) {
        // Never waits: a pipe whose writer is still open somewhere gives what it has.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        char buffer[kMaxHandedSecretBytes + 1];
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
                if (got == sizeof buffer) break;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
        if (got <= kMaxHandedSecretBytes) secret.assign(buffer, got);
    }
    ::close(fd);
    return secret;
}

std::vector<std::string> restart_environment(const std::vector<std::string>& current,
                                             const RestartHandover& handover, int bridge_port) {
    std::vector<std::string> next;
    next.reserve(current.size() + 4);
    for (const std::string& entry : current) {
        if (names_variable(entry, kHandoverSessionVariable) || names_variable(entry, kHandoverSessionFdVariable) ||
            names_variable(entry, kHandoverLockVariable) || names_variable(entry, kHandoverFolderLockVariable) ||
            names_variable(entry, kHandoverWindowVariable) ||
            names_variable(entry, kBridgePortVariable)) {
            continue;
        }
        next.push_back(entry);
    }
    next.push_back(std::string(kBridgePortVariable) + "=" + std::to_string(bridge_port));
    if (handover.session_fd >= 0) {
        next.push_back(std::string(kHandoverSessionFdVariable) + "=" + std::to_string(handover.session_fd));
    }
    if (handover.lock_fd >= 0) {
        next.push_back(std::string(kHandoverLockVariable) + "=" + std::to_string(handover.lock_fd));
    }
    if (handover.folder_lock_fd >= 0) {
        next.push_back(std::string(kHandoverFolderLockVariable) + "=" + std::to_string(handover.folder_lock_fd));
    }
    if (handover.external_window) next.push_back(std::string(kHandoverWindowVariable) + "=1");
    return next;
}

}  // namespace vkr::platform
