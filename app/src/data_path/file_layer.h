#pragma once
// The one file-system layer under the data directory's own file work: backups, staged
// restores, their completion at start-up and the atomic replacement of a file. Every call
// that touches the disk goes through here, which gives three things in one place:
//   - kinds are read without following links (a link is never taken for what it points
//     to), and only regular files are opened for reading;
//   - durability: written files are flushed, folders are flushed after the entries in them
//     were created or renamed, folders are renamed only where nothing is in the way;
//   - a seam for fault injection: every operation is counted, and a test can make the Nth
//     fail or end the process there (see FaultInjection below).
//
// Failures carry the code "FILE_IO" (errno text in the detail), "FILE_NOT_REGULAR" (a link,
// FIFO, socket, device or folder where a regular file is read) or "FILE_TOO_LARGE"; the
// callers answer their own codes in their place.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/unique_fd.h"

namespace vkr::files {

namespace fs = std::filesystem;

// What an operation does, for the fault-injection log.
enum class Operation : std::uint8_t {
    Look,          // lstat
    List,          // read a folder's names
    OpenRead,
    Read,          // one read call
    MakeFolder,
    CreateFile,
    Write,         // one write call
    FlushFile,     // fsync of a file
    FlushFolder,   // fsync of a folder
    Close,
    Rename,        // a file, replacing
    RenameFolder,  // a folder, never replacing
    Remove,
    Database,      // one SQLite step counted by its caller (open, backup step, check)
};

// Whether the operation changes what is on disk. Ending the process before an operation
// that does not leaves the disk as the last one that does left it.
bool changes_disk(Operation operation);

// Every operation passes here first: it is counted and, when a test planned a fault for
// this count, fails ("FILE_IO") or ends the process. Callers outside this layer that do
// disk work of their own (SQLite) call it once per step.
Status count(Operation operation);

enum class Kind : std::uint8_t { File, Folder, Link, Special };

struct Entry {
    Kind kind = Kind::File;
    std::uint64_t bytes = 0;
    std::uint64_t names = 1;  // the hard links to it, its own name included
};

// The entry itself, never what a link points to; nothing when the path does not exist
// (or a folder on it does not). Other failures are failures: an unreadable entry is not
// taken for a missing one.
Result<std::optional<Entry>> look(const fs::path& path);

// The names in a folder, in the order the system lists them ("." and ".." left out).
Result<std::vector<std::string>> list_names(const fs::path& folder);

// One new folder (an existing entry of that name is a failure), then its parent flushed.
Status make_folder(const fs::path& folder);
// The folder and every missing folder above it; an existing entry on the way that is not a
// folder (a link included) is a failure.
Status make_folders(const fs::path& folder);

// A regular file opened for reading; links, FIFOs, sockets, devices and folders are
// refused on the opened descriptor ("FILE_NOT_REGULAR").
Result<UniqueFd> open_for_reading(const fs::path& path);
// One read into `into`; 0 at the end.
Result<std::size_t> read_some(int fd, std::span<char> into);
// A whole regular file of at most `max_bytes` bytes; "FILE_TOO_LARGE" beyond (never more
// than max_bytes + 1 bytes are read, so no size is trusted before reading).
Result<std::string> read_limited(const fs::path& path, std::uint64_t max_bytes);

enum class Creation : std::uint8_t { New, Replace };
// A file opened for writing: a new one (an existing entry is a failure) or an existing
// regular file emptied. A link at the path is refused either way.
Result<UniqueFd> create_file(const fs::path& path, Creation creation);
Status write_all(int fd, std::string_view bytes);
Status flush_file(int fd);
Status close_file(UniqueFd& fd);

Status flush_folder(const fs::path& folder);
// Flushes an existing regular file that another writer (SQLite) wrote.
Status flush_existing_file(const fs::path& path);

// Renames a file, replacing one at the target; both folders flushed.
Status rename_replacing(const fs::path& from, const fs::path& to);
// Renames a folder only where nothing is at the target yet (the check and the rename are
// one step); both folders flushed.
Status rename_folder_without_replacing(const fs::path& from, const fs::path& to);
// Removes a file; its folder flushed.
Status remove_file(const fs::path& path);
// Removes a folder with everything in it, links as links (never what they point to), then
// flushes the folder that held it. A folder that is already gone counts as removed.
Status remove_tree(const fs::path& folder);

// Files and folders that a long step writes, flushed together before anything names them.
// Waiting for each file before writing the next costs a disk round trip per file; here
// each file's write-back is started when it is written, and one pass at the end waits for
// all of them (several flushes at a time, which the file system commits together), then
// flushes the folders that hold their names. The first failure answers.
// Files may be added from several threads at once.
class FlushBatch {
public:
    void add_file(fs::path file) {
        std::lock_guard lock(lock_);
        files_.push_back(std::move(file));
    }
    void add_folder(fs::path folder) {
        std::lock_guard lock(lock_);
        folders_.push_back(std::move(folder));
    }
    // For a file another writer (SQLite) has just finished: its write-back is started now,
    // and the wait is left to the batch.
    Status add_written_file(fs::path file);
    Status flush();

private:
    std::mutex lock_;
    std::vector<fs::path> files_;
    std::vector<fs::path> folders_;
};

// Copies a regular file's bytes to `to` (created, or an existing file replaced) and
// flushes the copy, or, with a batch, starts its write-back and leaves the wait to the
// batch. The folder of the copy is left to the caller to flush, once, after all the entries
// it makes there. `each_block`, when given, sees every block as it is copied, in order (a
// digest of the copy needs no second read); a failure it answers ends the copy with it.
Status copy_file(const fs::path& from, const fs::path& to, FlushBatch* batch = nullptr,
                 const std::function<Status(std::string_view)>& each_block = {});

// Replaces the whole content of `target` so that a reader sees the old bytes or the new,
// never a mix: a new temporary file beside it ("partial_name"), written, flushed, renamed
// over the target, the folder flushed. A failure removes the temporary file.
Status replace_file_content(const fs::path& target, const fs::path& partial_name, std::string_view bytes);

// Time spent waiting for flushes (files and folders) since the process started, in
// nanoseconds: how much of a backup's time the disk's durability costs.
std::uint64_t flush_wait_nanoseconds();

// The seam itself. Process-wide and meant for tests: plan a fault, run the work (in a
// forked child when the fault ends the process), read how many operations ran.
struct FaultInjection {
    enum class Action : std::uint8_t { Fail, Exit };
    // The status a process ends with at a planned exit.
    static constexpr int kExitStatus = 86;

    // Counts from zero again, with no fault planned and the log off.
    static void reset();
    // The `at`-th operation from now (1 = the next) fails, or ends the process.
    static void plan(std::uint64_t at, Action action);
    // The `nth` operation of one kind from now fails, and with `every_later` each one of
    // that kind after it too (a rename that keeps failing).
    static void plan_kind(Operation kind, std::uint64_t nth, bool every_later = false);
    // Right before the `nth` operation of one kind from now, `change` runs on the thread
    // that does it (a test changing the disk under the work at that very point), and the
    // operation goes on.
    static void plan_change(Operation kind, std::uint64_t nth, std::function<void()> change);
    // Keeps the kind of every operation from now on (see log()).
    static void record();
    static std::uint64_t operations();
    static std::vector<Operation> log();
};

}  // namespace vkr::files
