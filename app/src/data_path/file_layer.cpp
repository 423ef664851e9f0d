/*
 * Wraps the system's file calls in functions that first pass through `count()`, which numbers the
 * operation and can fail it there, before the disk is touched. Making, renaming or removing an
 * entry also flushes the folder that holds it, while creating or copying a file leaves that flush
 * to the caller. Long steps collect paths in a `FlushBatch`, whose `flush()` waits for the files
 * first and the folders second. The fault plan, the counters and the log are process-wide, so a
 * test plans its fault before the work starts and resets it afterwards.
 */
#include "data_path/file_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file_io.h"

namespace vkr::files {
namespace {

constexpr std::size_t kCopyBlock = 1024 * 1024;

// `err` is passed by value because building the message allocates memory, which may overwrite
// errno.
std::unexpected<Error> io_failure(std::string_view what, const fs::path& path, int err) {
    return fail("FILE_IO", std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// The seam's state. Counting is one atomic increment, so it costs nothing outside tests.
std::atomic<std::uint64_t> g_operations{0};
// An absolute operation number, compared with the one `count()` has just given out. Numbers start
// at 1, so 0 means no plan.
std::atomic<std::uint64_t> g_fault_at{0};
std::atomic<bool> g_fault_exits{false};
std::atomic<bool> g_recording{false};
// A fault planned for one kind of operation (kKindNone: none).
constexpr int kKindNone = -1;
std::atomic<int> g_fault_kind{kKindNone};
std::atomic<std::uint64_t> g_fault_kind_nth{0};
std::atomic<std::uint64_t> g_fault_kind_seen{0};
std::atomic<bool> g_fault_kind_sticky{false};
// What a planned change does instead of failing (empty: the planned operation fails). Set
// before the work starts and cleared after it ends.
std::function<void()> g_planned_change;

// Only operations of the planned kind advance the counter, and the atomic add gives each thread
// its own number. With nth = 2, three such operations answer false, true, false, or false, true,
// true when sticky.
bool kind_fault_due(Operation operation) {
    if (g_fault_kind.load() != static_cast<int>(operation)) return false;
    const std::uint64_t seen = g_fault_kind_seen.fetch_add(1) + 1;
    const std::uint64_t nth = g_fault_kind_nth.load();
    return seen == nth || (g_fault_kind_sticky.load() && seen > nth);
}
std::mutex g_log_mutex;
std::vector<Operation> g_log;

// Flushes waiting side by side each add their own time, so the sum can exceed the time that
// passed: 16 flushes of 5 ms at once add 80 ms.
std::atomic<std::uint64_t> g_flush_wait_ns{0};

// fsync, with the time it took added to the flush counter.
int timed_fsync(int fd) {
    const auto started = std::chrono::steady_clock::now();
    const int result = ::fsync(fd);
    // Callers read errno after this function returns, so nothing that may change it belongs
    // between the fsync and the return.
    g_flush_wait_ns.fetch_add(static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count()));
    return result;
}

// A bare name such as "a.tmp" has an empty parent path, which cannot be opened; "." names the same
// folder and can.
fs::path folder_of(const fs::path& path) {
    fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

}  // namespace

// Kinds that are not listed count as changing the disk, `Database` among them, so a new read-only
// kind needs its own case here.
bool changes_disk(Operation operation) {
    switch (operation) {
        case Operation::Look:
        case Operation::List:
        case Operation::OpenRead:
        case Operation::Read:
        case Operation::Close:
            return false;
        default:
            return true;
    }
}

Status count(Operation operation) {
    const std::uint64_t done = g_operations.fetch_add(1) + 1;
    // Logged before either fault check, so an operation that is made to fail still appears in the
    // log.
    if (g_recording.load()) {
        std::lock_guard lock(g_log_mutex);
        g_log.push_back(operation);
    }
    if (kind_fault_due(operation)) {
        if (!g_planned_change) return fail("FILE_IO", "injected fault at operation " + std::to_string(done));
        // A change that uses this layer itself is counted too but does not start again: by then
        // the kind's counter is past nth, and a planned change is not sticky.
        g_planned_change();
    }
    if (done == g_fault_at.load()) {
        // An ended process flushes nothing of its own: exactly what a crash leaves.
        if (g_fault_exits.load()) ::_exit(FaultInjection::kExitStatus);
        return fail("FILE_IO", "injected fault at operation " + std::to_string(done));
    }
    return ok();
}

Result<std::optional<Entry>> look(const fs::path& path) {
    VKR_TRY(count(Operation::Look));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        const int err = errno;
        // ENOTDIR comes up for "a/b" when "a" is a plain file: nothing can exist at that path, so
        // it counts as missing.
        if (err == ENOENT || err == ENOTDIR) return std::optional<Entry>();
        return io_failure("lstat", path, err);
    }
    Entry entry;
    if (S_ISREG(info.st_mode)) {
        entry.kind = Kind::File;
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = Kind::Folder;
    } else if (S_ISLNK(info.st_mode)) {
        entry.kind = Kind::Link;
    } else {
        entry.kind = Kind::Special;
    }
    // A content length only for `Kind::File`; for a link it is the length of the path the link
    // holds.
    entry.bytes = static_cast<std::uint64_t>(info.st_size);
    entry.names = static_cast<std::uint64_t>(info.st_nlink);
    return std::optional<Entry>(entry);
}

Result<std::vector<std::string>> list_names(const fs::path& folder) {
    VKR_TRY(count(Operation::List));
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return io_failure("open folder", folder, errno);
    // fdopendir takes the descriptor over only when it succeeds, so `fd` keeps it until the null
    // check has passed.
    DIR* dir = ::fdopendir(fd.get());
    if (dir == nullptr) return io_failure("list", folder, errno);
    fd.release();  // the listing owns it now
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on a failure, and only errno tells them apart.
        // It is cleared before each call and saved before closedir can change it.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) break;
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) return io_failure("list", folder, err);
    return names;
}

Status make_folder(const fs::path& folder) {
    VKR_TRY(count(Operation::MakeFolder));
    if (::mkdir(folder.c_str(), 0777) != 0) return io_failure("mkdir", folder, errno);
    // When only this flush fails, the caller gets an error although the folder now exists.
    return flush_folder(folder_of(folder));
}

Status make_folders(const fs::path& folder) {
    auto found = VKR_TRY(look(folder));
    if (found) {
        if (found->kind == Kind::Folder) return ok();
        return fail("FILE_IO", "not a folder: " + folder.string());
    }
    const fs::path parent = folder.parent_path();
    // For "a/b/c" with only "a" present, the calls look at c, b and a, then make b and c on the
    // way back. The parent of "/" is "/" itself, so the comparison ends the recursion there.
    if (!parent.empty() && parent != folder) VKR_TRY(make_folders(parent));
    return make_folder(folder);
}

Result<UniqueFd> open_for_reading(const fs::path& path) {
    VKR_TRY(count(Operation::OpenRead));
    return open_regular_file(path);
}

Result<std::size_t> read_some(int fd, std::span<char> into) {
    VKR_TRY(count(Operation::Read));
    return read_chunk(fd, into);
}

Result<std::string> read_limited(const fs::path& path, std::uint64_t max_bytes) {
    UniqueFd fd = VKR_TRY(open_for_reading(path));
    std::string bytes;
    char block[64 * 1024];
    for (;;) {
        const std::size_t got = VKR_TRY(read_some(fd.get(), block));
        if (got == 0) break;
        bytes.append(block, got);
        // One byte past the cap tells a file that is too large from one that fits.
        if (bytes.size() > max_bytes) return fail("FILE_TOO_LARGE", path.string());
    }
    return bytes;
}

Result<UniqueFd> create_file(const fs::path& path, Creation creation) {
    VKR_TRY(count(Operation::CreateFile));
    const int how = creation == Creation::New ? O_EXCL : O_TRUNC;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | how, 0666));
    if (!fd.valid()) return io_failure("create", path, errno);
    struct stat info {};
    // O_NOFOLLOW refuses only links, and a device would still open. Checking the descriptor rather
    // than the path means the entry cannot be swapped between the check and the use.
    if (::fstat(fd.get(), &info) != 0) return io_failure("stat", path, errno);
    if (!S_ISREG(info.st_mode)) return fail("FILE_NOT_REGULAR", path.string());
    return fd;
}

Status write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // Counted inside the loop, so each write call is an operation: 100 bytes taken as 60 and
        // then 40 count as two, and a call repeated after EINTR counts again. Empty input counts
        // none.
        VKR_TRY(count(Operation::Write));
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("FILE_IO", std::string("write: ") + std::strerror(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return ok();
}

Status flush_file(int fd) {
    VKR_TRY(count(Operation::FlushFile));
    if (timed_fsync(fd) != 0) return fail("FILE_IO", std::string("fsync: ") + std::strerror(errno));
    return ok();
}

Status close_file(UniqueFd& fd) {
    VKR_TRY(count(Operation::Close));
    // Some file systems report a failed write only here.
    if (fd.close_checked() != 0) return fail("FILE_IO", std::string("close: ") + std::strerror(errno));
    return ok();
}

Status flush_folder(const fs::path& folder) {
    VKR_TRY(count(Operation::FlushFolder));
    // Without O_NOFOLLOW, unlike in `list_names`, so a link to a folder is followed and the folder
    // behind it is flushed.
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return io_failure("open folder", folder, errno);
    if (timed_fsync(fd.get()) != 0) return io_failure("fsync folder", folder, errno);
    return ok();
}

// fsync covers the file's unwritten data whichever descriptor wrote it, so opening the file afresh
// is enough. The open, flush and close count as one operation.
Status flush_existing_file(const fs::path& path) {
    VKR_TRY(count(Operation::FlushFile));
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return io_failure("open", path, errno);
    if (timed_fsync(fd.get()) != 0) return io_failure("fsync", path, errno);
    if (fd.close_checked() != 0) return io_failure("close", path, errno);
    return ok();
}

namespace {

Status flush_both_folders(const fs::path& from, const fs::path& to) {
    const fs::path from_folder = folder_of(from);
    const fs::path to_folder = folder_of(to);
    // The target's folder goes first, so the new name is forced to disk before the loss of the old
    // one. A rename within one folder needs a single flush.
    VKR_TRY(flush_folder(to_folder));
    if (from_folder != to_folder) VKR_TRY(flush_folder(from_folder));
    return ok();
}

}  // namespace

Status rename_replacing(const fs::path& from, const fs::path& to) {
    VKR_TRY(count(Operation::Rename));
    if (::rename(from.c_str(), to.c_str()) != 0) return io_failure("rename", from, errno);
    // The rename has already taken effect here, so an error from these flushes does not mean that
    // `from` still exists.
    return flush_both_folders(from, to);
}

Status rename_folder_without_replacing(const fs::path& from, const fs::path& to) {
    VKR_TRY(count(Operation::RenameFolder));
    // A plain rename would replace an empty folder at the target; with RENAME_NOREPLACE any entry
    // there gives EEXIST. A file system that lacks the flag gives an error, and there is no
    // fallback to a separate check.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
        return io_failure("rename folder", from, errno);
    }
    return flush_both_folders(from, to);
}

Status remove_file(const fs::path& path) {
    VKR_TRY(count(Operation::Remove));
    // A file that is already gone is a failure here, unlike in `remove_tree`.
    if (::unlink(path.c_str()) != 0) return io_failure("remove", path, errno);
    return flush_folder(folder_of(path));
}

Status remove_tree(const fs::path& folder) {
    // The whole tree counts as one operation, so a planned exit comes before the removal, never in
    // the middle of it. A real failure can leave part of the tree behind.
    VKR_TRY(count(Operation::Remove));
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (ec) return fail("FILE_IO", "remove " + folder.string() + ": " + ec.message());
    return flush_folder(folder_of(folder));
}

namespace {

// How many flushes wait at once. The file system commits its journal once for all the
// flushes waiting at that moment, so a thousand small files flushed side by side cost a
// few commits, where one after another they cost a commit each.
constexpr std::size_t kFlushesAtOnce = 16;

// `flush_one` for every path, several at a time; the first failure answers, and no new
// flush starts after it.
Status flush_side_by_side(const std::vector<fs::path>& paths, Status (*flush_one)(const fs::path&)) {
    std::atomic<std::size_t> next{0};
    std::mutex failure_lock;
    Status failure = ok();
    std::atomic<bool> failed{false};
    auto work = [&] {
        // The shared index hands each path to one thread. `failed` is read before each new flush,
        // while flushes already running are left to finish.
        for (std::size_t at = next++; at < paths.size() && !failed; at = next++) {
            Status flushed = flush_one(paths[at]);
            if (flushed) continue;
            std::lock_guard lock(failure_lock);
            // Only the first thread to set the flag stores its error; later failures are dropped.
            if (!failed.exchange(true)) failure = std::move(flushed);
        }
    };
    {
        // The inner block joins the helpers as it ends, so `failure` is returned without the lock
        // and no thread outlives the locals it refers to.
        std::vector<std::jthread> helpers;
        // The calling thread works too, so 40 paths get 15 helpers, 3 paths get 2, and one path or
        // none gets no helper.
        for (std::size_t t = 1; t < std::min(kFlushesAtOnce, paths.size()); ++t) helpers.emplace_back(work);
        work();
    }
    return failure;
}

}  // namespace

Status FlushBatch::add_written_file(fs::path file) {
    VKR_TRY(count(Operation::FlushFile));
    UniqueFd fd(::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return io_failure("open", file, errno);
    // Offset 0 with length 0 means the whole file. This starts the writing without making anything
    // durable, so the file still joins the list that `flush()` waits for, and FlushFile is counted
    // once here and again there.
    if (::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return io_failure("write-back", file, errno);
    if (fd.close_checked() != 0) return io_failure("close", file, errno);
    add_file(std::move(file));
    return ok();
}

// The lists are read without `lock_`, so adding from other threads must be finished before this
// call. They are cleared only after both passes succeed.
Status FlushBatch::flush() {
    VKR_TRY(flush_side_by_side(files_, flush_existing_file));
    // The names only after the files they name.
    VKR_TRY(flush_side_by_side(folders_, flush_folder));
    files_.clear();
    folders_.clear();
    return ok();
}

Status copy_file(const fs::path& from, const fs::path& to, FlushBatch* batch,
                 const std::function<Status(std::string_view)>& each_block) {
    // The source opens first, so a refused source leaves an existing target untouched. `from` and
    // `to` must not be the same file, since creating the target empties it before the first read.
    UniqueFd source = VKR_TRY(open_for_reading(from));
    UniqueFd target = VKR_TRY(create_file(to, Creation::Replace));
    // Not zeroed: every byte written was read first.
    const auto block = std::make_unique_for_overwrite<char[]>(kCopyBlock);
    for (;;) {
        const std::size_t got = VKR_TRY(read_some(source.get(), std::span<char>(block.get(), kCopyBlock)));
        if (got == 0) break;
        const std::string_view bytes(block.get(), got);
        // Runs before the write, so a failure here keeps this block out of the copy. The blocks
        // already written stay at `to` for the caller to clear away.
        if (each_block) VKR_TRY(each_block(bytes));
        VKR_TRY(write_all(target.get(), bytes));
    }
    if (batch == nullptr) {
        VKR_TRY(flush_file(target.get()));
        return close_file(target);
    }
    // Only starts the write-back; the batch waits for it.
    VKR_TRY(count(Operation::FlushFile));
    if (::sync_file_range(target.get(), 0, 0, SYNC_FILE_RANGE_WRITE) != 0) return io_failure("write-back", to, errno);
    VKR_TRY(close_file(target));
    batch->add_file(to);
    return ok();
}

Status replace_file_content(const fs::path& target, const fs::path& partial_name, std::string_view bytes) {
    bool created = false;
    // A lambda, so that an early return from any `VKR_TRY` still reaches the clean-up below.
    auto write_then_move = [&]() -> Status {
        // `New` refuses an existing entry, so `partial_name` must be free. `created` then stays
        // false, and the clean-up does not remove an entry that this call did not make.
        UniqueFd fd = VKR_TRY(create_file(partial_name, Creation::New));
        created = true;
        VKR_TRY(write_all(fd.get(), bytes));
        // Flushed before the rename: otherwise a crash could leave the target's name on a file
        // whose bytes never reached the disk.
        VKR_TRY(flush_file(fd.get()));
        VKR_TRY(close_file(fd));
        return rename_replacing(partial_name, target);
    };
    Status written = write_then_move();
    // Whatever step failed after the create, no temporary file of ours stays behind (after
    // the rename there is none left; a failed create made nothing of ours). Not counted: a
    // fault planned for the write must not move to the cleaning up.
    if (!written && created) ::unlink(partial_name.c_str());
    return written;
}

std::uint64_t flush_wait_nanoseconds() { return g_flush_wait_ns.load(); }

void FaultInjection::reset() {
    g_fault_at.store(0);
    // With no kind planned, the old nth and sticky values are not read, so they can stay until
    // `plan_for_kind` sets them again.
    g_fault_kind.store(kKindNone);
    g_fault_kind_seen.store(0);
    g_planned_change = nullptr;
    g_recording.store(false);
    g_operations.store(0);
    std::lock_guard lock(g_log_mutex);
    g_log.clear();
}

void FaultInjection::plan(std::uint64_t at, Action action) {
    g_fault_exits.store(action == Action::Exit);
    // After 7 operations, `at` = 1 stores 8, the number the next operation gets. The action is
    // stored first, so it is in place once the number matches.
    g_fault_at.store(g_operations.load() + at);
}

namespace {

void plan_for_kind(Operation kind, std::uint64_t nth, bool every_later) {
    g_fault_kind_seen.store(0);
    g_fault_kind_nth.store(nth);
    g_fault_kind_sticky.store(every_later);
    // Stored last, because this switches the plan on: until then `kind_fault_due` does not match
    // the new kind.
    g_fault_kind.store(static_cast<int>(kind));
}

}  // namespace

void FaultInjection::plan_kind(Operation kind, std::uint64_t nth, bool every_later) {
    // A change left from an earlier plan would make `count()` run it instead of failing the
    // operation.
    g_planned_change = nullptr;
    plan_for_kind(kind, nth, every_later);
}

void FaultInjection::plan_change(Operation kind, std::uint64_t nth, std::function<void()> change) {
    // An empty function turns this into a planned failure, since `count()` runs a change only when
    // there is one.
    g_planned_change = std::move(change);
    plan_for_kind(kind, nth, false);
}

// Earlier entries are kept; only `reset()` empties the log.
void FaultInjection::record() { g_recording.store(true); }

std::uint64_t FaultInjection::operations() { return g_operations.load(); }

std::vector<Operation> FaultInjection::log() {
    // The copy is made under the lock, so the log can be read while other threads still add to it.
    std::lock_guard lock(g_log_mutex);
    return g_log;
}

}  // namespace vkr::files
