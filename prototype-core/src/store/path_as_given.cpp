#include "store/path_as_given.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string_view>

#include "store/side_files.h"

namespace vkr::store {
namespace {

sqlite3_vfs* g_unix = nullptr;

// A file of these layers: the default layer's file right behind it, and for a database the
// name it was opened by, from which SQLite names its shared-memory file.
struct LayerFile {
    sqlite3_file base;
    sqlite3_file* inner;
    const char* database_name;
};

sqlite3_file* inner(sqlite3_file* file) { return reinterpret_cast<LayerFile*>(file)->inner; }

int file_close(sqlite3_file* f) { return inner(f)->pMethods->xClose(inner(f)); }
int file_read(sqlite3_file* f, void* into, int amount, sqlite3_int64 offset) {
    return inner(f)->pMethods->xRead(inner(f), into, amount, offset);
}
int file_write(sqlite3_file* f, const void* bytes, int amount, sqlite3_int64 offset) {
    return inner(f)->pMethods->xWrite(inner(f), bytes, amount, offset);
}
int file_truncate(sqlite3_file* f, sqlite3_int64 size) { return inner(f)->pMethods->xTruncate(inner(f), size); }
int file_sync(sqlite3_file* f, int flags) { return inner(f)->pMethods->xSync(inner(f), flags); }
int file_size(sqlite3_file* f, sqlite3_int64* size) { return inner(f)->pMethods->xFileSize(inner(f), size); }
int file_lock(sqlite3_file* f, int level) { return inner(f)->pMethods->xLock(inner(f), level); }
int file_unlock(sqlite3_file* f, int level) { return inner(f)->pMethods->xUnlock(inner(f), level); }
int file_check_reserved(sqlite3_file* f, int* out) { return inner(f)->pMethods->xCheckReservedLock(inner(f), out); }
int file_control(sqlite3_file* f, int op, void* arg) { return inner(f)->pMethods->xFileControl(inner(f), op, arg); }
int file_sector_size(sqlite3_file* f) { return inner(f)->pMethods->xSectorSize(inner(f)); }
int file_device_characteristics(sqlite3_file* f) { return inner(f)->pMethods->xDeviceCharacteristics(inner(f)); }

// The shared-memory file is opened by the first map of a database in write-ahead mode,
// under the database's name followed by "-shm": that opening is judged.
int file_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    const char* name = reinterpret_cast<LayerFile*>(f)->database_name;
    const JudgedOpening judged(name ? std::string_view(name) : std::string_view(), "-shm");
    return inner(f)->pMethods->xShmMap(inner(f), region, size, extend, out);
}
int file_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
    return inner(f)->pMethods->xShmLock(inner(f), offset, n, flags);
}
void file_shm_barrier(sqlite3_file* f) { inner(f)->pMethods->xShmBarrier(inner(f)); }
int file_shm_unmap(sqlite3_file* f, int delete_flag) { return inner(f)->pMethods->xShmUnmap(inner(f), delete_flag); }
int file_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
    return inner(f)->pMethods->xFetch(inner(f), offset, amount, out);
}
int file_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return inner(f)->pMethods->xUnfetch(inner(f), offset, page);
}

// For a default layer whose files have shared memory and memory maps (the Unix one's do).
constexpr sqlite3_io_methods kFullMethods = {
    .iVersion = 3,
    .xClose = file_close,
    .xRead = file_read,
    .xWrite = file_write,
    .xTruncate = file_truncate,
    .xSync = file_sync,
    .xFileSize = file_size,
    .xLock = file_lock,
    .xUnlock = file_unlock,
    .xCheckReservedLock = file_check_reserved,
    .xFileControl = file_control,
    .xSectorSize = file_sector_size,
    .xDeviceCharacteristics = file_device_characteristics,
    .xShmMap = file_shm_map,
    .xShmLock = file_shm_lock,
    .xShmBarrier = file_shm_barrier,
    .xShmUnmap = file_shm_unmap,
    .xFetch = file_fetch,
    .xUnfetch = file_unfetch,
};

// For one whose files have neither: SQLite then keeps no database in write-ahead mode.
constexpr sqlite3_io_methods without_shared_memory(sqlite3_io_methods methods) {
    methods.iVersion = 1;
    methods.xShmMap = nullptr;
    methods.xShmLock = nullptr;
    methods.xShmBarrier = nullptr;
    methods.xShmUnmap = nullptr;
    methods.xFetch = nullptr;
    methods.xUnfetch = nullptr;
    return methods;
}
constexpr sqlite3_io_methods kPlainMethods = without_shared_memory(kFullMethods);

// The database itself, its rollback journal, its write-ahead log and a multi-database journal
// are opened by SQLite through this call, each under its own full name: that opening is
// judged. (Temporary files have no name.)
int layer_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
    auto* file = reinterpret_cast<LayerFile*>(f);
    file->base.pMethods = nullptr;
    file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
    file->inner->pMethods = nullptr;
    file->database_name = (flags & SQLITE_OPEN_MAIN_DB) ? name : nullptr;
    constexpr int kJudged = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_WAL | SQLITE_OPEN_SUPER_JOURNAL;
    int rc = SQLITE_OK;
    {
        const JudgedOpening judged(name && (flags & kJudged) ? std::string_view(name) : std::string_view(), "");
        rc = g_unix->xOpen(g_unix, name, file->inner, flags, out_flags);
    }
    // A file the default layer set up is closed through this one, even after a failure.
    if (file->inner->pMethods != nullptr) {
        const bool full = file->inner->pMethods->iVersion >= 3 && file->inner->pMethods->xShmMap != nullptr &&
                          file->inner->pMethods->xFetch != nullptr;
        file->base.pMethods = full ? &kFullMethods : &kPlainMethods;
    }
    return rc;
}

int path_as_given(sqlite3_vfs*, const char* path, int size, char* out) {
    if (path[0] != '/') return g_unix->xFullPathname(g_unix, path, size, out);
    const std::size_t length = std::strlen(path);
    if (size <= 0 || length >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, path, length + 1);
    return SQLITE_OK;
}

// The default layer's calls, with files opened as above; the calls that take the layer
// itself never look at it beyond its name and size.
sqlite3_vfs make_layer(const char* name) {
    sqlite3_vfs layer = *g_unix;
    layer.szOsFile = static_cast<int>(sizeof(LayerFile)) + g_unix->szOsFile;
    layer.zName = name;
    layer.pNext = nullptr;
    layer.xOpen = layer_open;
    return layer;
}

sqlite3_vfs g_judged;
sqlite3_vfs g_path_as_given;
bool g_registered = false;

void register_layers() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        g_unix = sqlite3_vfs_find("unix");
        if (g_unix == nullptr || !judge_side_file_opens()) return;
        g_judged = make_layer("vkr-side-files-judged");
        g_path_as_given = make_layer("vkr-path-as-given");
        g_path_as_given.xFullPathname = path_as_given;
        g_registered = sqlite3_vfs_register(&g_judged, 0) == SQLITE_OK &&
                       sqlite3_vfs_register(&g_path_as_given, 0) == SQLITE_OK;
    });
}

}  // namespace

const char* side_files_judged_vfs() {
    register_layers();
    return g_registered ? g_judged.zName : nullptr;
}

const char* path_as_given_vfs() {
    register_layers();
    return g_registered ? g_path_as_given.zName : nullptr;
}

}  // namespace vkr::store
