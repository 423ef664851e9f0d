#include "store/path_as_given.h"

#include <sqlite3.h>

#include <cstring>
#include <mutex>

namespace vkr::store {
namespace {

sqlite3_vfs* g_default = nullptr;

int full_pathname(sqlite3_vfs*, const char* path, int size, char* out) {
    if (path[0] != '/') return g_default->xFullPathname(g_default, path, size, out);
    const std::size_t length = std::strlen(path);
    if (size <= 0 || length >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    std::memcpy(out, path, length + 1);
    return SQLITE_OK;
}

// Every call but the path's goes to the default layer, which opened the file and knows it.
sqlite3_vfs make_layer() {
    sqlite3_vfs layer{};
    layer.iVersion = 2;
    layer.szOsFile = g_default->szOsFile;
    layer.mxPathname = g_default->mxPathname;
    layer.zName = "vkr-path-as-given";
    layer.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
        return g_default->xOpen(g_default, name, file, flags, out_flags);
    };
    layer.xDelete = [](sqlite3_vfs*, const char* name, int sync) { return g_default->xDelete(g_default, name, sync); };
    layer.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return g_default->xAccess(g_default, name, flags, out);
    };
    layer.xFullPathname = full_pathname;
    layer.xDlOpen = [](sqlite3_vfs*, const char* name) { return g_default->xDlOpen(g_default, name); };
    layer.xDlError = [](sqlite3_vfs*, int size, char* out) { g_default->xDlError(g_default, size, out); };
    layer.xDlSym = [](sqlite3_vfs*, void* library, const char* symbol) {
        return g_default->xDlSym(g_default, library, symbol);
    };
    layer.xDlClose = [](sqlite3_vfs*, void* library) { g_default->xDlClose(g_default, library); };
    layer.xRandomness = [](sqlite3_vfs*, int size, char* out) { return g_default->xRandomness(g_default, size, out); };
    layer.xSleep = [](sqlite3_vfs*, int microseconds) { return g_default->xSleep(g_default, microseconds); };
    layer.xCurrentTime = [](sqlite3_vfs*, double* now) { return g_default->xCurrentTime(g_default, now); };
    layer.xGetLastError = [](sqlite3_vfs*, int size, char* out) { return g_default->xGetLastError(g_default, size, out); };
    layer.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
        return g_default->xCurrentTimeInt64(g_default, now);
    };
    return layer;
}

}  // namespace

const char* path_as_given_vfs() {
    static sqlite3_vfs layer;
    static std::once_flag registered;
    std::call_once(registered, [] {
        g_default = sqlite3_vfs_find(nullptr);
        layer = make_layer();
        sqlite3_vfs_register(&layer, 0);
    });
    return layer.zName;
}

}  // namespace vkr::store
