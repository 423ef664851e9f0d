#include "data_backup/creation.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/versions.h"
#include "data_backup/backup_io.h"
#include "data_backup/places.h"
#include "data_backup/retired_mark.h"
#include "data_backup/ui_state.h"
#include "data_backup/unfinished_work.h"
#include "data_backup/validation.h"
#include "data_path/data_path.h"
#include "data_path/database_file.h"
#include "data_path/file_layer.h"
#include "json/record.h"
#include "store/backup.h"
#include "store/connection.h"
#include "store/failure.h"
#include "store/path_as_given.h"
#include "store/side_files.h"
#include "text/sha256.h"
#include "text/time.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// 64 MiB of 4 KiB pages a step: the caller holds the data gate, so no writer of ours waits
// between steps, and a step of a few hundred pages costs a round of locking and lookups
// in the write-ahead log's index for every few hundred KB.
constexpr int kPagesPerStep = 16384;

// How long a database's copy may go on while another program keeps writing it (each write
// starts the copy over) or holds it locked. Beyond it the backup is refused: it would end
// only when that program stops, and every command of ours waits for the backup meanwhile.
constexpr std::chrono::seconds kKeptWritingBound{5};

// Paths (relative to the data directory) that a backup leaves out: the device-bound access
// folder, what a restore leaves at the top of the data directory (a later backup carries
// the page state of its own call instead) and the mark it puts on the data it replaces
// (which belongs to this folder at this path alone), and the cache folder, which holds
// only what the program rebuilds from the stores (the tiles of atlas photos, hundreds of
// MB of them).
constexpr std::array<std::string_view, 5> kExcludedTopLevel = {kAccessFolder, kUiStateFile, kGenerationFile,
                                                               kRetiredMark, "cache"};
// Endings of names left out at any depth, folders included: SQLite's side files (the
// snapshot already holds the committed log) and unfinished atomic writes. A database's
// rollback journal is left out as well (see DatabasesIn::side_file_of).
constexpr std::array<std::string_view, 3> kExcludedEndings = {"-wal", "-shm", ".partial"};

bool ends_with_any(std::string_view name, std::span<const std::string_view> endings) {
    return std::ranges::any_of(endings, [name](std::string_view ending) { return name.ends_with(ending); });
}

bool is_excluded(std::string_view relative, std::string_view name) {
    return std::ranges::find(kExcludedTopLevel, relative) != kExcludedTopLevel.end() ||
           ends_with_any(name, kExcludedEndings);
}

// Failures of the file layer answer "BACKUP_IO"; the backup's own refusals keep their code.
Status backup_refusal_or_io(Status status) {
    if (status || status.error().code.starts_with("BACKUP_")) return status;
    return backup_io(std::move(status));
}

const std::string kOverCount = "more than " + std::to_string(kMaxEntries) +
                               " entries, the page state included: a backup holds no more";
constexpr std::string_view kOverSize = "the files pass the 2 GiB a backup holds";

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// A database's side file ("-journal", "-wal" or "-shm" after its name) is never copied: the
// database's snapshot holds what it holds, and a side file taken at another moment would be
// played over the snapshot at its first open. So one that came and went since the listing
// is no reason to refuse the backup. One that is there is judged as SQLite's own open of it
// judges it (store/side_files.h): a regular file of its own, nothing else, so the backup is
// refused, naming it, before SQLite would wait on it or write through it.
Status judge_side_file(const files::OwnFolder& folder, const std::string& relative, std::string_view name) {
    const std::optional<files::Entry> found = VKR_TRY(named(relative, backup_io(files::look(folder.here() / name))));
    if (!found) return ok();
    const fs::path shown = folder.path / name;
    switch (found->kind) {
        case files::Kind::Link:
        case files::Kind::Special:
            VKR_TRY(named(relative, plain_entry_in(folder, name)));
            return ok();
        case files::Kind::Folder:
            return named(relative, Status(fail("BACKUP_IO", shown.string() + " is a folder, not a regular file of its "
                                                                              "own: SQLite keeps a file of its database "
                                                                              "there")));
        case files::Kind::File:
            break;
    }
    if (found->names > 1) {
        return named(relative, Status(fail("BACKUP_IO", shown.string() + " is a hard link (one file under " +
                                                             std::to_string(found->names) +
                                                             " names), not a regular file of its own: SQLite would "
                                                             "write the database's pages into the other name's file")));
    }
    return ok();
}

// Which files of one folder the walk opened are databases, each told once: the program's
// stores by their names, any other file by what it holds. A side file is a database's only
// when that database is beside it: "notes-wal" beside no database is a file like any other.
class DatabasesIn {
public:
    DatabasesIn(const files::OwnFolder& folder, std::string prefix, const std::vector<std::string>& names)
        : folder_(folder), prefix_(std::move(prefix)), names_(names.begin(), names.end()) {}

    // Whether the file `name`, found as `entry`, is a database.
    Result<bool> is_database(const std::string& name, const files::Entry& entry) {
        if (const auto known = told_.find(name); known != told_.end()) return known->second;
        const std::string relative = prefix_ + name;
        const bool database =
            is_own_store(relative) ||
            VKR_TRY(named(relative, backup_io(holds_database(folder_.here() / name, entry.bytes))));
        told_.emplace(name, database);
        return database;
    }

    // The name of the database in this folder whose side file `name` is; nothing when it is
    // no database's side file. A link or a special file at a side file's name beside an entry
    // of the database's name is taken for one with nothing read: it is refused either way.
    Result<std::optional<std::string>> side_file_of(std::string_view name) {
        const std::optional<std::string_view> stem = side_file_stem(name);
        if (!stem || !names_.contains(std::string(*stem))) return std::nullopt;
        const std::string database(*stem);
        const auto side = VKR_TRY(named(prefix_ + std::string(name), backup_io(files::look(folder_.here() / name))));
        if (side && (side->kind == files::Kind::Link || side->kind == files::Kind::Special)) return database;
        const auto entry = VKR_TRY(named(prefix_ + database, backup_io(files::look(folder_.here() / database))));
        // A folder is no database; a link or a special file is refused where the walk meets it.
        if (!entry || entry->kind != files::Kind::File) return std::nullopt;
        if (!VKR_TRY(is_database(database, *entry))) return std::nullopt;
        return database;
    }

private:
    const files::OwnFolder& folder_;
    std::string prefix_;
    std::set<std::string, std::less<>> names_;
    std::map<std::string, bool, std::less<>> told_;
};

// The refusal of a database whose rollback journal holds a write that was not finished. To
// copy it, SQLite would have to undo that write in the data folder, playing the journal back
// through an open that may write the database; and a journal's closing record may name
// another file, anywhere, that SQLite then deletes. A backup only reads, so it refuses, and
// says who can make the database whole: its own program (this one, for a store of ours).
// Start-up makes whole every store of ours a stopped run left so, before anything can back
// it up: this is for a journal that appeared while the program runs.
Status unfinished_write_refusal(const std::string& relative) {
    if (is_own_store(relative)) {
        return fail("BACKUP_IO", relative + ": this store's rollback journal holds a write that was not finished; "
                                            "a backup plays no journal back: use the store once, or start the "
                                            "program again (either makes it whole), and back up again");
    }
    return fail("BACKUP_IO", relative + ": another program left this database in the middle of a write (or is "
                                        "writing it now): its rollback journal holds a write that was not finished; "
                                        "a backup plays no journal back: let that program finish with it, or move it "
                                        "out of the data folder, and back up again");
}

// Refuses the database `database` in `folder` when its rollback journal `journal` (a regular
// file of its own, judged already) holds an unfinished write. A journal gone meanwhile holds
// none.
Status refuse_unfinished_write(const files::OwnFolder& folder, const std::string& prefix, const std::string& database,
                               std::string_view journal) {
    const bool unfinished = VKR_TRY(
        named(prefix + std::string(journal), backup_io(journal_holds_unfinished_write(folder.here() / journal))));
    if (!unfinished) return ok();
    return unfinished_write_refusal(prefix + database);
}

// One file of the data directory to copy, as the walk found it, and what copying it gave.
struct PlannedCopy {
    // The folder the walk opened that holds the file, held open until the file is copied:
    // the copy reads it there, never again through the names that led to the folder.
    std::shared_ptr<const files::OwnFolder> folder;
    std::string name;
    fs::path to;
    std::string relative;
    std::uint64_t source_bytes = 0;
    std::size_t order = 0;  // place in the walk
    Result<Entry> copied = fail("BACKUP_IO", "not copied");

    // The folder's path in the data folder, with its "/" ("" at the top).
    std::string prefix() const { return relative.substr(0, relative.size() - name.size()); }
};

// The side files beside a database judged now: a copy that failed on one (a FIFO, a link or a
// folder put there while the copy ran) names it.
Status judge_side_files_of(const PlannedCopy& item) {
    for (const std::string_view ending : store::kSideFileEndings) {
        const std::string name = item.name + std::string(ending);
        VKR_TRY(judge_side_file(*item.folder, item.prefix() + name, name));
    }
    return ok();
}

// A failure of one copy named by the entry it lies in and told in the data folder's terms:
// the copy as its copy, never by the descriptor path it is read through or a file of the
// unfinished backup, which name nothing the user can find.
template <class T>
std::expected<T, Error> told_of(const PlannedCopy& item, std::expected<T, Error> result) {
    if (result) return result;
    Error& error = result.error();
    replace_all(error.detail, item.to.string(), item.relative + " (its copy)");
    replace_all(error.detail, (item.folder->here() / "").string(), item.prefix());
    return named(item.relative, std::move(result));
}

// Why the snapshot of a database failed: a side file judged odd now (named itself), a
// write left unfinished since the listing (the read-only open will not undo it), or
// SQLite's failure as it was.
Status snapshot_refusal(const PlannedCopy& item, Error failure) {
    VKR_TRY(judge_side_files_of(item));
    const auto sqlite = store::sqlite_failure(failure);
    if (sqlite && sqlite->extended_code == SQLITE_READONLY_ROLLBACK) return unfinished_write_refusal(item.relative);
    return told_of(item, backup_refusal_or_io(Status(std::unexpected(std::move(failure)))));
}

// A consistent copy of a live database, committed write-ahead log included. Each step of
// the online backup is one counted operation. The copy keeps no journal and is not synced
// while it is written: a failed or killed run throws the unfinished folder away, and the
// batch flushes the complete copy with the others. The source is opened through the folder
// the walk opened, and SQLite takes that path (and the database's side files) as it stands.
Status snapshot_database(const PlannedCopy& item, files::FlushBatch& flushes) {
    VKR_TRY(told_of(item, backup_io(files::count(files::Operation::Database))));
    const fs::path source = item.folder->here() / item.name;
    auto origin = store::Connection::open(source.string(), {
                                                               .mode = store::OpenMode::ReadOnly,
                                                               .busy_timeout = kKeptWritingBound,
                                                               .trusted_schema = false,
                                                               .vfs = store::path_as_given_vfs(),
                                                           });
    if (!origin) return snapshot_refusal(item, std::move(origin.error()));
    VKR_TRY(told_of(item, backup_io(origin->set_pragma_int("mmap_size", std::int64_t{1} << 30))));
    // Changes only when another connection commits: a long copy of a database nobody
    // writes is never cut short.
    const std::int64_t version = VKR_TRY(told_of(item, backup_io(origin->pragma_int("data_version"))));
    const auto started = std::chrono::steady_clock::now();
    store::BackupOptions options{.pages_per_step = kPagesPerStep, .durable = false};
    options.before_step = [&origin, version, started]() -> Status {
        VKR_TRY(files::count(files::Operation::Database));
        if (std::chrono::steady_clock::now() - started < kKeptWritingBound) return ok();
        if (VKR_TRY(origin->pragma_int("data_version")) == version) return ok();
        return fail("BACKUP_IO", "another program kept writing it for more than " +
                                     std::to_string(kKeptWritingBound.count()) +
                                     " s while it was copied: close that program and back up again");
    };
    if (Status copied = store::backup_to_file(*origin, item.to.string(), options); !copied) {
        return snapshot_refusal(item, std::move(copied.error()));
    }
    return told_of(item, backup_io(flushes.add_written_file(item.to)));
}

// The copy itself: the bytes (a snapshot for a database, told by what it holds, or by its
// name for a store of ours), their digest and length, and for a database its integrity
// check on the copy. `copied` counts the bytes of every copy of
// the backup so far: a file that grows while it is copied is refused once they pass the
// cap, not after a copy of whatever length it reached. Each failure names its entry.
Result<Entry> copy_one(const PlannedCopy& item, files::FlushBatch& flushes, std::atomic<std::uint64_t>& copied) {
    // A link put in the file's place since the walk is refused (the opening below follows
    // none either).
    VKR_TRY(told_of(item, plain_entry_in(*item.folder, item.name)));
    const fs::path from = item.folder->here() / item.name;
    const bool database =
        is_own_store(item.relative) || VKR_TRY(told_of(item, backup_io(holds_database(from, item.source_bytes))));
    std::string digest;
    if (database) {
        VKR_TRY(snapshot_database(item, flushes));
        digest = VKR_TRY(told_of(item, sha256_file_hex(item.to)));
    } else {
        // Digested as it is copied: the bytes written are the bytes digested.
        text::Sha256 copied_bytes;
        VKR_TRY(told_of(item, backup_refusal_or_io(files::copy_file(from, item.to, &flushes,
                                                                    [&](std::string_view block) -> Status {
            copied_bytes.update(block);
            if (copied.fetch_add(block.size()) + block.size() > kMaxTotalBytes) {
                return fail("BACKUP_SIZE_LIMIT", "it grew while it was copied and " + std::string(kOverSize));
            }
            return ok();
        }))));
        digest = copied_bytes.finish_hex();
    }
    // The copy's own length counts: a snapshot need not be as long as its source.
    const files::Entry copy = VKR_TRY(told_of(item, plain_entry(item.to)));
    if (database) copied += copy.bytes;
    if (database) VKR_TRY(told_of(item, check_sqlite_integrity(item.to)));
    return Entry{.path = item.relative, .sha256 = std::move(digest), .bytes = copy.bytes, .sqlite = database};
}

// Copies run on a few threads while the walk goes on: a store's snapshot, digest and check
// cost CPU and a small file costs a round of system calls, so one thread leaves the disk
// and the other cores idle. Results are judged afterwards in walk order, so the answer is
// the one copying them one after another would give.
class CopyWorkers {
public:
    CopyWorkers(files::FlushBatch& flushes, std::uint64_t copied_before) : flushes_(flushes), copied_(copied_before) {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned t = 0; t < std::min(kMaxWorkers, cores); ++t) workers_.emplace_back([this] { work(); });
    }
    ~CopyWorkers() { finish(); }

    // `item` stays where it is until finish() returns. Waits while many copies wait: each
    // holds its folder open, and a walk far ahead of the copies would hold every folder.
    void add(PlannedCopy& item) {
        {
            std::unique_lock lock(lock_);
            room_.wait(lock, [this] { return waiting_.size() < kMostWaiting; });
            waiting_.push_back(&item);
        }
        wake_.notify_one();
    }

    // Waits for every copy added. After a failure the copies later in the walk are skipped:
    // the answer is the first failure in walk order, and nothing after it counts.
    void finish() {
        {
            std::lock_guard lock(lock_);
            closed_ = true;
        }
        wake_.notify_all();
        workers_.clear();
    }

private:
    static constexpr unsigned kMaxWorkers = 4;
    static constexpr std::size_t kMostWaiting = 256;

    void work() {
        for (;;) {
            PlannedCopy* item = nullptr;
            {
                std::unique_lock lock(lock_);
                wake_.wait(lock, [this] { return closed_ || !waiting_.empty(); });
                if (waiting_.empty()) return;
                item = waiting_.front();
                waiting_.pop_front();
            }
            room_.notify_one();
            if (item->order > first_failed_) {
                item->folder.reset();
                continue;
            }
            try {
                item->copied = copy_one(*item, flushes_, copied_);
            } catch (const std::exception& e) {
                item->copied = fail("BACKUP_IO", std::string("copy ") + item->relative + ": " + e.what());
            }
            item->folder.reset();
            if (item->copied) continue;
            std::size_t seen = first_failed_;
            while (item->order < seen && !first_failed_.compare_exchange_weak(seen, item->order)) {
            }
        }
    }

    files::FlushBatch& flushes_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::deque<PlannedCopy*> waiting_;
    bool closed_ = false;
    std::atomic<std::size_t> first_failed_{SIZE_MAX};
    std::atomic<std::uint64_t> copied_;
    std::vector<std::jthread> workers_;
};

// Files counted as the listing reaches them, folder by folder: a tree over the entry limit
// is refused naming the folder that holds most of those counted (the one to clear out), not
// whichever file the listing happened to reach last.
class EntryCount {
public:
    // Counts one more file in the folder `prefix` ("" for the data folder itself), which
    // holds `in_folder` so far (counted here too); `most` files at most.
    Status add(const std::string& prefix, std::size_t& in_folder, std::size_t most) {
        ++total_;
        if (++in_folder > busiest_files_) {
            busiest_files_ = in_folder;
            busiest_ = prefix;
        }
        if (total_ <= most) return ok();
        const std::string folder = busiest_.empty() ? std::string("the data folder") : busiest_.substr(0, busiest_.size() - 1);
        return fail("BACKUP_COUNT_LIMIT", folder + ": " + kOverCount + " (this folder holds " +
                                              std::to_string(busiest_files_) + " of the " + std::to_string(total_) +
                                              " files counted)");
    }

private:
    std::size_t total_ = 0;
    std::string busiest_;
    std::size_t busiest_files_ = 0;
};

// What the walk found: the files to copy, in walk order, and the walk's own failure, if
// any (the copies found before it still count first).
struct Walk {
    std::deque<PlannedCopy> copies;
    std::uint64_t planned_bytes = 0;
    EntryCount count;
    Status stopped = ok();
};

// The folder `source` (opened by the walk) and every folder in it, one name at a time and
// never through a link: what is listed, looked at and copied is what the opened folders
// hold, whatever becomes of the names that led to them meanwhile.
Status walk_tree(std::shared_ptr<const files::OwnFolder> source, const fs::path& target, const std::string& prefix,
                 Walk& walk, CopyWorkers& workers, files::FlushBatch& flushes) {
    const std::vector<std::string> names = VKR_TRY(named(prefix, backup_io(files::list_names(source->here()))));
    std::size_t in_folder = 0;
    DatabasesIn databases(*source, prefix, names);
    for (const std::string& name : names) {
        const std::string relative = prefix + name;
        if (VKR_TRY(databases.side_file_of(name))) {
            VKR_TRY(judge_side_file(*source, relative, name));
            continue;
        }
        // Before the exclusions: a link named like an excluded entry still stops the run.
        const files::Entry entry = VKR_TRY(named(relative, plain_entry_in(*source, name)));
        if (is_excluded(relative, name)) continue;
        const fs::path to = target / name;
        if (entry.kind == files::Kind::Folder) {
            auto inner = std::make_shared<const files::OwnFolder>(VKR_TRY(named(relative, open_folder_in(*source, name))));
            VKR_TRY(backup_io(files::make_folders(to)));
            VKR_TRY(walk_tree(std::move(inner), to, relative + "/", walk, workers, flushes));
            continue;
        }
        // The limits as far as the walk can tell: a snapshot's length is known only once it
        // is made, so the lengths are checked again, copy by copy, when the copies are done.
        if (entry.bytes > kMaxTotalBytes - std::min(walk.planned_bytes, kMaxTotalBytes)) {
            return fail("BACKUP_SIZE_LIMIT", relative + ": " + std::string(kOverSize));
        }
        VKR_TRY(walk.count.add(prefix, in_folder, kMaxEntries));
        walk.planned_bytes += entry.bytes;
        walk.copies.push_back({.folder = source,
                               .name = name,
                               .to = to,
                               .relative = relative,
                               .source_bytes = entry.bytes,
                               .order = walk.copies.size()});
        workers.add(walk.copies.back());
    }
    // The entries made in this folder reach the disk with it.
    flushes.add_folder(target);
    return ok();
}

// What the listing holds, known before anything is copied.
struct Survey {
    EntryCount count;
    std::uint64_t bytes = 0;
};

// The tree listed and every entry judged as the copy judges it, with no database opened: an
// odd entry anywhere (a link, a FIFO at a store's "-journal", a socket, a hard link at a
// database's own name), a database left in the middle of a write and a tree over the limits
// are refused at once, before any byte is copied. Only the first bytes of a file are read,
// to tell a database. The copy judges everything again as it goes: the tree may change in
// between.
Status survey_tree(const files::OwnFolder& folder, const std::string& prefix, Survey& survey) {
    const std::vector<std::string> names = VKR_TRY(named(prefix, backup_io(files::list_names(folder.here()))));
    std::size_t in_folder = 0;
    DatabasesIn databases(folder, prefix, names);
    for (const std::string& name : names) {
        const std::string relative = prefix + name;
        if (const std::optional<std::string> database = VKR_TRY(databases.side_file_of(name))) {
            VKR_TRY(judge_side_file(folder, relative, name));
            if (name.ends_with("-journal")) VKR_TRY(refuse_unfinished_write(folder, prefix, *database, name));
            continue;
        }
        const files::Entry entry = VKR_TRY(named(relative, plain_entry_in(folder, name)));
        if (is_excluded(relative, name)) continue;
        // A store's own file is judged as its side files are: one that is no regular file of
        // its own would be written through or waited on by the store itself.
        if (entry.kind == files::Kind::Folder && is_own_store(relative)) {
            return fail("BACKUP_IO", relative + ": is a folder, not a regular file of its own: the store of that "
                                                "name lives there");
        }
        if (entry.kind == files::Kind::File && entry.names > 1 && VKR_TRY(databases.is_database(name, entry))) {
            return fail("BACKUP_IO", relative + ": is a hard link (one file under " + std::to_string(entry.names) +
                                         " names), not a regular file of its own: SQLite would write this "
                                         "database's pages into the other name's file");
        }
        if (entry.kind == files::Kind::Folder) {
            const files::OwnFolder inner = VKR_TRY(named(relative, open_folder_in(folder, name)));
            VKR_TRY(survey_tree(inner, relative + "/", survey));
            continue;
        }
        // The page state is one entry more.
        VKR_TRY(survey.count.add(prefix, in_folder, kMaxEntries - 1));
        if (entry.bytes > kMaxTotalBytes - std::min(survey.bytes, kMaxTotalBytes)) {
            return fail("BACKUP_SIZE_LIMIT", relative + ": " + std::string(kOverSize));
        }
        survey.bytes += entry.bytes;
    }
    return ok();
}

// The copies judged in walk order, as if made one after another: the first failure, or a
// running total over the limit, answers.
Status collect_copies(Walk& walk, std::vector<Entry>& entries, std::uint64_t& total) {
    for (PlannedCopy& item : walk.copies) {
        if (item.source_bytes > kMaxTotalBytes - std::min(total, kMaxTotalBytes)) {
            return fail("BACKUP_SIZE_LIMIT", item.relative + ": " + std::string(kOverSize));
        }
        if (entries.size() >= kMaxEntries) return fail("BACKUP_COUNT_LIMIT", item.relative + ": " + kOverCount);
        Entry copied = VKR_TRY(std::move(item.copied));
        if (copied.bytes > kMaxTotalBytes - std::min(total, kMaxTotalBytes)) {
            return fail("BACKUP_SIZE_LIMIT", item.relative + ": " + std::string(kOverSize));
        }
        total += copied.bytes;
        entries.push_back(std::move(copied));
    }
    return walk.stopped;
}

}  // namespace

Status copy_file_synced(const fs::path& from, const fs::path& to, files::FlushBatch* flushes,
                        const std::function<Status(std::string_view)>& each_block) {
    VKR_TRY(refuse_reparse_point(from));
    VKR_TRY(backup_io(files::make_folders(to.parent_path())));
    return backup_refusal_or_io(files::copy_file(from, to, flushes, each_block));
}

Status copy_data_tree(const fs::path& data_dir, const fs::path& target, std::vector<Entry>& entries,
                      std::uint64_t& total, files::FlushBatch& flushes) {
    // The data directory itself is reached by its path; a link in its place is refused.
    VKR_TRY(refuse_reparse_point(data_dir));
    std::optional<files::OwnFolder> data = VKR_TRY(backup_io(files::open_own_folder(data_dir, {})));
    if (!data) return fail("BACKUP_IO", "missing " + data_dir.string());
    Survey survey{.bytes = total};
    VKR_TRY(survey_tree(*data, {}, survey));
    Walk walk;
    walk.planned_bytes = total;
    {
        CopyWorkers workers(flushes, total);
        walk.stopped = walk_tree(std::make_shared<const files::OwnFolder>(std::move(*data)), target, {}, walk, workers,
                                 flushes);
    }
    return collect_copies(walk, entries, total);
}

Result<json::Value> create_full_backup(const fs::path& data_dir, const json::Value& ui_state) {
    const json::Value page_state = VKR_TRY(build_ui_state(ui_state));
    const fs::path root = VKR_TRY(full_backups_root(data_dir));
    const std::string id = VKR_TRY(new_backup_id());
    const fs::path partial = root / (id + std::string(kPartialEnding));
    const fs::path files_folder = partial / kFilesFolder;
    // Removed again on every failure below: a failed backup must not keep the disk full.
    WorkFolder work = VKR_TRY(create_work_folder(partial));
    VKR_TRY(backup_io(files::make_folder(files_folder)));

    std::vector<Entry> entries;
    std::uint64_t total = 0;
    files::FlushBatch flushes;
    VKR_TRY(copy_data_tree(data_dir, files_folder, entries, total, flushes));
    // Every copy is on disk before the manifest that names it is written.
    VKR_TRY(backup_io(flushes.flush()));

    const fs::path ui_file = files_folder / kUiStateFile;
    VKR_TRY(write_json_file_atomic(ui_file, page_state));
    const files::Entry ui_entry = VKR_TRY(plain_entry(ui_file));
    std::string ui_digest = VKR_TRY(sha256_file_hex(ui_file));
    entries.push_back({.path = std::string(kUiStateFile), .sha256 = std::move(ui_digest), .bytes = ui_entry.bytes, .sqlite = false});
    std::ranges::stable_sort(entries, {}, &Entry::path);

    const std::array<std::string, 2> excluded = {std::string(kExcludedAccess), std::string(kExcludedTemporary)};
    const Manifest manifest{
        .format = std::string(kManifestFormat),
        .schema = kManifestSchema,
        .application_version = std::string(kAppVersion),
        .created_at = text::now_rfc3339(),
        .files = std::move(entries),
        .excluded = {excluded.begin(), excluded.end()},
    };
    VKR_TRY(write_json_file_atomic(partial / kManifestFile, json::to_json_value(manifest)));
    const std::string manifest_sha256 = VKR_TRY(sha256_file_hex(partial / kManifestFile));
    VKR_TRY(write_file_synced(partial / kManifestDigestFile, manifest_sha256));

    // Every entry was digested from the bytes written into the folder, and every store copy
    // checked: the proof reads the manifest, the lengths and the links again, not every
    // byte once more.
    const Manifest checked = VKR_TRY(validate_full_backup(partial, &manifest.files));
    const fs::path final_path = root / id;
    VKR_TRY(backup_io(files::rename_folder_without_replacing(partial, final_path)));
    work.keep();

    json::Array excluded_texts;
    for (const std::string& text : checked.excluded) excluded_texts.emplace_back(text);
    return json::Value(json::Object{
        {"bytes", total},
        {"excluded", std::move(excluded_texts)},
        {"files", checked.files.size()},
        {"id", id},
        {"manifest_sha256", manifest_sha256},
        {"path", final_path.string()},
        {"schema", kManifestSchema},
    });
}

}  // namespace vkr::data_backup
