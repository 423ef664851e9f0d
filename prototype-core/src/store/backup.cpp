#include "store/backup.h"

#include <sqlite3.h>

#include "store/failure.h"

namespace vkr::store {

Status backup_into(const Connection& source, Connection& destination, int pages_per_step,
                   const std::function<Status()>& before_step) {
    sqlite3* from = source.native_handle();
    sqlite3* to = destination.native_handle();
    if (!from || !to) {
        return std::unexpected(sqlite_error(kClosed, SQLITE_MISUSE, "connection is closed"));
    }
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        // sqlite3_backup_init reports its failure on the destination connection.
        return std::unexpected(sqlite_error(kBackupFailed, sqlite3_extended_errcode(to), sqlite3_errmsg(to)));
    }
    // A step of zero pages copies nothing and would never finish.
    const int pages = pages_per_step > 0 ? pages_per_step : -1;
    int rc = SQLITE_OK;
    Status stopped = ok();
    do {
        if (before_step && !(stopped = before_step())) break;
        rc = sqlite3_backup_step(backup, pages);
    } while (rc == SQLITE_OK);
    // Finished on every path: an unfinished backup keeps the destination locked.
    const int finish_rc = sqlite3_backup_finish(backup);
    if (!stopped) return stopped;
    if (rc != SQLITE_DONE) {
        return std::unexpected(sqlite_error(kBackupFailed, rc, sqlite3_errstr(rc)));
    }
    if (finish_rc != SQLITE_OK) {
        return std::unexpected(sqlite_error(kBackupFailed, sqlite3_extended_errcode(to), sqlite3_errmsg(to)));
    }
    return ok();
}

Status backup_to_file(const Connection& source, std::string_view path, const BackupOptions& options) {
    Connection destination = VKR_TRY(Connection::open(path, {
                                                                .mode = OpenMode::ReadWriteCreate,
                                                                .busy_timeout = options.busy_timeout,
                                                                .no_follow = options.no_follow,
                                                            }));
    if (!options.durable) {
        VKR_TRY(destination.set_pragma_word("journal_mode", "OFF"));
        VKR_TRY(destination.set_pragma_int("synchronous", 0));
    }
    return backup_into(source, destination, options.pages_per_step, options.before_step);
}

}  // namespace vkr::store
