// Creating a backup: what is copied and what is left out, the committed log of a store in
// write-ahead mode, the manifest and the reply, and the failures, which leave nothing behind.
#include "data_backup/creation.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "base/scratch_dir_for_tests.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/pending_restore.h"
#include "data_backup/places.h"
#include "data_backup/restore_fixture_for_tests.h"
#include "data_backup/staging.h"
#include "data_backup/validation.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "store/connection.h"
#include "sync/data_gate.h"
#include "text/sha256.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;
using ScratchDir = fixture::Scratch;

std::set<std::string> entry_paths(const json::Value& reply) {
    const Manifest manifest =
        manifest_from_text(fixture::read_file(fs::path(reply.get("path")->as_string()) / "manifest.json")).value();
    std::set<std::string> paths;
    for (const Entry& entry : manifest.files) paths.insert(entry.path);
    return paths;
}

std::vector<std::string> backups_folder(const fs::path& parent) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(parent / "vkr15-of-data" / "vkr15-full-backups")) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// A file that starts as a database does and holds nothing SQLite can read after that.
std::string damaged_database(std::size_t bytes) {
    std::string file("SQLite format 3\0", 16);
    file.resize(bytes, 'x');
    return file;
}

TEST(BackupCreation, CopiesTheDataLeavingOutCredentialsSideFilesRestoreLeftoversAndTheCache) {
    ScratchDir scratch;
    fixture::DataFolder data(scratch.path());
    ASSERT_TRUE(data.populate());
    // What must stay out, next to what looks like it but must be copied.
    fixture::write_file(data.data / "ui-state.json", R"({"old":"state"})");
    fixture::write_file(data.data / "restore-generation.txt", "1-2");
    fixture::write_file(data.data / "retired-by-restore.json", R"({"live_data_dir":"/elsewhere/data"})");
    fixture::write_file(data.data / "cases" / "access" / "kept.txt", "a folder named access elsewhere");
    fixture::write_file(data.data / "cases" / "ui-state.json", "kept below the top");
    fixture::write_file(data.data / "cases" / "retired-by-restore.json", "kept below the top");
    fixture::write_file(data.data / "cache" / "atlas-tiles" / "0" / "0-0.png", "a rebuildable tile");
    fixture::write_file(data.data / "cases" / "cache" / "kept.txt", "a folder named cache elsewhere");
    fixture::write_file(data.data / "notes.1-2.partial", "unfinished");
    fixture::write_file(data.data / "cases" / "deep.3-4.partial", "unfinished");
    fixture::write_file(data.data / "cases" / "journal.db-wal", "log");
    fixture::write_file(data.data / "stale.partial" / "inside.txt", "inside an unfinished folder");
    ASSERT_TRUE(fs::exists(data.data / "fast-diagnosis-vkr14.sqlite-wal"));

    const json::Value reply = create_full_backup(data.data, json::Value()).value();
    EXPECT_EQ(entry_paths(reply), (std::set<std::string>{
                                      "atlas/photos/board.bin",
                                      "cases/access/kept.txt",
                                      "cases/cache/kept.txt",
                                      "cases/retired-by-restore.json",
                                      "cases/ui-state.json",
                                      "dorer-inputs-v1.sqlite",
                                      "fast-diagnosis-vkr14.sqlite",
                                      "notes.txt",
                                      "ui-state.json",
                                  }));
    const fs::path files = fs::path(reply.get("path")->as_string()) / "files";
    // The page state is the one of this call, not the one the data directory holds.
    EXPECT_EQ(fixture::read_file(files / "ui-state.json"),
              "{\n  \"draft\": {},\n  \"localStorage\": {},\n  \"schema\": 1\n}");
    // Each store's copy holds every row committed to its log, in one file of its own.
    EXPECT_FALSE(fs::exists(files / "fast-diagnosis-vkr14.sqlite-wal"));
    EXPECT_EQ(fixture::sql_content(files / "fast-diagnosis-vkr14.sqlite"),
              fixture::sql_content(data.data / "fast-diagnosis-vkr14.sqlite"));
    EXPECT_NE(fixture::sql_content(files / "fast-diagnosis-vkr14.sqlite").find("old 29 "), std::string::npos);
    EXPECT_FALSE(fs::exists(files / "access"));
    EXPECT_FALSE(fs::exists(files / "cache"));
}

TEST(BackupCreation, RepliesWithTheManifestItWroteAndItsDigest) {
    ScratchDir scratch;
    fixture::DataFolder data(scratch.path());
    ASSERT_TRUE(data.populate());
    const json::Value reply = create_full_backup(data.data, json::Value()).value();
    const std::string id = reply.get("id")->as_string();
    const fs::path folder = data.place / "vkr15-full-backups" / id;
    EXPECT_TRUE(is_backup_id(id));
    EXPECT_EQ(reply.get("path")->as_string(), folder.string());
    EXPECT_EQ(reply.get("files")->unsigned_value(), 5u);
    EXPECT_EQ(reply.get("schema")->unsigned_value(), 1u);
    const std::string manifest_text = fixture::read_file(folder / "manifest.json");
    EXPECT_EQ(reply.get("manifest_sha256")->as_string(), text::sha256_hex(manifest_text));
    EXPECT_EQ(fixture::read_file(folder / "manifest.sha256"), text::sha256_hex(manifest_text));

    const Manifest manifest = manifest_from_text(manifest_text).value();
    std::uint64_t data_bytes = 0;
    for (const Entry& entry : manifest.files) {
        if (entry.path != "ui-state.json") data_bytes += entry.bytes;
        EXPECT_EQ(entry.sqlite, entry.path.ends_with(".sqlite")) << entry.path;
        EXPECT_EQ(entry.bytes, fs::file_size(folder / "files" / entry.path)) << entry.path;
    }
    // The page state's length is not part of the data's total.
    EXPECT_EQ(reply.get("bytes")->unsigned_value(), data_bytes);
    EXPECT_EQ(json::to_json_value(manifest.excluded), *reply.get("excluded"));
    EXPECT_EQ(manifest.excluded.size(), 2u);
    // Keys in byte order, indented, the created time in UTC with a numeric offset.
    EXPECT_TRUE(manifest_text.starts_with("{\n  \"application_version\": \"0.3.1-md32.0\",\n  \"created_at\": \""));
    EXPECT_TRUE(manifest.created_at.ends_with("+00:00")) << manifest.created_at;
    EXPECT_NE(manifest_text.find("\"bytes\": "), std::string::npos);
    EXPECT_LT(manifest_text.find("\"excluded\""), manifest_text.find("\"files\""));

    // A second backup is a second folder; nothing else changes.
    const json::Value second = create_full_backup(data.data, json::Value()).value();
    EXPECT_NE(second.get("id")->as_string(), id);
    EXPECT_EQ(backups_folder(data.parent).size(), 2u);
}

TEST(BackupCreation, AnEmptyDataDirectoryGivesTheOnePageStateEntry) {
    ScratchDir scratch;
    fs::create_directories(scratch / "parent" / "data");
    const json::Value reply = create_full_backup(scratch / "parent" / "data", json::Value()).value();
    EXPECT_EQ(reply.get("files")->unsigned_value(), 1u);
    EXPECT_EQ(reply.get("bytes")->unsigned_value(), 0u);
}

TEST(BackupCreation, StopsAtLinksAndBadDatabasesLeavingNothingBehind) {
    const struct {
        const char* label;
        std::function<void(const fs::path&)> plant;
        const char* code;
    } cases[] = {
        {"a link deep inside",
         [](const fs::path& d) { fs::create_symlink("/etc/hostname", d / "atlas" / "photos" / "linked.bin"); },
         "BACKUP_SYMLINK"},
        {"a linked folder named access",
         [](const fs::path& d) {
             fs::rename(d / "access", d / "../real-access");
             fs::create_directory_symlink(d / "../real-access", d / "access");
         },
         "BACKUP_SYMLINK"},
        {"a FIFO", [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0); }, "BACKUP_REPARSE_POINT"},
        // Told by what it holds, whatever its name.
        {"a damaged database", [](const fs::path& d) { fixture::write_file(d / "export.bin", damaged_database(512)); },
         "BACKUP_IO"},
    };
    for (const auto& c : cases) {
        ScratchDir scratch;
        fixture::DataFolder data(scratch.path());
        ASSERT_TRUE(data.populate());
        c.plant(data.data);
        const auto before = fixture::tree(data.data);
        testing::internal::CaptureStderr();
        auto made = create_full_backup(data.data, json::Value());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_FALSE(made) << c.label;
        EXPECT_EQ(made.error().code, c.code) << c.label;
        EXPECT_EQ(fixture::tree(data.data), before) << c.label;
        // The unfinished copy is gone with the failure: it would hold disk space for good.
        EXPECT_EQ(backups_folder(data.parent), std::vector<std::string>{}) << c.label;
        EXPECT_TRUE(said.starts_with("Velkora Tessaro: removed unfinished work ") ||
                    said.find("\nVelkora Tessaro: removed unfinished work ") != std::string::npos)
            << c.label << ": " << said;
        EXPECT_NE(said.find(".partial\n"), std::string::npos) << c.label << ": " << said;
    }
}

// Files are copied several at a time: each entry still carries the digest and length of its
// own file, and the stores' copies hold their committed rows.
TEST(BackupCreation, ManyFilesCopiedSideBySideEachKeepTheirOwnDigest) {
    ScratchDir scratch;
    const fs::path data = scratch / "parent" / "data";
    std::map<std::string, std::string> written;
    for (int i = 0; i < 300; ++i) {
        const std::string relative = "f" + std::to_string(i % 6) + "/" + std::to_string(i) + ".bin";
        std::string content(static_cast<std::size_t>(i * 37 % 5000), static_cast<char>('a' + i % 26));
        content += std::to_string(i);
        fixture::write_file(data / relative, content);
        written[relative] = content;
    }
    ASSERT_TRUE(fixture::make_wal_store(data / "one.sqlite", 400, 300, "one"));
    ASSERT_TRUE(fixture::make_wal_store(data / "f2" / "two.db", 200, 300, "two"));
    const json::Value reply = create_full_backup(data, json::Value()).value();
    const fs::path backup(reply.get("path")->as_string());
    ASSERT_TRUE(validate_full_backup(backup));
    const Manifest manifest = manifest_from_text(fixture::read_file(backup / "manifest.json")).value();
    ASSERT_EQ(manifest.files.size(), written.size() + 3);
    for (const Entry& entry : manifest.files) {
        SCOPED_TRACE(entry.path);
        const auto source = written.find(entry.path);
        if (source == written.end()) continue;
        EXPECT_EQ(entry.sha256, text::sha256_hex(source->second));
        EXPECT_EQ(entry.bytes, source->second.size());
        EXPECT_FALSE(entry.sqlite);
    }
    EXPECT_EQ(fixture::sql_content(backup / "files" / "one.sqlite"), fixture::sql_content(data / "one.sqlite"));
    EXPECT_EQ(fixture::sql_content(backup / "files" / "f2" / "two.db"), fixture::sql_content(data / "f2" / "two.db"));
}

// With two faults in one folder, the answer is the fault the folder lists first, as if the
// files were copied one after another, however the side-by-side copies finish.
TEST(BackupCreation, OfTwoFaultsTheOneListedFirstAnswers) {
    const struct {
        const char* label;
        std::function<void(const fs::path&)> plant;
        const char* code;
    } faults[] = {
        {"a link", [](const fs::path& at) { fs::create_symlink("/etc/hostname", at); }, "BACKUP_SYMLINK"},
        {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }, "BACKUP_REPARSE_POINT"},
    };
    for (const auto& fault : faults) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(fault.label) + " " + std::to_string(round));
            ScratchDir scratch;
            const fs::path data = scratch / "parent" / "data";
            const fs::path folder = data / "mixed";
            for (int i = 0; i < 40; ++i) fixture::write_file(folder / ("f" + std::to_string(i)), std::string(3000, 'x'));
            // A damaged database: copying it fails on a worker, later than the walk could see.
            fixture::write_file(folder / ("bad" + std::to_string(round) + ".db"), damaged_database(8192));
            fault.plant(folder / ("odd" + std::to_string(round)));
            const std::vector<std::string> listed = files::list_names(folder).value();
            const auto first = std::ranges::find_if(listed, [](const std::string& name) {
                return name.starts_with("bad") || name.starts_with("odd");
            });
            ASSERT_NE(first, listed.end());
            const std::string expected = first->starts_with("bad") ? "BACKUP_IO" : fault.code;
            auto made = create_full_backup(data, json::Value());
            ASSERT_FALSE(made);
            EXPECT_EQ(made.error().code, expected);
            EXPECT_EQ(backups_folder(scratch / "parent"), std::vector<std::string>{});
        }
    }
}

// A folder of the data swapped for a link to an outside folder while the backup copies,
// after its walk opened and listed the folder: the backup fails and leaves nothing, or it
// holds the folder's own bytes alone; and what its restore brings back holds nothing of
// what lay behind the link.
TEST(BackupCreation, AFolderSwappedForALinkWhileCopyingBringsNothingFromBehindIt) {
    ScratchDir scratch;
    fixture::DataFolder data(scratch.path());
    const fs::path exports = data.data / "exports";
    const fs::path outside = scratch / "outside";
    for (int i = 0; i < 40; ++i) {
        const std::string name = "report-" + std::to_string(i) + ".json";
        fixture::write_file(exports / name, "own export " + std::to_string(i));
        fixture::write_file(outside / name, "outside " + std::to_string(i));
    }
    const fixture::Tree own = fixture::tree(exports);
    auto holds_outside_bytes = [](const fixture::Tree& found) {
        return std::ranges::any_of(found, [](const auto& entry) { return entry.second.starts_with("outside"); });
    };

    // The first file opened is one of the folder's: by then the walk has listed it.
    files::FaultInjection::reset();
    files::FaultInjection::plan_change(files::Operation::OpenRead, 1, [&] {
        std::error_code failed;
        fs::rename(exports, data.data / "exports-before", failed);
        if (!failed) fs::create_directory_symlink(outside, exports, failed);
        EXPECT_FALSE(failed) << failed.message();
    });
    auto made = create_full_backup(data.data, json::Value());
    files::FaultInjection::reset();
    if (!made) {
        EXPECT_EQ(made.error().code, "BACKUP_SYMLINK") << made.error().detail;
        EXPECT_EQ(backups_folder(data.parent), std::vector<std::string>{});
        return;
    }
    const fs::path backup(made->get("path")->as_string());
    EXPECT_FALSE(holds_outside_bytes(fixture::tree(backup / "files"))) << "the backup holds files from behind the link";
    EXPECT_EQ(fixture::tree(backup / "files" / "exports"), own);

    // The folder and its link gone, the backup is restored.
    fs::remove(exports);
    fs::remove_all(data.data / "exports-before");
    {
        auto gate = sync::acquire_data_gate_for_backup();
        ASSERT_TRUE(gate);
        auto staged = stage_restore(data.data, made->get("id")->as_string(), json::Value(), *gate);
        gate->set_restart_required(false);
        ASSERT_TRUE(staged) << staged.error().code << " " << staged.error().detail;
    }
    ASSERT_TRUE(complete_pending_restore(data.data));
    EXPECT_FALSE(holds_outside_bytes(fixture::tree(data.data))) << "the restore brought files from behind the link";
    EXPECT_EQ(fixture::tree(exports), own);
}

TEST(BackupCreation, APageStateOfFourMebibytesIsTakenAndOneByteMoreCreatesNothing) {
    ScratchDir scratch;
    fs::create_directories(scratch / "parent" / "data");
    // {"pad":"xx..."} is 10 bytes around the padding as compact text.
    auto state_of = [](std::size_t compact_bytes) {
        return json::Value(json::Object{{"pad", std::string(compact_bytes - 10, 'x')}});
    };
    EXPECT_TRUE(create_full_backup(scratch / "parent" / "data", state_of(4'194'304)));
    ScratchDir other;
    fs::create_directories(other / "parent" / "data");
    EXPECT_EQ(create_full_backup(other / "parent" / "data", state_of(4'194'305)).error().code, "BACKUP_UI_LIMIT");
    EXPECT_FALSE(fs::exists(other / "parent" / "vkr15-of-data" / "vkr15-full-backups"));
}

TEST(BackupCreation, TenThousandEntriesAtMostThePageStateIncluded) {
    // With the page state, 10,000 data files make one entry too many: the listing knows it
    // before a single file is read, and the refusal names the folder that holds most of
    // them (the one to clear out), whichever file the listing reached last.
    for (const int count : {10'000, 10'001}) {
        SCOPED_TRACE(count);
        ScratchDir scratch;
        const fs::path data = scratch / "parent" / "data";
        for (int i = 0; i < 5; ++i) fixture::write_file(data / ("note-" + std::to_string(i) + ".txt"), "");
        for (int i = 5; i < count; ++i) fixture::write_file(data / "exports" / std::to_string(i), "");
        files::FaultInjection::reset();
        files::FaultInjection::record();
        auto made = create_full_backup(data, json::Value());
        const std::vector<files::Operation> done = files::FaultInjection::log();
        files::FaultInjection::reset();
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, "BACKUP_COUNT_LIMIT");
        const std::string& detail = made.error().detail;
        const std::size_t named_end = detail.find(": more than 10000 entries");
        ASSERT_NE(named_end, std::string::npos) << detail;
        EXPECT_EQ(detail.substr(0, named_end), "exports") << detail;
        EXPECT_NE(detail.find("this folder holds "), std::string::npos) << detail;
        EXPECT_EQ(std::ranges::count(done, files::Operation::OpenRead), 0);
        EXPECT_EQ(std::ranges::count(done, files::Operation::CreateFile), 0);
        EXPECT_EQ(backups_folder(scratch / "parent"), std::vector<std::string>{});
    }
}

// A store another program keeps writing: each of its commits starts the copy over, so the
// copy would end only when that program stops. It is refused after a bound, named, and the
// program's writes go on untouched.
TEST(BackupCreation, AStoreAnotherProgramKeepsWritingIsRefusedAfterABound) {
    ScratchDir scratch;
    const fs::path data = scratch / "parent" / "data";
    const fs::path busy = data / "exports" / "busy.db";
    // Three steps of the copy: a commit between any two starts it over.
    ASSERT_TRUE(fixture::make_wal_store(busy, 150, 1 << 20, "page"));
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread writer([&] {
        auto db = store::Connection::open(busy.string());
        if (!db) stop = true;
        ASSERT_TRUE(db);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop && std::chrono::steady_clock::now() < give_up) {
            if (!db->exec("INSERT INTO journal(data) VALUES('more')")) {
                stop = true;
                break;
            }
            ++commits;
        }
    });
    // The backup starts once the other program is writing.
    while (commits == 0 && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto started = std::chrono::steady_clock::now();
    auto made = create_full_backup(data, json::Value());
    const auto took = std::chrono::steady_clock::now() - started;
    const bool writer_still_writing = !stop.exchange(true);
    writer.join();
    ASSERT_FALSE(made);
    EXPECT_TRUE(writer_still_writing);
    EXPECT_EQ(made.error().code, "BACKUP_IO");
    EXPECT_TRUE(made.error().detail.starts_with("exports/busy.db: ")) << made.error().detail;
    EXPECT_NE(made.error().detail.find("another program kept writing it"), std::string::npos) << made.error().detail;
    EXPECT_EQ(backups_folder(scratch / "parent"), std::vector<std::string>{});
    EXPECT_GT(commits.load(), 0);
    // A bound of a few seconds, not one the user gives up on first (loose: the machine may
    // be busy).
    EXPECT_LT(took, std::chrono::seconds(15));
}

// What a database holds as the program's own first open reads it: for writing, so that a
// journal beside it is played first.
std::string rows_of(const fs::path& path) {
    auto db = store::Connection::open(path.string(), {.mode = store::OpenMode::ReadWrite});
    if (!db) return "<" + db.error().code + " " + db.error().detail + ">";
    auto rows = db->prepare("SELECT count(*) || ' rows, ' || min(v) || ' to ' || max(v) FROM t");
    if (!rows || !rows->step().value_or(false)) return "<unreadable>";
    const std::string summary = rows->column_text(0).value_or("<no text>");
    const auto checked = db->integrity_check();
    return summary.substr(0, 200) + (checked && checked->front() == "ok" ? "" : " <not sound>");
}

// The backup with `id` staged and applied as a restart applies it.
void restore(const fs::path& data_dir, const std::string& id) {
    {
        auto gate = sync::acquire_data_gate_for_backup();
        ASSERT_TRUE(gate);
        auto staged = stage_restore(data_dir, id, json::Value(), *gate);
        gate->set_restart_required(false);
        ASSERT_TRUE(staged) << staged.error().code << " " << staged.error().detail;
    }
    ASSERT_TRUE(complete_pending_restore(data_dir));
}

// Which look of a backup of `data` (whose data folder holds the folder "exports" alone) is
// its first into "exports", right after the listing names what is there: learnt from a
// backup of a twin of it, made under `scratch`, since a backup goes the same way each time
// through folders alike. The third listing is that one (the data folder's own place beside
// it is listed first, then the data folder).
std::uint64_t first_look_into_exports(const fixture::DataFolder& data, const fs::path& scratch) {
    const fs::path twin = scratch / "twin";
    fs::create_directories(twin);
    fs::copy(data.parent, twin / "parent", fs::copy_options::recursive);
    files::FaultInjection::reset();
    files::FaultInjection::record();
    EXPECT_TRUE(create_full_backup(twin / "parent" / "data", json::Value()));
    const std::vector<files::Operation> done = files::FaultInjection::log();
    files::FaultInjection::reset();
    std::uint64_t looks = 0;
    int listings = 0;
    for (const files::Operation operation : done) {
        if (operation == files::Operation::List && ++listings == 3) return looks + 1;
        if (operation == files::Operation::Look) ++looks;
    }
    ADD_FAILURE() << "no third listing";
    return 0;
}

// A database kept with a rollback journal comes back from a backup as its snapshot alone:
// the backup holds no journal and a restore stages none, so nothing is played over the
// snapshot at its first open. The journal of a write another program holds open, which has
// changed nothing in the database yet, is left to it; one that a backup of an earlier build
// holds, copied at another moment than the snapshot, is not brought back; one that is gone
// again by the time the listing looks at it is no reason to refuse the backup.
TEST(BackupCreation, ADatabaseWithARollbackJournalComesBackAsItsSnapshotAlone) {
    enum class Journal { OfAWriteHeldOpen, InAnEarlierBuildsBackup, GoneAfterTheListing };
    for (const Journal journal :
         {Journal::OfAWriteHeldOpen, Journal::InAnEarlierBuildsBackup, Journal::GoneAfterTheListing}) {
        SCOPED_TRACE(static_cast<int>(journal));
        ScratchDir scratch;
        fixture::DataFolder data(scratch.path());
        const fs::path store = data.data / "exports" / "r.sqlite";
        const fs::path side = store.string() + "-journal";
        ASSERT_TRUE(fixture::make_rollback_database(store, 50, "committed"));
        const std::optional<fixture::StoppedWrite> stopped = fixture::stopped_write_of(store, scratch.path());
        ASSERT_TRUE(stopped);
        files::FaultInjection::reset();
        std::optional<store::Connection> writer;
        switch (journal) {
            case Journal::OfAWriteHeldOpen:
                break;
            case Journal::InAnEarlierBuildsBackup:
                // The journal that backup holds was copied before these rows were committed.
                ASSERT_TRUE(fixture::make_rollback_database(store, 30, "later"));
                break;
            case Journal::GoneAfterTheListing:
                fixture::write_file(side, "");
                files::FaultInjection::plan_change(files::Operation::Look, first_look_into_exports(data, scratch.path()),
                                                   [&] { fs::remove(side); });
                break;
        }
        const std::string committed = rows_of(store);
        if (journal == Journal::OfAWriteHeldOpen) {
            // Another program's write, begun and not yet committed, keeps its journal there.
            writer = store::Connection::open(store.string()).value();
            ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE; INSERT INTO t VALUES('not committed')"));
            ASSERT_TRUE(fs::exists(side));
        }
        auto made = create_full_backup(data.data, json::Value());
        files::FaultInjection::reset();
        if (writer) {
            EXPECT_TRUE(writer->exec("ROLLBACK"));
            writer.reset();
        }
        if (!made) {
            ADD_FAILURE() << made.error().code << " " << made.error().detail;
            continue;
        }
        const fs::path backup(made->get("path")->as_string());
        EXPECT_FALSE(fs::exists(backup / "files" / "exports" / "r.sqlite-journal"));
        if (journal == Journal::InAnEarlierBuildsBackup) {
            ASSERT_TRUE(fixture::add_file_to_backup(backup, "exports/r.sqlite-journal", stopped->journal));
            ASSERT_TRUE(validate_full_backup(backup));
        }
        restore(data.data, made->get("id")->as_string());
        EXPECT_FALSE(fs::exists(side));
        EXPECT_EQ(rows_of(store), committed);
    }
}

void put_big_endian(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xff);
}

// What SQLite leaves as a database's rollback journal when a write that spanned several
// databases stopped: a header (here with no page in it) and, at its end, the record naming
// the write's super-journal, `super`. Played back, the journal has SQLite delete `super`
// unless a journal it lists still points back at it. 572 bytes for a short name.
std::string journal_naming_super_journal(const std::string& super, std::uint32_t database_pages) {
    constexpr std::uint32_t kPageSize = 4096;
    constexpr std::uint32_t kSectorSize = 512;
    const std::string magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    std::string journal = magic;
    put_big_endian(journal, 0);  // page records
    put_big_endian(journal, 0x5eed5eed);  // checksum seed
    put_big_endian(journal, database_pages);
    put_big_endian(journal, kSectorSize);
    put_big_endian(journal, kPageSize);
    journal.resize(kSectorSize, '\0');
    put_big_endian(journal, 0x40000000 / kPageSize + 1);  // the page number that marks the record
    journal += super;
    put_big_endian(journal, static_cast<std::uint32_t>(super.size()));
    std::uint32_t checksum = 0;
    for (const char c : super) checksum += static_cast<std::uint32_t>(static_cast<int>(c));
    put_big_endian(journal, checksum);
    return journal + magic;
}

// A database whose rollback journal holds an unfinished write is refused at once, named, and
// nothing in the data folder changes: the backup opens no database for writing, so no
// journal is played back (whose closing record may name a file anywhere that SQLite then
// deletes). Another program's database is that program's to make whole; a store of ours is
// made whole by the next start (or its own first use), and backed up then: met by a backup
// before either, it is refused as well.
TEST(BackupCreation, ADatabaseLeftInTheMiddleOfAWriteIsRefusedAndNoJournalIsPlayedBack) {
    enum class Left { ByAStoppedWriter, WithAJournalNamingAnOutsideFile };
    const struct {
        const char* label;
        Left left;
        const char* database;
        const char* said;
    } cases[] = {
        {"a write another program stopped in", Left::ByAStoppedWriter, "exports/r.sqlite", "another program left"},
        {"a journal naming an outside file", Left::WithAJournalNamingAnOutsideFile, "exports/x.sqlite",
         "another program left"},
        {"a journal naming an outside file, at the top", Left::WithAJournalNamingAnOutsideFile, "extra.db",
         "another program left"},
        {"a write in a store of ours, before anything used it", Left::ByAStoppedWriter, "repair-feedback-v1.sqlite", "use the store once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir scratch;
        fixture::DataFolder data(scratch.path());
        ASSERT_TRUE(data.populate());
        const fs::path database = data.data / c.database;
        const fs::path journal = database.string() + "-journal";
        const fs::path outside = scratch / "elsewhere" / "kept.txt";
        fixture::write_file(outside, "an outside file's own bytes");
        ASSERT_TRUE(fixture::make_rollback_database(database, 50, "committed"));
        const std::string committed = rows_of(database);
        switch (c.left) {
            case Left::ByAStoppedWriter:
                ASSERT_TRUE(fixture::leave_stopped_write(database, scratch.path()));
                break;
            case Left::WithAJournalNamingAnOutsideFile:
                fixture::write_file(journal, journal_naming_super_journal(
                                                 outside.string(), static_cast<std::uint32_t>(fs::file_size(database) / 4096)));
                break;
        }
        const std::string database_bytes = fixture::read_file(database);
        const std::string journal_bytes = fixture::read_file(journal);
        auto made = create_full_backup(data.data, json::Value());
        EXPECT_EQ(fixture::read_file(database), database_bytes);
        EXPECT_EQ(fixture::read_file(journal), journal_bytes);
        EXPECT_EQ(fixture::read_file(outside), "an outside file's own bytes");
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, "BACKUP_IO");
        EXPECT_TRUE(made.error().detail.starts_with(std::string(c.database) + ": ")) << made.error().detail;
        EXPECT_NE(made.error().detail.find(c.said), std::string::npos) << made.error().detail;
        EXPECT_EQ(backups_folder(data.parent), std::vector<std::string>{});
        if (std::string_view(c.said) == "use the store once") {
            // Its first use makes it whole; the backup then holds what was committed.
            EXPECT_EQ(rows_of(database), committed);
            auto after = create_full_backup(data.data, json::Value());
            ASSERT_TRUE(after) << after.error().detail;
            restore(data.data, after->get("id")->as_string());
            EXPECT_EQ(rows_of(database), committed);
        }
    }
}

// A database is told by what it holds, whatever its name: each comes back from a backup as
// its snapshot, every commit made before the backup in it, and none of its side files
// with it.
TEST(BackupCreation, ADatabaseOfAnyNameComesBackAsItsSnapshot) {
    const struct {
        const char* path;
        bool write_ahead;  // else a rollback journal, kept empty between writes
    } cases[] = {
        {"exports/r.sqlite", true}, {"exports/r.sqlite3", true}, {"exports/r.db3", true},
        {"exports/r", true},        {"exports/r.db3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.write_ahead ? " (write-ahead)" : " (rollback)"));
        ScratchDir scratch;
        fixture::DataFolder data(scratch.path());
        const fs::path database = data.data / c.path;
        if (c.write_ahead) {
            // Every commit still only in the log.
            ASSERT_TRUE(fixture::make_wal_store(database, 40, 100, "committed"));
            ASSERT_GT(fs::file_size(database.string() + "-wal"), 0u);
        } else {
            ASSERT_TRUE(fixture::make_rollback_database(database, 40, "committed"));
            auto db = store::Connection::open(database.string());
            ASSERT_TRUE(db);
            ASSERT_TRUE(db->exec("PRAGMA journal_mode = TRUNCATE; INSERT INTO t VALUES('one more')"));
            ASSERT_TRUE(fs::exists(database.string() + "-journal"));
        }
        const std::string committed = fixture::sql_content(database);
        auto made = create_full_backup(data.data, json::Value());
        ASSERT_TRUE(made) << made.error().code << " " << made.error().detail;
        const fs::path backup(made->get("path")->as_string());
        for (const char* ending : {"-journal", "-wal", "-shm"}) {
            EXPECT_FALSE(fs::exists(backup / "files" / (std::string(c.path) + ending))) << ending;
        }
        const Manifest manifest = manifest_from_text(fixture::read_file(backup / "manifest.json")).value();
        const auto entry = std::ranges::find(manifest.files, std::string(c.path), &Entry::path);
        ASSERT_NE(entry, manifest.files.end());
        EXPECT_TRUE(entry->sqlite);
        restore(data.data, made->get("id")->as_string());
        EXPECT_FALSE(fs::exists(database.string() + "-journal"));
        EXPECT_EQ(fixture::sql_content(database), committed);
    }
}

// A side file beside a database that is no regular file of its own refuses the backup at
// once, named by its place in the data folder, whenever it was made: before the backup
// (the listing sees it) or while the database is copied (met where SQLite opens it), and
// nothing waits on it.
TEST(BackupCreation, AnOddSideFileBesideADatabaseRefusesTheBackupNamingIt) {
    const struct {
        const char* label;
        const char* database;
        const char* ending;  // empty: the database's own file
        bool fifo;           // else made by `plant` below
        bool while_copying;  // made right before the second step of the database's copy
        const char* code;
    } cases[] = {
        {"a folder at the log", "exports/r.sqlite", "-wal", false, false, "BACKUP_IO"},
        {"a hard link at the journal", "exports/r.sqlite", "-journal", false, false, "BACKUP_IO"},
        {"a FIFO at the journal, made while the database is copied", "exports/r.sqlite", "-journal", true, true,
         "BACKUP_REPARSE_POINT"},
        // The store's file itself, under a second name outside the data folder.
        {"a hard link at a store's own name", "repair-feedback-v1.sqlite", "", false, false, "BACKUP_IO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir scratch;
        fixture::DataFolder data(scratch.path());
        const fs::path store = data.data / c.database;
        const fs::path side = store.string() + c.ending;
        const fs::path outside = scratch / "outside";
        // More pages than one step of the copy takes.
        ASSERT_TRUE(fixture::make_rollback_database(store, 2400, "committed", 512, 4000));
        const auto plant = [&] {
            if (c.fifo) {
                EXPECT_EQ(::mkfifo(side.c_str(), 0600), 0);
            } else if (std::string_view(c.ending) == "-wal") {
                fs::create_directory(side);
            } else if (std::string_view(c.ending).empty()) {
                fs::create_hard_link(store, outside);
            } else {
                fixture::write_file(outside, "an outside file's own bytes");
                fs::create_hard_link(outside, side);
            }
        };
        const fixture::Tree before = fixture::tree(data.data);
        files::FaultInjection::reset();
        if (c.while_copying) {
            // The first counted step opens the database, the next two come before its steps.
            files::FaultInjection::plan_change(files::Operation::Database, 3, plant);
        } else {
            plant();
        }
        auto backing_up = std::async(std::launch::async, [&] { return create_full_backup(data.data, json::Value()); });
        if (backing_up.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let a reader stuck on the FIFO go before failing.
            ::close(::open(side.c_str(), O_WRONLY | O_NONBLOCK));
            ADD_FAILURE() << "the backup waited on the side file";
        }
        const auto made = backing_up.get();
        files::FaultInjection::reset();
        ASSERT_FALSE(made);
        EXPECT_EQ(made.error().code, c.code) << made.error().detail;
        const std::string& detail = made.error().detail;
        EXPECT_TRUE(detail.starts_with(std::string(c.database) + c.ending + ": ")) << detail;
        EXPECT_EQ(detail.find("/proc/self/fd/"), std::string::npos) << detail;
        EXPECT_EQ(detail.find(".partial"), std::string::npos) << detail;
        EXPECT_EQ(backups_folder(data.parent), std::vector<std::string>{});
        // The entry moved away, the data is as it was.
        fs::remove(std::string_view(c.ending).empty() ? outside : side);
        EXPECT_EQ(fixture::tree(data.data), before);
    }
}

// A file that grows while it is copied is refused once the copied bytes pass the cap, on the
// way, not after a copy of whatever length it reached by its end.
TEST(BackupCreation, AFileGrowingPastTheCapWhileCopiedIsRefusedOnTheWay) {
    // On the disk: about 2 GiB are copied before the refusal.
    test_support::ScratchDir scratch;
    const fs::path data = scratch / "parent" / "data";
    const fs::path growing = data / "exports" / "growing.bin";
    fixture::write_file(growing, std::string(1 << 20, 'g'));
    files::FaultInjection::reset();
    files::FaultInjection::record();
    // As its copy starts it grows to 3 GiB (sparse: nothing of it is written to the disk).
    files::FaultInjection::plan_change(files::Operation::Read, 1, [&] { fs::resize_file(growing, std::uint64_t{3} << 30); });
    auto made = create_full_backup(data, json::Value());
    const std::vector<files::Operation> done = files::FaultInjection::log();
    files::FaultInjection::reset();
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, "BACKUP_SIZE_LIMIT");
    EXPECT_TRUE(made.error().detail.starts_with("exports/growing.bin: ")) << made.error().detail;
    // Read in blocks of 1 MiB: about 2,048 of them, not the file's 3,072.
    EXPECT_LT(std::ranges::count(done, files::Operation::Read), 2100);
    EXPECT_EQ(backups_folder(scratch / "parent"), std::vector<std::string>{});
}

}  // namespace
}  // namespace vkr::data_backup
