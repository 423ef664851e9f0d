#pragma once
// SQLite opens a database's side files ("-journal", "-wal", "-shm") beside it by name and
// waits on whatever it finds there: a FIFO at a journal's name holds the open, and every
// call queued behind it, for good. So a side file is judged before its database is opened.
#include <optional>
#include <string>
#include <string_view>

namespace vkr::store {

inline constexpr std::string_view kSideFileEndings[] = {"-journal", "-wal", "-shm"};

struct OddSideFile {
    std::string path;       // the side file, as the database's path names it
    std::string_view what;  // "a FIFO", "a socket", "a device node", "a link", "a folder"
};

// The first side file of the database at `database_path` that is there and is no regular
// file; none when each is a regular file or missing (one that cannot be looked at is left to
// SQLite, whose open then fails on its own).
std::optional<OddSideFile> odd_side_file(std::string_view database_path);

// The words a log line or an error detail uses for it.
std::string odd_side_file_text(const OddSideFile& odd);

}  // namespace vkr::store
