#pragma once
// The program's own file layers over SQLite's default Unix one. Both open a database's side
// files ("-journal", "-wal", "-shm") only as side_files.h says: without blocking, never
// through a link, and only when each is a regular file with one name; anything else is
// refused at once ("SQLITE_CANTOPEN" or the failure SQLite makes of it), and the entry is
// kept for the error and told to the program's listener. Every other call is the default
// layer's.
//
// SQLite's own file layer resolves every link on a database's path into a new path before
// it opens anything, and opens that. A path through a folder the program holds open
// ("/proc/self/fd/N/./name") would then be looked up again by the names that once led to
// the folder: a name swapped for a link meanwhile would lead the open elsewhere. The second
// layer takes an absolute path as it stands, so the system looks up each name as the file
// (and its side files) is opened; the last name is never followed as a link.

namespace vkr::store {

// The layer every connection uses unless it names another (registered on first use).
const char* side_files_judged_vfs();

// The layer that takes an absolute path as it stands, for OpenOptions::vfs.
const char* path_as_given_vfs();

}  // namespace vkr::store
