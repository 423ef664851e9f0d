#pragma once
// Reading a report file or screenshot that the technician dropped on the window, by the
// path the page was given: any folder, links followed, as a file manager would open it.
//
// Codes: "FILE_UNAVAILABLE" (no such file, not a regular file, unreadable, no usable file
// name), "INPUT_LIMIT" (over 10 MiB, also when it grows while being read).
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace vkr::input {

struct InputFile {
    std::string bytes;
    std::string name;  // the path's last component
};

// Opened without blocking, so a FIFO or a device at the path never holds the caller up, and
// judged on the opened descriptor, so the path cannot change kind between check and read.
Result<InputFile> read_input_file(std::string_view path);

// The same once the file at `path` is open: what is read is judged on `fd`, whatever the
// path names by now.
Result<InputFile> read_opened_input_file(const UniqueFd& fd, std::string_view path);

}  // namespace vkr::input
