#pragma once
// SQLite opens a database's side files ("-journal", "-wal", "-shm") beside it by name and
// takes whatever it finds there: a FIFO at a journal's name holds the open, and every call
// queued behind it, for good; a second name of an outside file (a hard link) has the
// store's pages written into that file. The database's own file is no different: a second
// name of an outside file there has the store written into that file, a FIFO holds the
// open. So the database's file and each side file are taken only when each is a regular
// file of its own, one name and no more. Each is judged twice:
//   - before a database is opened, by its name (odd_side_file), so the store is refused at
//     once and the entry named even when SQLite would not open that side file yet;
//   - where SQLite itself opens one, on the opened descriptor: the program's own file layer
//     (path_as_given.h) opens the database and every side file without blocking and without
//     following a link, and refuses anything odd there, so nothing made meanwhile (during a
//     backup's copy, say) can make an open wait or lead a write elsewhere.
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace vkr::store {

inline constexpr std::string_view kSideFileEndings[] = {"-journal", "-wal", "-shm"};

struct OddSideFile {
    std::string path;         // the entry, as the database's path names it
    std::string_view ending;  // "-journal", "-wal" or "-shm"; empty for the database's own file
    std::string_view what;    // "a FIFO", "a socket", "a device node", "a link", "a folder", "a hard link ..."
};

// What an entry with these attributes (as lstat or fstat tell them) is when SQLite must not
// take it for a side file; none for a regular file with one name.
std::optional<std::string_view> odd_side_file_kind(const struct stat& info);

// The database's own file at `database_path` (through a link of the path's own: the file it
// leads to) when it is odd, else the first side file that is there and is odd; none when
// each is a regular file of its own or missing (one that cannot be looked at is left to
// SQLite, whose open then fails on its own).
std::optional<OddSideFile> odd_side_file(std::string_view database_path);

// The words a log line or an error detail uses for it.
std::string odd_side_file_text(const OddSideFile& odd);

// Told of every side file refused, by name before an open or on the descriptor where
// SQLite opens one, on the thread that refused it: the program names the entry on its
// error output. Set once at start; none by default.
using SideFileRefusalListener = void (*)(const OddSideFile& refused);
void set_side_file_refusal_listener(SideFileRefusalListener listener);

// A side file refused, kept for the error that the refusal leads to on this thread, and
// told to the listener.
void note_refused_side_file(OddSideFile refused);
// The side file refused last on this thread, taken (so none afterwards): what the next
// SQLite failure made on this thread names as its cause.
std::optional<OddSideFile> take_refused_side_file();

// While one lives, the opening of the file named `stem` followed by `ending` on this thread
// is judged: opened without blocking, not through a link, and refused unless it is a
// regular file with one name. The file layer puts one around each side file SQLite opens.
class JudgedOpening {
public:
    JudgedOpening(std::string_view stem, std::string_view ending);
    ~JudgedOpening();
    JudgedOpening(const JudgedOpening&) = delete;
    JudgedOpening& operator=(const JudgedOpening&) = delete;
};

// Puts the judged opening in place under SQLite's own Unix file layer, once, before the
// first database is opened; false when that layer offers no place for it.
bool judge_side_file_opens();

}  // namespace vkr::store
