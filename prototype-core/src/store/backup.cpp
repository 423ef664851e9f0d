#include "store/backup.h"

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "store/failure.h"
#include "store/path_as_given.h"

namespace vkr::store {
namespace {

// A file-system layer for copies that nobody reads while they are written: SQLite writes a
// page at a time, and a page per system call makes the kernel's per-call work cost more than
// the copying. Writes that follow one another on the file are gathered here and handed to
// the default layer in blocks; anything that looks at the file (a read of gathered bytes, its
// size, a sync, a truncation, a lock change, closing it) sends the gathered bytes first.
// The default layer writes at most 128 KiB - 1 bytes a call (it masks larger counts), so a
// block is 64 KiB: sixteen 4 KiB pages a call instead of one.
constexpr int kGatherBytes = 64 * 1024;
constexpr const char* kGatheringVfsName = "vkr-gathered-writes";

struct GatheringFile {
    sqlite3_file base;
    sqlite3_file* inner;
    char* pending;
    sqlite3_int64 pending_offset;
    int pending_bytes;
};

sqlite3_vfs* g_default_vfs = nullptr;
sqlite3_vfs g_gathering_vfs;

GatheringFile* gathering(sqlite3_file* file) { return reinterpret_cast<GatheringFile*>(file); }

int send_pending(GatheringFile* file) {
    if (file->pending_bytes == 0) return SQLITE_OK;
    const int rc = file->inner->pMethods->xWrite(file->inner, file->pending, file->pending_bytes, file->pending_offset);
    file->pending_bytes = 0;
    return rc;
}

int gathering_close(sqlite3_file* f) {
    GatheringFile* file = gathering(f);
    const int sent = send_pending(file);
    const int closed = file->inner->pMethods ? file->inner->pMethods->xClose(file->inner) : SQLITE_OK;
    std::free(file->pending);
    file->pending = nullptr;
    return sent != SQLITE_OK ? sent : closed;
}

int gathering_read(sqlite3_file* f, void* into, int amount, sqlite3_int64 offset) {
    GatheringFile* file = gathering(f);
    if (file->pending_bytes > 0 && offset < file->pending_offset + file->pending_bytes &&
        offset + amount > file->pending_offset) {
        if (const int rc = send_pending(file); rc != SQLITE_OK) return rc;
    }
    return file->inner->pMethods->xRead(file->inner, into, amount, offset);
}

int gathering_write(sqlite3_file* f, const void* bytes, int amount, sqlite3_int64 offset) {
    GatheringFile* file = gathering(f);
    const bool follows = file->pending_bytes > 0 && offset == file->pending_offset + file->pending_bytes;
    if (follows && file->pending_bytes + amount <= kGatherBytes) {
        std::memcpy(file->pending + file->pending_bytes, bytes, static_cast<std::size_t>(amount));
        file->pending_bytes += amount;
        return SQLITE_OK;
    }
    if (const int rc = send_pending(file); rc != SQLITE_OK) return rc;
    if (amount >= kGatherBytes) return file->inner->pMethods->xWrite(file->inner, bytes, amount, offset);
    std::memcpy(file->pending, bytes, static_cast<std::size_t>(amount));
    file->pending_offset = offset;
    file->pending_bytes = amount;
    return SQLITE_OK;
}

int gathering_truncate(sqlite3_file* f, sqlite3_int64 size) {
    GatheringFile* file = gathering(f);
    if (const int rc = send_pending(file); rc != SQLITE_OK) return rc;
    return file->inner->pMethods->xTruncate(file->inner, size);
}

int gathering_sync(sqlite3_file* f, int flags) {
    GatheringFile* file = gathering(f);
    if (const int rc = send_pending(file); rc != SQLITE_OK) return rc;
    return file->inner->pMethods->xSync(file->inner, flags);
}

int gathering_file_size(sqlite3_file* f, sqlite3_int64* size) {
    GatheringFile* file = gathering(f);
    if (const int rc = send_pending(file); rc != SQLITE_OK) return rc;
    return file->inner->pMethods->xFileSize(file->inner, size);
}

int gathering_lock(sqlite3_file* f, int level) {
    GatheringFile* file = gathering(f);
    return file->inner->pMethods->xLock(file->inner, level);
}

int gathering_unlock(sqlite3_file* f, int level) {
    GatheringFile* file = gathering(f);
    // Another connection may read the file once the lock is gone.
    if (const int rc = send_pending(file); rc != SQLITE_OK) return rc;
    return file->inner->pMethods->xUnlock(file->inner, level);
}

int gathering_check_reserved(sqlite3_file* f, int* out) {
    GatheringFile* file = gathering(f);
    return file->inner->pMethods->xCheckReservedLock(file->inner, out);
}

int gathering_file_control(sqlite3_file* f, int op, void* arg) {
    GatheringFile* file = gathering(f);
    if (const int rc = send_pending(file); rc != SQLITE_OK) return rc;
    return file->inner->pMethods->xFileControl(file->inner, op, arg);
}

int gathering_sector_size(sqlite3_file* f) {
    GatheringFile* file = gathering(f);
    return file->inner->pMethods->xSectorSize(file->inner);
}

int gathering_device_characteristics(sqlite3_file* f) {
    GatheringFile* file = gathering(f);
    return file->inner->pMethods->xDeviceCharacteristics(file->inner);
}

// The copy is never opened in write-ahead mode and never memory-mapped: no shared memory
// and no mapped pages to hand on.
const sqlite3_io_methods kGatheringMethods = {
    .iVersion = 1,
    .xClose = gathering_close,
    .xRead = gathering_read,
    .xWrite = gathering_write,
    .xTruncate = gathering_truncate,
    .xSync = gathering_sync,
    .xFileSize = gathering_file_size,
    .xLock = gathering_lock,
    .xUnlock = gathering_unlock,
    .xCheckReservedLock = gathering_check_reserved,
    .xFileControl = gathering_file_control,
    .xSectorSize = gathering_sector_size,
    .xDeviceCharacteristics = gathering_device_characteristics,
    .xShmMap = nullptr,
    .xShmLock = nullptr,
    .xShmBarrier = nullptr,
    .xShmUnmap = nullptr,
    .xFetch = nullptr,
    .xUnfetch = nullptr,
};

int gathering_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    GatheringFile* file = gathering(f);
    file->base.pMethods = nullptr;
    file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
    file->pending = nullptr;
    file->pending_offset = 0;
    file->pending_bytes = 0;
    const int rc = g_default_vfs->xOpen(g_default_vfs, name, file->inner, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    file->pending = static_cast<char*>(std::malloc(kGatherBytes));
    if (file->pending == nullptr) {
        file->inner->pMethods->xClose(file->inner);
        return SQLITE_NOMEM;
    }
    file->base.pMethods = &kGatheringMethods;
    return SQLITE_OK;
}

// Registered once, never as the default; every call but opening a file goes to the program's
// own layer as it is.
const char* gathering_vfs() {
    static std::once_flag registered;
    static bool usable = false;
    std::call_once(registered, [] {
        // Over the program's own layer: nothing of the copy's is opened unjudged either.
        const char* judged = side_files_judged_vfs();
        g_default_vfs = judged != nullptr ? sqlite3_vfs_find(judged) : nullptr;
        if (g_default_vfs == nullptr) return;
        g_gathering_vfs = *g_default_vfs;
        g_gathering_vfs.szOsFile = static_cast<int>(sizeof(GatheringFile)) + g_default_vfs->szOsFile;
        g_gathering_vfs.zName = kGatheringVfsName;
        g_gathering_vfs.pNext = nullptr;
        g_gathering_vfs.xOpen = gathering_open;
        usable = sqlite3_vfs_register(&g_gathering_vfs, 0) == SQLITE_OK;
    });
    return usable ? kGatheringVfsName : nullptr;
}

}  // namespace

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
                                                                .vfs = options.durable ? nullptr : gathering_vfs(),
                                                            }));
    if (!options.durable) {
        VKR_TRY(destination.set_pragma_word("journal_mode", "OFF"));
        VKR_TRY(destination.set_pragma_int("synchronous", 0));
    }
    return backup_into(source, destination, options.pages_per_step, options.before_step);
}

}  // namespace vkr::store
