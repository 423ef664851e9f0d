#pragma once
// Reading a report file or screenshot by the path the page names. The page's own choosers
// offer only report files (.ips, .txt, .log, .dorer) and screenshots (.png, .jpg, .jpeg,
// .jfif), so a path is read only when it names such a file: a regular file, by its name
// and by its content, outside the kernel's virtual file systems. Anything that gets hold of
// the page session could otherwise read any file of the user's (keys, the program's own
// memory map) by naming it.
//
// Codes: "FILE_TYPE" (a name the choosers do not offer, at the path or at the end of its
// links; not a regular file; a file of the kernel's; content of another kind than the name
// says), decided before a byte is read except for the content; "FILE_UNAVAILABLE" (no such
// file, unreadable, no usable file name); "INPUT_LIMIT" (over 10 MiB, also when it grows
// while being read).
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace vkr::input {

struct InputFile {
    std::string bytes;
    std::string name;  // the path's last component
};

// The kind of file a name offers, by its extension (any letter case), as the choosers do.
enum class OfferedKind { None, Report, Image };
OfferedKind offered_kind_of(std::string_view name);

// Opened without blocking, so a FIFO or a device at the path never holds the caller up, and
// judged on the opened descriptor, so the path cannot change kind between check and read.
Result<InputFile> read_input_file(std::string_view path);

// The same once the file at `path` is open: what is read is judged on `fd`, whatever the
// path names by now. The name and kind checks are the caller's.
Result<InputFile> read_opened_input_file(const UniqueFd& fd, std::string_view path);

}  // namespace vkr::input
