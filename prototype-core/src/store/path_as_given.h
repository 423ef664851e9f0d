#pragma once
// SQLite's own file layer resolves every link on a database's path into a new path before
// it opens anything, and opens that. A path through a folder the program holds open
// ("/proc/self/fd/N/./name") would then be looked up again by the names that once led to
// the folder: a name swapped for a link meanwhile would lead the open elsewhere. This
// layer over the default one takes an absolute path as it stands, so the system looks up
// each name as the file (and its "-wal" and "-shm" files) is opened; the last name is never
// followed as a link. Everything else is the default layer's.

namespace vkr::store {

// The layer's registered name, for OpenOptions::vfs (registered on first use).
const char* path_as_given_vfs();

}  // namespace vkr::store
