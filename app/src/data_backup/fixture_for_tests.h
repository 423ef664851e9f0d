#pragma once
// What the backup tests (and the backup benchmark) build their data from: a data directory
// beside which backups and restores live, stores whose latest commits are still only in
// their write-ahead log (as a store looks after the program ended without a checkpoint),
// and a comparable picture of a folder tree in which each database counts by its rows.
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/scratch_dir_for_tests.h"
#include "store/connection.h"
#include "store/transaction.h"
#include "text/sha256.h"

namespace vkr::data_backup::fixture {

namespace fs = std::filesystem;

// The names of a folder's entries, sorted, for comparing what a run left behind.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A scratch folder in memory where the system has one. Backups flush every file and folder
// they write; on a disk each flush costs milliseconds, which would make these tests slow
// without testing anything more (a test that ends a process does not lose what was not
// flushed). The tests that run the real program use the disk.
class Scratch : public test_support::ScratchDir {
public:
    Scratch() : ScratchDir(fs::is_directory("/dev/shm") ? "/dev/shm" : "") {}
};

inline void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A store in write-ahead mode with `rows` rows of `row_bytes` bytes committed; closed
// without a checkpoint, so every row lives only in its "-wal" file. Returns false when the
// store could not be made so.
inline bool make_wal_store(const fs::path& path, int rows, std::size_t row_bytes = 64, std::string_view tag = "row") {
    fs::create_directories(path.parent_path());
    auto db = store::Connection::open(path.string());
    if (!db) return false;
    int applied = 0;
    if (sqlite3_db_config(db->native_handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &applied) != SQLITE_OK) return false;
    if (!db->set_pragma_word("journal_mode", "WAL") || !db->set_pragma_int("wal_autocheckpoint", 0)) return false;
    if (!db->exec("CREATE TABLE IF NOT EXISTS journal(seq INTEGER PRIMARY KEY, data TEXT NOT NULL)")) return false;
    auto tx = store::Transaction::begin(*db);
    if (!tx) return false;
    auto insert = db->prepare("INSERT INTO journal(data) VALUES(?1)");
    if (!insert) return false;
    for (int i = 0; i < rows; ++i) {
        if (!insert->bind_text(1, std::string(tag) + " " + std::to_string(i) + " " + std::string(row_bytes, 'x'))) return false;
        if (!insert->run()) return false;
        insert->reset();
    }
    return tx->commit().has_value();
}

// A database in rollback mode (the journal removed between writes) holding one table t of
// `rows` rows tagged `tag`, each about `row_bytes` long, in pages of `page_size`. False when
// it could not be made so.
inline bool make_rollback_database(const fs::path& path, int rows, const std::string& tag, int page_size = 4096,
                                   int row_bytes = 200) {
    fs::create_directories(path.parent_path());
    auto db = store::Connection::open(path.string());
    return db && db->set_pragma_int("page_size", page_size) && db->exec("CREATE TABLE IF NOT EXISTS t(v TEXT NOT NULL)") &&
           db->exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
                    ") INSERT INTO t SELECT '" + tag + " ' || i || ' ' || hex(zeroblob(" + std::to_string(row_bytes / 2) +
                    ")) FROM n");
}

// What a writer stopped in the middle of a transaction leaves of `database` (made by
// make_rollback_database): the file with pages of the unfinished write already in it, and
// the rollback journal that holds what those pages were. The write runs on a copy (under
// `scratch`) and is rolled back there. Nothing when it could not be made so.
struct StoppedWrite {
    std::string database;
    std::string journal;
};

inline std::optional<StoppedWrite> stopped_write_of(const fs::path& database, const fs::path& scratch) {
    const fs::path copy = scratch / "writer.db";
    fs::copy_file(database, copy, fs::copy_options::overwrite_existing);
    auto db = store::Connection::open(copy.string());
    // A small cache: the write reaches the database file before its commit.
    if (!db || !db->exec("PRAGMA cache_size = 10; BEGIN; "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                         "INSERT INTO t SELECT 'unfinished ' || i || ' ' || hex(zeroblob(1000)) FROM n; "
                         "UPDATE t SET v = 'rewritten ' || rowid WHERE rowid <= 20")) {
        return std::nullopt;
    }
    StoppedWrite stopped{read_file(copy), read_file(copy.string() + "-journal")};
    if (!db->exec("ROLLBACK") || stopped.journal.empty() || stopped.database == read_file(copy)) return std::nullopt;
    return stopped;
}

// `database` left as a writer stopped in the middle of a transaction leaves it (see
// stopped_write_of). False when it could not be.
inline bool leave_stopped_write(const fs::path& database, const fs::path& scratch) {
    const std::optional<StoppedWrite> stopped = stopped_write_of(database, scratch);
    if (!stopped) return false;
    write_file(database, stopped->database);
    write_file(database.string() + "-journal", stopped->journal);
    return true;
}

// Every table's rows in rowid order, as text: what a database holds, whatever its files.
inline std::string sql_content(const fs::path& path) {
    auto db = store::Connection::open(path.string(), {.mode = store::OpenMode::ReadOnly});
    if (!db) return "<not a database: " + db.error().detail + ">";
    std::string content;
    auto tables = db->prepare("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
    if (!tables) return "<no schema>";
    std::vector<std::string> names;
    while (tables->step().value_or(false)) names.push_back(tables->column_text(0).value_or(""));
    for (const std::string& name : names) {
        content += "[" + name + "]\n";
        auto rows = db->prepare("SELECT * FROM \"" + name + "\" ORDER BY rowid");
        if (!rows) return "<unreadable " + name + ">";
        while (rows->step().value_or(false)) {
            for (int c = 0; c < rows->column_count(); ++c) content += rows->column_text(c).value_or("") + "|";
            content += "\n";
        }
    }
    return content;
}

// A database by what it holds, whatever its name.
inline bool holds_database(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    char start[16] = {};
    in.read(start, sizeof start);
    return in.gcount() == sizeof start && std::string_view(start, sizeof start) == std::string_view("SQLite format 3\0", 16);
}

using Tree = std::map<std::string, std::string>;

// Short contents as they are, longer ones by their digest, so a failed comparison stays
// readable.
inline std::string shown(std::string content) {
    if (content.size() <= 80) return content;
    return "<" + std::to_string(content.size()) + " bytes " + text::sha256_hex(content).substr(0, 16) + ">";
}

// The tree under `root` as relative path -> content: a folder as "<folder>", a database by
// its rows, a link or special file by its kind, any other file by its bytes. SQLite's own
// side files are left out: what they hold shows in their database's rows.
inline Tree tree(const fs::path& root) {
    Tree found;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(root, ec))) return found;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (name.ends_with("-wal") || name.ends_with("-shm") || name.ends_with("-journal")) continue;
        const std::string relative = path.lexically_relative(root).generic_string();
        const fs::file_status status = fs::symlink_status(path, ec);
        if (fs::is_symlink(status)) {
            found[relative] = "<link>";
        } else if (fs::is_directory(status)) {
            found[relative] = "<folder>";
        } else if (!fs::is_regular_file(status)) {
            found[relative] = "<special>";
        } else if (holds_database(path)) {
            found[relative] = shown(sql_content(path));
        } else {
            found[relative] = shown(read_file(path));
        }
    }
    return found;
}

// A data directory "parent/data" with two stores whose rows are still in their logs, a
// plain file, a nested folder and an access folder holding a credential.
struct DataFolder {
    explicit DataFolder(const fs::path& scratch)
        : parent(scratch / "parent"), data(parent / "data"), place(parent / "vkr15-of-data") {}

    bool populate(std::string_view tag = "old") {
        const bool stores = make_wal_store(data / "fast-diagnosis-vkr14.sqlite", 30, 64, tag) &&
                            make_wal_store(data / "dorer-inputs-v1.sqlite", 12, 200, tag);
        write_file(data / "notes.txt", std::string(tag) + " notes\n");
        write_file(data / "atlas" / "photos" / "board.bin", std::string(3000, tag.empty() ? 'z' : tag[0]));
        write_file(data / "access" / "sync-credential.dpapi", "credential of this machine");
        return stores;
    }

    fs::path parent;
    fs::path data;
    fs::path place;  // the data directory's own folder beside it: backups, journal, stages
};

}  // namespace vkr::data_backup::fixture
