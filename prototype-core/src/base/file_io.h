#pragma once
// Whole-stream and whole-file reads and writes with the program's own rules: reads are
// bounded, interrupted system calls are retried, and failures come back as values.
//
// Error codes (the errno text goes into `detail`; callers map codes to their own):
//   "FILE_NOT_FOUND"    the path, or a folder on it, does not exist
//   "FILE_NOT_REGULAR"  a symbolic link, FIFO, socket, device or folder where a regular
//                       file is required (the kind is named in `detail`)
//   "FILE_TOO_LARGE"    more bytes than the caller's cap
//   "FILE_NOT_UTF8"     a text file whose bytes are not well-formed UTF-8
//   "FILE_IO"           any other system error
//   "OUT_OF_MEMORY"     the buffer could not grow
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/unique_fd.h"

namespace vkr {

// The codes that other modules produce for their own file reads too, or test for.
inline constexpr std::string_view kFileNotFound = "FILE_NOT_FOUND";
inline constexpr std::string_view kFileNotRegular = "FILE_NOT_REGULAR";
inline constexpr std::string_view kFileTooLarge = "FILE_TOO_LARGE";
inline constexpr std::string_view kFileIo = "FILE_IO";

// One read(2) into `into`, retried while interrupted by a signal. Returns the byte count
// (0 at the end of the source) or "FILE_IO".
Result<std::size_t> read_chunk(int fd, std::span<char> into);

// Appends to `buffer` what `fd` yields until its end or until `limit` bytes have been
// appended, whichever comes first. Reaching the limit is a success and reads nothing more,
// so bytes past the limit stay in the source. On a read error the bytes read before it
// stay in `buffer`. Returns the number of bytes appended.
Result<std::size_t> read_to_end_limited(int fd, std::size_t limit, std::string& buffer);

// The whole file as bytes; no size cap, so only for files the program itself controls.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// The whole file as text; "FILE_NOT_UTF8" when it is not well-formed UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Creates the file or truncates an existing one, then writes all bytes.
Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes);

// Moves `from` to the name `to` on the same volume, replacing an existing file there.
// Never copies: a move between volumes fails with "FILE_IO".
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Opens `path` for reading only if it is a regular file, without following a final
// symbolic link and without blocking on a FIFO. The kind is checked on the opened
// descriptor, so a swap of the path between check and read cannot slip a FIFO or device
// in. The descriptor is returned in blocking mode.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

// The whole content of an opened regular file, refused with "FILE_TOO_LARGE" when it holds
// more than `max_bytes` - judged by its size and again by what is read, so a file that
// grows meanwhile is refused too (never more than max_bytes + 1 bytes are read).
Result<std::string> read_opened_file_limited(int fd, std::uint64_t max_bytes);

// The reader for every file of the data directory and of backups: open_regular_file, then
// read_opened_file_limited.
Result<std::string> read_regular_file_limited(const std::filesystem::path& path,
                                              std::uint64_t max_bytes);

}  // namespace vkr
