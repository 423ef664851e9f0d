#pragma once
// What the atlas's files for the technician to keep share: the plain folder they go into
// (never through a link), the nanosecond time in their names, and the path as the page is
// shown it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace vkr::atlas_files {

namespace fs = std::filesystem;

// The codes a caller answers for its folder.
struct FolderCodes {
    std::string_view failed;  // cannot be created or examined, or is no folder
    std::string_view link;    // the entry itself is a link (or a FIFO, socket or device)
};

// Creates `folder` with its missing parents, then looks at the entry itself without
// following it: a folder passes; a link or special file answers `codes.link`.
Status ensure_plain_folder(const fs::path& folder, FolderCodes codes);

// Whether `path` itself is a regular file (not a link, FIFO, socket, device or folder).
// Opened read-only, a FIFO would block its reader until some writer came.
bool is_plain_file(const fs::path& path);

// The current time as nanoseconds since 1970 in decimal, or nothing for a clock before 1970.
std::optional<std::string> unix_nanoseconds_text();

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path);

}  // namespace vkr::atlas_files
