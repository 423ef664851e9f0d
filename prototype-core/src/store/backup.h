#pragma once
// Online backup: a consistent copy of a live database, including what is committed but still
// only in its write-ahead log, taken through SQLite's backup interface rather than by copying
// files (a file copy can catch a database between two writes and misses the log).
#include <chrono>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "store/connection.h"

namespace vkr::store {

struct BackupOptions {
    // Pages copied per step; zero or less copies everything in one step. Small steps let
    // writers of the source in between, at the cost of restarting when one of them writes.
    int pages_per_step = -1;
    // For the destination connection that backup_to_file opens.
    std::chrono::milliseconds busy_timeout{5000};
    bool no_follow = true;
    // False: the destination keeps no rollback journal and SQLite never waits for the disk
    // while copying, for a caller that flushes the file itself once it is complete and
    // throws the file away when the copy fails (a crash mid-copy leaves it unusable).
    bool durable = true;
    // Called before every step; a failure it returns ends the copy with that failure. A
    // caller that must be able to stop a long copy between steps (or count them) hooks in
    // here.
    std::function<Status()> before_step;
};

// Copies the main database of `source` into the database file at `path`, created when
// missing and replaced whole when present. A busy or locked database at any step ends the
// copy with "SQLITE_BUSY" / "SQLITE_LOCKED"; other failures are "SQLITE_BACKUP" or the code
// of opening the destination. The copy is complete, and synced to disk unless not `durable`,
// when this succeeds.
Status backup_to_file(const Connection& source, std::string_view path, const BackupOptions& options = {});

// The same into an open connection (for example an in-memory database).
Status backup_into(const Connection& source, Connection& destination, int pages_per_step = -1,
                   const std::function<Status()>& before_step = {});

}  // namespace vkr::store
