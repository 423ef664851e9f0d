#pragma once
// What one program image hands to the next across a restart by exec. Nothing of it goes on
// the command line (which every local user can read). The session secret does not go
// into the environment either: the kernel keeps the environment an image started with for
// the image's whole life, whatever the program later removes from it, and shows it to
// anything that may inspect the process. It travels in a pipe instead, whose read end the
// next image inherits, reads once and closes; the environment carries only that
// descriptor's number. Each item is taken out as the program starts, so no child process
// (the OCR worker, the browser window) ever inherits the secret or the lock.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace vkr::platform {

// The variable that once carried the secret itself: never read any more, only removed.
inline constexpr std::string_view kHandoverSessionVariable = "VKR_BRIDGE_SESSION";
inline constexpr std::string_view kHandoverSessionFdVariable = "VKR_BRIDGE_SESSION_FD";
inline constexpr std::string_view kHandoverLockVariable = "VKR_INSTANCE_LOCK_FD";
inline constexpr std::string_view kHandoverFolderLockVariable = "VKR_DATA_FOLDER_LOCK_FD";
inline constexpr std::string_view kHandoverWindowVariable = "VKR_WINDOW_EXTERNAL";
inline constexpr std::string_view kBridgePortVariable = "VKR_BRIDGE_PORT";

// The longest secret a hand-over carries; the bridge's is 64 characters.
inline constexpr std::size_t kMaxHandedSecretBytes = 256;

struct RestartHandover {
    std::string session_secret;   // empty: none handed over
    int session_fd = -1;          // the pipe that carries the secret to the next image
    int lock_fd = -1;             // the instance lock, still held by this process
    int folder_lock_fd = -1;      // the data directory's own lock, still held too
    bool external_window = false; // the page lives in a browser we did not start
};

// What the previous image handed over; read (and removed from the environment, the
// secret's pipe closed) before main runs.
const RestartHandover& inherited_handover();

// Hand the inherited lock descriptors to their one taker; -1 when there is none, when the
// number is a standard descriptor, or when it was taken already. The taker adopts one only
// when it is open on the very lock file or folder it stands for, and otherwise leaves it
// alone, open.
int take_inherited_lock_fd();
int take_inherited_folder_lock_fd();

// A pipe holding `secret`, its write end closed: the read end, close-on-exec until the
// restart keeps it open for the next image. "RESTART_FAILED" when the pipe cannot be made.
Result<int> secret_pipe(std::string_view secret);

// The secret in an inherited pipe, read to its end (never waiting: the writer closed it
// before the exec) and the descriptor closed. Empty when `fd` is no pipe or holds more
// than a secret can be.
std::string read_secret_pipe(int fd);

// The environment of the next image: `current` ("NAME=value" entries) without any
// earlier hand-over, with the bridge port pinned (the page's origin, and so its local
// storage, stays the same) and with the new hand-over's descriptors added.
std::vector<std::string> restart_environment(const std::vector<std::string>& current,
                                             const RestartHandover& handover, int bridge_port);

}  // namespace vkr::platform
