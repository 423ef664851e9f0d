#pragma once
// How SQLite failures travel. Every failure of this module is a vkr::Error whose code names
// the condition a caller is most likely to map ("SQLITE_BUSY", "SQLITE_CONSTRAINT",
// "SQLITE_NOTADB" ...) or, for any other failure, the step that failed ("SQLITE_OPEN",
// "SQLITE_PREPARE", "SQLITE_STEP" ...). The detail keeps SQLite's extended result code and
// its message word for word, so a store can still tell a trigger's RAISE(ABORT,'append_only')
// from a duplicate key, or hand SQLite's own message on as its error text; a side file that
// was refused on the way (store/side_files.h) is named on a line of its own after it.
#include <optional>
#include <string_view>

#include "base/error.h"

namespace vkr::store {

// Codes named after the step that failed, used when the SQLite result code is not one of
// the conditions below.
inline constexpr std::string_view kOpenFailed = "SQLITE_OPEN";
inline constexpr std::string_view kExecFailed = "SQLITE_EXEC";
inline constexpr std::string_view kPrepareFailed = "SQLITE_PREPARE";
inline constexpr std::string_view kBindFailed = "SQLITE_BIND";
inline constexpr std::string_view kStepFailed = "SQLITE_STEP";
inline constexpr std::string_view kColumnFailed = "SQLITE_COLUMN";
inline constexpr std::string_view kBackupFailed = "SQLITE_BACKUP";
inline constexpr std::string_view kNoRow = "SQLITE_NO_ROW";
inline constexpr std::string_view kClosed = "SQLITE_CLOSED";

// What SQLite reported, read back from an Error made by this module.
struct SqliteFailure {
    int extended_code = 0;     // e.g. SQLITE_CONSTRAINT_TRIGGER
    std::string_view message;  // sqlite3_errmsg text, e.g. "append_only"; never a side file's path

    int primary_code() const { return extended_code & 0xff; }
};

// The SQLite side of `error`, or nothing when the error was not made by this module. The
// message views into `error.detail`, so `error` must outlive the result.
std::optional<SqliteFailure> sqlite_failure(const Error& error);

// Builds the Error for a failed SQLite call. `step_code` is used unless the primary result
// code is one of the mapped conditions.
Error sqlite_error(std::string_view step_code, int extended_code, std::string_view message);

}  // namespace vkr::store
