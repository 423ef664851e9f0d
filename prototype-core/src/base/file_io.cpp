/*
 * Wraps the POSIX file calls so that each failure comes back as an Error built from errno. Reads
 * funnel through read_chunk and read_to_end_limited, which grow the caller's string chunk by chunk
 * and trim it to what arrived. The capped path first opens with open_regular_file, then checks
 * size and content against the cap in read_opened_file_limited. UniqueFd holds each descriptor
 * opened here, so early returns need no cleanup of their own.
 */
#include "base/file_io.h"

#include "base/utf8_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace vkr {
namespace {

// Bounds for the growing part of a chunk; spare capacity in the buffer can make a single read
// larger than the upper one.
constexpr std::size_t kFirstChunk = 8 * 1024;
constexpr std::size_t kLargestChunk = 1024 * 1024;

// The path is empty when the caller has just a descriptor; the text then reads like "read: " plus
// the system message.
std::string describe(std::string_view what, const std::filesystem::path& path, int err) {
    std::string text(what);
    if (!path.empty()) {
        text += " ";
        text += path.string();
    }
    text += ": ";
    text += std::strerror(err);
    return text;
}

std::unexpected<Error> fail_from_errno(std::string_view what, const std::filesystem::path& path,
                                       int err) {
    // ENOTDIR means that a part of the path used as a folder is something else, so the file cannot
    // exist there either.
    const bool missing = err == ENOENT || err == ENOTDIR;
    return fail(std::string(missing ? kFileNotFound : kFileIo), describe(what, path, err));
}

const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "symbolic link";
    if (S_ISDIR(mode)) return "folder";
    if (S_ISFIFO(mode)) return "FIFO";
    if (S_ISSOCK(mode)) return "socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "device";
    return "special file";
}

// Stops at the largest size_t instead of wrapping: the maximum plus 1 stays the maximum, where a
// wrapped sum of 0 would make a read limit that reads nothing.
std::size_t saturating_add(std::size_t a, std::size_t b) {
    return a > std::numeric_limits<std::size_t>::max() - b ? std::numeric_limits<std::size_t>::max()
                                                            : a + b;
}

}  // namespace

Result<std::size_t> read_chunk(int fd, std::span<char> into) {
    for (;;) {
        const ssize_t n = ::read(fd, into.data(), into.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        // Any error but EINTR ends the loop. The path is left empty because just the descriptor is
        // known here.
        if (errno != EINTR) return fail_from_errno("read", {}, errno);
    }
}

Result<std::size_t> read_to_end_limited(int fd, std::size_t limit, std::string& buffer) {
    std::size_t remaining = limit;
    std::size_t appended = 0;
    while (remaining > 0) {
        const std::size_t start = buffer.size();
        // Chunks grow with what has been read so far (fewer system calls on large
        // sources) and use spare room the caller reserved; never past the limit.
        const std::size_t growing = std::clamp(appended, kFirstChunk, kLargestChunk);
        const std::size_t spare = buffer.capacity() - start;
        // With 20,000 bytes appended, 50,000 spare and 30,000 remaining, the larger of the first
        // two is 50,000 and the chunk becomes 30,000. The chunk is at least 1 while the loop runs,
        // so a read of 0 bytes can only mean the end of the source.
        const std::size_t chunk = std::min(remaining, std::max(growing, spare));
        try {
            buffer.resize(start + chunk);
        } catch (const std::bad_alloc&) {
            return fail("OUT_OF_MEMORY", "read buffer");
        } catch (const std::length_error&) {
            return fail("OUT_OF_MEMORY", "read buffer");
        }
        auto got = read_chunk(fd, std::span<char>(buffer.data() + start, chunk));
        // The buffer was enlarged before the read, so it is cut back to the bytes that came. This
        // must happen before the error return too, or filler bytes would stay behind the real
        // content.
        buffer.resize(start + (got ? *got : 0));
        if (!got) return std::unexpected(std::move(got).error());
        if (*got == 0) break;
        remaining -= *got;
        appended += *got;
    }
    return appended;
}

Result<std::string> read_file_bytes(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return fail_from_errno("open", path, errno);
    std::string bytes;
    struct stat info {};
    // The size is a hint for the reservation, not a limit: when fstat fails or reports 0, the read
    // below still runs to the end.
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        try {
            // One spare byte lets the final read see the end without growing the buffer.
            bytes.reserve(static_cast<std::size_t>(info.st_size) + 1);
        } catch (const std::exception&) {
            return fail("OUT_OF_MEMORY", path.string());
        }
    }
    VKR_TRY(read_to_end_limited(fd.get(), bytes.max_size(), bytes));
    return bytes;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
    std::string text = VKR_TRY(read_file_bytes(path));
    if (utf8_scan::first_invalid_offset(text)) return fail("FILE_NOT_UTF8", path.string());
    return text;
}

Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes) {
    // Truncation happens at the open, so the former content is gone even if a later write fails.
    // The umask narrows the 0666 mode of a new file.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
    if (!fd.valid()) return fail_from_errno("create", path, errno);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail_from_errno("write", path, errno);
        }
        // A write may take fewer bytes than offered; the loop goes on with the rest. Empty input
        // skips the loop and leaves an empty file.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Some file systems report a failed write only at close.
    if (fd.close_checked() != 0) return fail_from_errno("close", path, errno);
    return ok();
}

Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return fail_from_errno("rename", from, errno);
    return ok();
}

Result<UniqueFd> open_regular_file(const std::filesystem::path& path) {
    // O_NOFOLLOW refuses a final symbolic link; O_NONBLOCK keeps a FIFO without a writer
    // from hanging the open. The kind is then judged on what was actually opened.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) {
        // Saved first, because building the message can change errno.
        const int err = errno;
        if (err == ELOOP) return fail(std::string(kFileNotRegular), describe("symbolic link", path, err));
        // A socket cannot be opened at all; it is still "not a regular file".
        if (err == ENXIO) return fail(std::string(kFileNotRegular), describe("socket or device", path, err));
        return fail_from_errno("open", path, err);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail_from_errno("stat", path, errno);
    // Folders, devices and FIFOs do open with these flags and are refused here; UniqueFd then
    // closes them.
    if (!S_ISREG(info.st_mode)) {
        return fail(std::string(kFileNotRegular), std::string(kind_of(info.st_mode)) + " " + path.string());
    }
    // O_NONBLOCK was needed for the open alone. Just that bit is cleared and the other status
    // flags are kept.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return fail_from_errno("fcntl", path, errno);
    }
    return fd;
}

Result<std::string> read_opened_file_limited(int fd, std::uint64_t max_bytes) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail_from_errno("stat", {}, errno);
    if (!S_ISREG(info.st_mode)) return fail(std::string(kFileNotRegular), kind_of(info.st_mode));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Refuses an oversized file before any buffer is reserved, so the reservation below never
    // exceeds the cap plus one byte.
    if (size > max_bytes) {
        return fail(std::string(kFileTooLarge), std::to_string(size) + " > " + std::to_string(max_bytes));
    }
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size) + 1);
    } catch (const std::exception&) {
        return fail("OUT_OF_MEMORY", "file buffer");
    }
    // One byte past the cap is enough to tell a file that grew from one that fits.
    const std::size_t read_limit = saturating_add(static_cast<std::size_t>(max_bytes), 1);
    VKR_TRY(read_to_end_limited(fd, read_limit, bytes));
    // With a cap of 16 the read stops at 17 bytes: 16 pass, 17 are refused. This catches content
    // that the size from fstat did not show.
    if (bytes.size() > max_bytes) {
        return fail(std::string(kFileTooLarge), "grew past " + std::to_string(max_bytes) + " while read");
    }
    return bytes;
}

Result<std::string> read_regular_file_limited(const std::filesystem::path& path,
                                              std::uint64_t max_bytes) {
    UniqueFd fd = VKR_TRY(open_regular_file(path));
    return read_opened_file_limited(fd.get(), max_bytes);
}

}  // namespace vkr
