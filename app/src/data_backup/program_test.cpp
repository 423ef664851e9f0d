// Backups and restores through the real program and its bridge: a backup, its restore
// staged, store work held back, the restart, the next program image applying the stage
// before anything else, the page state handed back, the rollback; a blocked start; a
// second instance refused while a restore waits; and the program killed outright while it
// stages or applies a large restore.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "base/stop_test_for_tests.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/pending_restore.h"
#include "data_backup/restore_fixture_for_tests.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "program_for_tests.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
namespace fixture = data_backup::fixture;
using test_support::PageSession;
using test_support::Program;
using test_support::Sandbox;
using namespace std::chrono_literals;

json::Value value_of(const std::string& reply) {
    auto read = json::json_value_from_str(reply);
    if (!read) ::vkr::test_support::stop_test("no JSON: " + reply);
    const json::Value& parsed = *read;
    const json::Value* value = parsed.get("value");
    if (parsed.get("ok") == nullptr || parsed.get("ok")->get_bool() != true || value == nullptr) {
        ::vkr::test_support::stop_test(reply);
    }
    return *value;
}

// The compact text of `value`[outer][inner], or "<none>" where a member is missing.
std::string member_text(const json::Value& value, const char* outer, const char* inner) {
    const json::Value* found = value.get(outer);
    if (found != nullptr) found = found->get(inner);
    return found != nullptr ? json::compact_json_text(*found) : "<none>";
}

std::string backup_call(std::string_view action, std::string_view data) {
    return R"({"action":")" + std::string(action) + R"(","data":)" + std::string(data) + "}";
}

// A backup of the data as it stands; its identifier.
std::string backup_now(PageSession& page) {
    return value_of(page.invoke("data_backup_action", backup_call("backup", "{}"))).get("id")->as_string();
}

// The restore of backup `id` staged; its transaction.
std::string stage_restore_of(PageSession& page, const std::string& id) {
    return value_of(page.invoke("data_backup_action",
                                backup_call("prepare_restore", R"({"confirmed":true,"id":")" + id + "\"}")))
        .get("transaction")
        ->as_string();
}

// Data as the program would have left it: a store with rows still in its log, a file,
// and this machine's credential.
void seed_data(const fs::path& data, std::string_view tag) {
    ASSERT_TRUE(fixture::make_wal_store(data / "fast-diagnosis-vkr14.sqlite", 20, 64, tag));
    fixture::write_file(data / "notes.txt", std::string(tag) + " notes\n");
    fixture::write_file(data / "access" / "sync-credential.dpapi", "credential of this machine");
}

TEST(RestoreThroughTheProgram, BackupStageRestartApplyHandBackAndRollBack) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    const fixture::Tree before = fixture::tree(box.data_dir);
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);

    const std::string page_state =
        R"j({"localStorage":{"vkr.dorer.theme":"light","vkr14.session":"s-1"},"draft":{"raw":"panic(cpu 0)","signal":"I2C"}})j";
    const json::Value made = value_of(page.invoke("data_backup_action", backup_call("backup", R"({"ui_state":)" + page_state + "}")));
    const std::string id = made.get("id")->as_string();
    const json::Value listed = value_of(page.invoke("data_backup_action", backup_call("list", "{}")));
    EXPECT_EQ(json::compact_json_text(*listed.get("backups")->get(std::size_t{0})->get("valid")), "true");
    EXPECT_EQ(page.invoke("data_backup_action", backup_call("validate", R"({"id":")" + id + "\"}")),
              R"({"ok":true,"value":{"files":3,"valid":true,"version":"0.3.1-md32.0"}})");

    // The technician works on; then restores the backup.
    fixture::write_file(box.data_dir / "notes.txt", "after notes\n");
    ASSERT_TRUE(fixture::make_wal_store(box.data_dir / "fast-diagnosis-vkr14.sqlite", 5, 64, "after"));
    const fixture::Tree after = fixture::tree(box.data_dir);
    const json::Value staged = value_of(page.invoke(
        "data_backup_action", backup_call("prepare_restore", R"({"confirmed":true,"id":")" + id + R"(","ui_state":{}})")));
    const std::string transaction = staged.get("transaction")->as_string();
    const std::string rollback = staged.get("rollback_backup")->as_string();
    EXPECT_EQ(page.invoke("prototype_dispatch", R"({"request":{}})"), R"({"ok":false,"error":"RESTORE_RESTART_REQUIRED"})");
    EXPECT_EQ(page.invoke("fast_action", R"({"action":"fast_intake","data":{}})"),
              R"({"ok":false,"error":"RESTORE_RESTART_REQUIRED"})");
    EXPECT_EQ(page.invoke("data_backup_action", backup_call("backup", "{}")), R"({"ok":false,"error":"RESTORE_RESTART_REQUIRED"})");
    EXPECT_EQ(fixture::tree(box.data_dir), after);  // nothing changes before the restart

    // The restart leaves the call unanswered; the next image applies the stage first.
    EXPECT_EQ(page.invoke("data_backup_action", backup_call("restart", "{}")), "no response");
    ASSERT_TRUE(page.follow_restart(program));
    fixture::Tree restored = fixture::tree(box.data_dir);
    EXPECT_EQ(restored.at("restore-generation.txt"), transaction);
    EXPECT_EQ(restored.at("access/sync-credential.dpapi"), "credential of this machine");
    for (const auto& [path, content] : before) EXPECT_EQ(restored.at(path), content) << path;

    const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
    EXPECT_EQ(json::compact_json_text(*status.get("pending")), "false");
    EXPECT_EQ(json::compact_json_text(*status.get("last_restore")->get("status")), "\"APPLIED\"");
    EXPECT_EQ(json::compact_json_text(*status.get("last_restore")->get("rollback_backup")), "\"" + rollback + "\"");
    EXPECT_EQ(page.invoke("data_backup_action", backup_call("restore_ui", "{}")),
              R"({"ok":true,"value":{"generation":")" + transaction +
                  R"j(","state":{"draft":{"raw":"panic(cpu 0)","signal":"I2C"},"localStorage":{"vkr.dorer.theme":"light","vkr14.session":"s-1"},"schema":1}}})j");
    EXPECT_EQ(page.invoke("prototype_dispatch", R"({"request":{}})"), R"({"ok":false,"error":"PROTOTYPE_DEBUG_ONLY"})");

    // Undo: the data from before the restore comes back at the next start.
    value_of(page.invoke("data_backup_action", backup_call("rollback", R"({"confirmed":true})")));
    EXPECT_EQ(page.invoke("data_backup_action", backup_call("restart", "{}")), "no response");
    ASSERT_TRUE(page.follow_restart(program));
    fixture::Tree rolled_back = fixture::tree(box.data_dir);
    for (const auto& [path, content] : after) EXPECT_EQ(rolled_back.at(path), content) << path;
    program.terminate();
}

TEST(RestoreThroughTheProgram, ASecondInstanceIsRefusedWhileARestoreWaits) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    Program first({}, box.env(box.data_dir.string()));
    PageSession page(first);
    const std::string id = backup_now(page);
    value_of(page.invoke("data_backup_action", backup_call("prepare_restore", R"({"confirmed":true,"id":")" + id + "\"}")));

    // Renaming a folder that a running program uses succeeds on this system, so only the
    // instance lock keeps a second program from swapping the data under the first.
    const fixture::Tree beside = fixture::tree(box.data_parent);
    Program second({}, box.env(box.data_dir.string()));
    const Program::Ended refused = second.finish();
    EXPECT_EQ(refused.status, 101);
    EXPECT_NE(refused.err.find("already running"), std::string::npos) << refused.err;
    EXPECT_EQ(fixture::tree(box.data_parent), beside);
    EXPECT_TRUE(fs::exists(box.data_place / "vkr15-restore-pending.json"));
    first.terminate();
}

TEST(RestoreThroughTheProgram, ABlockedStartEndsWith101AndKeepsTheJournal) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    const fixture::Tree before = fixture::tree(box.data_parent);
    fixture::write_file(box.data_place / "vkr15-restore-pending.json", "{\"id\":");
    Program program({}, box.env(box.data_dir.string()));
    const Program::Ended ended = program.finish();
    EXPECT_EQ(ended.status, 101);
    EXPECT_NE(ended.err.find("Data restore blocked; original data and recovery journal preserved: \"BACKUP_SCHEMA\""),
              std::string::npos)
        << ended.err;
    EXPECT_FALSE(ended.out.starts_with("Velkora Tessaro listening"));
    fixture::Tree now = fixture::tree(box.data_parent);
    now.erase("vkr-instance-data.lock");
    now.erase("vkr15-of-data");
    now.erase("vkr15-of-data/vkr15-restore-pending.json");
    EXPECT_EQ(now, before);
    EXPECT_EQ(fixture::read_file(box.data_place / "vkr15-restore-pending.json"), "{\"id\":");
}

// Two data directories side by side, each with its own program: a restore that one stages
// is the other's business in no way, and the one that staged it gets it at its restart.
TEST(RestoreThroughTheProgram, SiblingDataDirectoriesKeepTheirOwnRestores) {
    Sandbox box;
    const fs::path sibling = box.data_parent / "data2";
    seed_data(box.data_dir, "before");
    seed_data(sibling, "sibling's own");
    const fixture::Tree before = fixture::tree(box.data_dir);
    const fixture::Tree sibling_before = fixture::tree(sibling);
    Program first({}, box.env(box.data_dir.string()));
    PageSession page(first);
    const std::string id = backup_now(page);
    fixture::write_file(box.data_dir / "notes.txt", "after notes\n");
    const std::string transaction = stage_restore_of(page, id);

    // The sibling's program, opened again while the restore waits: its own data, nothing
    // pending, none of the other's backups, and a restore of its own may be staged.
    for (int start = 0; start < 2; ++start) {
        Program second({}, box.env(sibling.string()));
        PageSession other(second);
        EXPECT_EQ(fixture::tree(sibling), sibling_before) << "start " << start;
        const json::Value status = value_of(other.invoke("data_backup_action", backup_call("status", "{}")));
        EXPECT_EQ(json::compact_json_text(*status.get("pending")), "false") << "start " << start;
        EXPECT_EQ(json::compact_json_text(*status.get("last_restore")), "null") << "start " << start;
        EXPECT_EQ(json::compact_json_text(*value_of(other.invoke("data_backup_action", backup_call("list", "{}")))
                                               .get("backups")),
                  "[]")
            << "start " << start;
        second.terminate();
    }
    {
        Program second({}, box.env(sibling.string()));
        PageSession other(second);
        stage_restore_of(other, backup_now(other));
        value_of(other.invoke("data_backup_action", backup_call("cancel_restore", "{}")));
        second.terminate();
    }

    // The restart applies the restore that this program staged, and says so truly.
    EXPECT_EQ(page.invoke("data_backup_action", backup_call("restart", "{}")), "no response");
    ASSERT_TRUE(page.follow_restart(first));
    fixture::Tree restored = fixture::tree(box.data_dir);
    EXPECT_EQ(restored.at("restore-generation.txt"), transaction);
    for (const auto& [path, content] : before) EXPECT_EQ(restored.at(path), content) << path;
    const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
    EXPECT_EQ(json::compact_json_text(*status.get("pending")), "false");
    EXPECT_EQ(json::compact_json_text(*status.get("last_restore")->get("status")), "\"APPLIED\"");
    EXPECT_EQ(json::compact_json_text(*status.get("last_restore")->get("id")), "\"" + transaction + "\"");
    EXPECT_EQ(fixture::tree(sibling).at("notes.txt"), "sibling's own notes\n");
    first.terminate();
}

// What an earlier version left loose beside the data directory: a staged restore (journal,
// stage), the backups and their folder, made here the way that version laid them out.
struct EarlierRestore {
    fixture::Tree before;  // the data the restore brings back
    fixture::Tree after;   // the data it replaces
    std::string transaction;
};

EarlierRestore stage_as_an_earlier_version(const Sandbox& box) {
    EarlierRestore staged;
    seed_data(box.data_dir, "before");
    staged.before = fixture::tree(box.data_dir);
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string id = backup_now(page);
    fixture::write_file(box.data_dir / "notes.txt", "after notes\n");
    staged.transaction = stage_restore_of(page, id);
    program.terminate();
    staged.after = fixture::tree(box.data_dir);
    // That version kept all of it in the data directory's parent.
    if (fs::exists(box.data_place)) {
        for (const auto& entry : fs::directory_iterator(box.data_place)) {
            fs::rename(entry.path(), box.data_parent / entry.path().filename());
        }
        fs::remove(box.data_place);
    }
    return staged;
}

std::vector<std::string> earlier_names(const Sandbox& box) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(box.data_parent)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("vkr15-restore-") || name == "vkr15-full-backups") names.push_back(name);
    }
    std::ranges::sort(names);
    return names;
}

// The restore an earlier version staged, applied: the data it brings back, and its record.
void expect_applied(const Sandbox& box, const EarlierRestore& staged, const PageSession& page) {
    fixture::Tree now = fixture::tree(box.data_dir);
    EXPECT_EQ(now["restore-generation.txt"], staged.transaction);
    for (const auto& [path, content] : staged.before) EXPECT_EQ(now[path], content) << path;
    const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
    EXPECT_EQ(member_text(status, "last_restore", "status"), "\"APPLIED\"");
}

// A restore staged before each data directory had its own place is applied once, by the
// program of the data directory it can only belong to, and never by a sibling's.
TEST(RestoreThroughTheProgram, ARestoreStagedByAnEarlierVersionIsAppliedOnlyWhereItSurelyBelongs) {
    {
        SCOPED_TRACE("alone in its parent folder: its own");
        Sandbox box;
        const EarlierRestore staged = stage_as_an_earlier_version(box);
        for (int start = 0; start < 2; ++start) {
            Program program({}, box.env(box.data_dir.string()));
            PageSession page(program);
            fixture::Tree now = fixture::tree(box.data_dir);
            EXPECT_EQ(now.at("restore-generation.txt"), staged.transaction) << "start " << start;
            for (const auto& [path, content] : staged.before) EXPECT_EQ(now.at(path), content) << path;
            const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
            EXPECT_EQ(json::compact_json_text(*status.get("pending")), "false");
            EXPECT_EQ(json::compact_json_text(*status.get("last_restore")->get("status")), "\"APPLIED\"");
            // The backup and the rollback backup are still listed.
            const json::Value listed = value_of(page.invoke("data_backup_action", backup_call("list", "{}")));
            EXPECT_EQ(listed.get("backups")->as_array().size(), 2u) << json::compact_json_text(listed);
            EXPECT_EQ(earlier_names(box), std::vector<std::string>{}) << "start " << start;
            program.terminate();
        }
    }
    {
        SCOPED_TRACE("beside a sibling data directory: nobody's for sure");
        Sandbox box;
        const EarlierRestore staged = stage_as_an_earlier_version(box);
        const std::vector<std::string> left = earlier_names(box);
        const fs::path sibling = box.data_parent / "data2";
        seed_data(sibling, "sibling's own");
        const fixture::Tree sibling_before = fixture::tree(sibling);
        for (const fs::path& data_dir : {sibling, box.data_dir}) {
            Program program({}, box.env(data_dir.string()));
            PageSession page(program);
            const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
            EXPECT_EQ(json::compact_json_text(*status.get("pending")), "false") << data_dir;
            EXPECT_EQ(json::compact_json_text(*value_of(page.invoke("data_backup_action", backup_call("list", "{}")))
                                                   .get("backups")),
                      "[]");
            EXPECT_EQ(earlier_names(box), left) << data_dir;
            ::kill(program.pid(), SIGTERM);
            const std::string log = program.finish().err;
            EXPECT_NE(log.find("vkr15-restore-pending.json of an earlier version where it is"), std::string::npos)
                << log;
        }
        EXPECT_EQ(fixture::tree(sibling), sibling_before);
        EXPECT_EQ(fixture::tree(box.data_dir), staged.after);
    }
}

// Whose an earlier version's loose places are is told by what the folders beside them hold,
// never by their names: folders that hold no data directory's files (the window's profile,
// the file system's lost+found) leave them this data directory's; a data directory beside,
// however it is named, keeps them from being anybody's.
TEST(RestoreThroughTheProgram, AnEarlierVersionsRestoreIsAdoptedByWhatTheFoldersBesideHold) {
    const struct {
        const char* beside;
        std::vector<std::string> planted;  // folders made beside; the first holds a data directory when `is_data`
        bool is_data;
    } cases[] = {
        {"the window's profile and lost+found", {"vkr-window-profile", "lost+found"}, false},
        {"a data directory named like the program's own", {"vkr15-shop2"}, true},
        {"a data directory of the own place's name", {"vkr15-of-data"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.beside);
        Sandbox box;
        const EarlierRestore staged = stage_as_an_earlier_version(box);
        const std::vector<std::string> loose = earlier_names(box);
        for (const std::string& folder : c.planted) fs::create_directories(box.data_parent / folder / "Default");
        if (c.is_data) seed_data(box.data_parent / c.planted.front(), "sibling's own");
        const fixture::Tree sibling_before = fixture::tree(box.data_parent / c.planted.front());

        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        if (!c.is_data) {
            fixture::Tree now = fixture::tree(box.data_dir);
            EXPECT_EQ(now["restore-generation.txt"], staged.transaction);
            for (const auto& [path, content] : staged.before) EXPECT_EQ(now[path], content) << path;
            const json::Value listed = value_of(page.invoke("data_backup_action", backup_call("list", "{}")));
            EXPECT_EQ(listed.get("backups")->as_array().size(), 2u) << json::compact_json_text(listed);
            const std::string rolled = page.invoke("data_backup_action", backup_call("rollback", R"({"confirmed":true})"));
            EXPECT_NE(rolled.find(R"("restart_required":true)"), std::string::npos) << rolled;
            EXPECT_EQ(earlier_names(box), std::vector<std::string>{});
        } else {
            EXPECT_EQ(fixture::tree(box.data_dir), staged.after);
            EXPECT_EQ(earlier_names(box), loose);
            EXPECT_EQ(fixture::tree(box.data_parent / c.planted.front()), sibling_before);
        }
        program.terminate();
    }
}

// An earlier start moved the data directory aside and stopped before the stage took its
// place. Where the journal is surely this data directory's, the next start finishes the
// restore; where it cannot be told, the start stops and names the journal: it never goes
// on, for its first command would put an empty folder where the data belongs.
TEST(RestoreThroughTheProgram, AnInterruptedRestoreIsFinishedOrRefusedAndNeverStartedEmpty) {
    for (const bool sibling_beside : {false, true}) {
        SCOPED_TRACE(sibling_beside ? "beside another data directory" : "beside lost+found");
        Sandbox box;
        const EarlierRestore staged = stage_as_an_earlier_version(box);
        const fs::path retired = box.data_parent / ("vkr15-restore-retired-" + staged.transaction);
        fs::rename(box.data_dir, retired);
        if (sibling_beside) {
            seed_data(box.data_parent / "data2", "sibling's own");
        } else {
            fs::create_directories(box.data_parent / "lost+found");
        }
        const fixture::Tree beside = fixture::tree(box.data_parent);

        Program program({}, box.env(box.data_dir.string()));
        if (!sibling_beside) {
            PageSession page(program);
            expect_applied(box, staged, page);
            program.terminate();
            continue;
        }
        const Program::Ended ended = test_support::end_of_refused_start(program);
        EXPECT_EQ(ended.status, 101);
        EXPECT_NE(ended.err.find("Data restore blocked; original data and recovery journal preserved: \""),
                  std::string::npos)
            << ended.err;
        EXPECT_NE(ended.err.find((box.data_parent / "vkr15-restore-pending.json").string()), std::string::npos)
            << ended.err;
        EXPECT_FALSE(fs::exists(box.data_dir));
        EXPECT_EQ(fixture::tree(box.data_parent), beside);
    }
}

// A start that moves an earlier version's restore into the own place and is killed on the
// way, at any step: the next start finishes the move and applies the restore. Each case is
// what the disk holds when the start ended; an earlier version's start may have moved the
// data aside already, before it stopped.
TEST(RestoreThroughTheProgram, AnEarlierVersionsRestoreMovedHalfWayIsAppliedByTheNextStart) {
    const struct {
        const char* label;
        bool data_aside;                 // the data directory moved aside as the retired folder
        std::vector<std::string> moved;  // into the own place when the start ended
    } moments[] = {
        {"the own place made", false, {}},
        {"the stage moved", false, {"stage"}},
        {"the stage and the journal moved", false, {"stage", "journal"}},
        {"a backup moved as well", false, {"stage", "journal", "backup"}},
        {"the data aside, the stage moved", true, {"stage"}},
        {"the data aside, the stage and the data moved", true, {"stage", "retired"}},
    };
    for (const auto& m : moments) {
        SCOPED_TRACE(m.label);
        Sandbox box;
        const EarlierRestore staged = stage_as_an_earlier_version(box);
        const std::map<std::string, std::string> names = {
            {"stage", "vkr15-restore-stage-" + staged.transaction},
            {"retired", "vkr15-restore-retired-" + staged.transaction},
            {"journal", "vkr15-restore-pending.json"},
            {"backup", "vkr15-full-backups/" + fixture::names_in(box.data_parent / "vkr15-full-backups").front()},
        };
        if (m.data_aside) fs::rename(box.data_dir, box.data_parent / names.at("retired"));
        fs::create_directories(box.data_place / "vkr15-full-backups");
        for (const std::string& item : m.moved) {
            fs::rename(box.data_parent / names.at(item), box.data_place / names.at(item));
        }
        if (m.moved.empty() || m.moved.back() != "backup") fs::remove(box.data_place / "vkr15-full-backups");

        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        expect_applied(box, staged, page);
        const json::Value listed = value_of(page.invoke("data_backup_action", backup_call("list", "{}")));
        EXPECT_EQ(listed.get("backups")->as_array().size(), 2u) << json::compact_json_text(listed);
        EXPECT_EQ(earlier_names(box), std::vector<std::string>{});
        ::kill(program.pid(), SIGTERM);
        const std::string log = program.finish().err;
        EXPECT_EQ(log.find("removed unfinished"), std::string::npos) << log;
    }
}

// The own place's restore, its stage damaged while the data directory is gone: nothing can
// be finished or put back, and the start says which journal and why.
TEST(RestoreThroughTheProgram, ARestoreThatCanNeitherBeFinishedNorUndoneNamesItsJournal) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    std::string transaction;
    {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        transaction = stage_restore_of(page, backup_now(page));
        program.terminate();
    }
    fixture::write_file(box.data_place / ("vkr15-restore-stage-" + transaction) / "notes.txt", "damaged");
    fs::rename(box.data_dir, box.scratch / "moved-away");
    Program program({}, box.env(box.data_dir.string()));
    const Program::Ended ended = test_support::end_of_refused_start(program);
    EXPECT_EQ(ended.status, 101);
    EXPECT_NE(ended.err.find("preserved: \"RESTORE_STAGING_CHECKSUM\" (" +
                             (box.data_place / "vkr15-restore-pending.json").string() + ": the data directory "),
              std::string::npos)
        << ended.err;
    EXPECT_FALSE(fs::exists(box.data_dir));
}

// A journal an earlier version left loose while the own place holds a journal of its own:
// the own one is applied, and the loose one stays whole, with its stage, for a later start.
TEST(RestoreThroughTheProgram, ALooseJournalStaysWithItsStageWhileAnotherWaits) {
    Sandbox box;
    const EarlierRestore earlier = stage_as_an_earlier_version(box);
    // Put aside while this version stages a restore of its own.
    const fs::path aside = box.scratch / "aside";
    fs::create_directories(aside);
    for (const std::string& name : earlier_names(box)) fs::rename(box.data_parent / name, aside / name);
    std::string own_transaction;
    {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        own_transaction = stage_restore_of(page, backup_now(page));
        program.terminate();
    }
    for (const auto& entry : fs::directory_iterator(aside)) fs::rename(entry.path(), box.data_parent / entry.path().filename());
    const fs::path loose_stage = box.data_parent / ("vkr15-restore-stage-" + earlier.transaction);
    const fixture::Tree loose_staged = fixture::tree(loose_stage);

    for (const std::string& applied : {own_transaction, earlier.transaction}) {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
        EXPECT_EQ(member_text(status, "last_restore", "status"), "\"APPLIED\"") << applied;
        EXPECT_EQ(member_text(status, "last_restore", "id"), "\"" + applied + "\"");
        EXPECT_EQ(fixture::read_file(box.data_dir / "restore-generation.txt"), applied);
        if (applied == own_transaction) {
            EXPECT_TRUE(fs::exists(box.data_parent / "vkr15-restore-pending.json"));
            EXPECT_EQ(fixture::tree(loose_stage), loose_staged);
        }
        program.terminate();
    }
}

// A restore puts a new folder in the data directory's place; the program holds whichever
// folder stands there, so a second path to the data is refused before the restore, and to
// the restored data after the restart that applied it.
TEST(RestoreThroughTheProgram, AnotherPathToTheDataIsRefusedBeforeAndAfterARestore) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string id = backup_now(page);
    const std::string transaction = stage_restore_of(page, id);
    auto expect_refused = [&box](const fs::path& path, const std::vector<std::string>& launcher, const char* when) {
        Program second({}, box.env(path.string()), std::nullopt, false, launcher);
        const Program::Ended ended = test_support::end_of_refused_start(second);
        EXPECT_EQ(ended.status, 101) << when;
        EXPECT_NE(ended.err.find("already running"), std::string::npos) << when << ": " << ended.err;
    };
    auto through_bind_mount = [&](const fs::path& mount_point, const char* when) {
        std::string why_not;
        const std::vector<std::string> launcher = test_support::bind_mount_launcher(box.data_dir, mount_point, why_not);
        if (launcher.empty()) {
            std::printf("[  SKIPPED ] %s, through a bind mount: %s\n", when, why_not.c_str());
            return;
        }
        expect_refused(mount_point, launcher, when);
    };
    through_bind_mount(box.scratch / "mounted-before", "before the restore");

    EXPECT_EQ(page.invoke("data_backup_action", backup_call("restart", "{}")), "no response");
    ASSERT_TRUE(page.follow_restart(program));
    ASSERT_EQ(fixture::read_file(box.data_dir / "restore-generation.txt"), transaction);
    through_bind_mount(box.scratch / "mounted-after", "after the restore");
    fs::rename(box.data_dir, box.data_parent / "renamed-data");
    expect_refused(box.data_parent / "renamed-data", {}, "after the restore, the folder renamed");
    program.terminate();
}

// The data a restore replaced stays in the data directory's own place, and whatever path
// reached the old folder reaches it there still. No program runs on it: the start is
// refused, names the data directory in use, and leaves the old data as it was.
TEST(RestoreThroughTheProgram, NoProgramRunsOnTheDataARestoreReplacedWhateverPathReachesIt) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string transaction = stage_restore_of(page, backup_now(page));
    EXPECT_EQ(page.invoke("data_backup_action", backup_call("restart", "{}")), "no response");
    ASSERT_TRUE(page.follow_restart(program));
    const fs::path retired = box.data_place / ("vkr15-restore-retired-" + transaction);
    ASSERT_TRUE(fs::is_directory(retired));
    const fixture::Tree old_data = fixture::tree(retired);

    struct Case {
        const char* label;
        // The path to start on; empty: the case cannot be made here.
        std::function<fs::path(std::vector<std::string>&)> path;
    } cases[] = {
        {"its own path", [&](std::vector<std::string>&) { return retired; }},
        {"a link to it",
         [&](std::vector<std::string>&) {
             fs::create_directory_symlink(retired, box.scratch / "old-data");
             return box.scratch / "old-data";
         }},
        {"a bind mount of it, as one made before the restore still is",
         [&](std::vector<std::string>& launcher) {
             std::string why_not;
             launcher = test_support::bind_mount_launcher(retired, box.scratch / "mounted", why_not);
             if (launcher.empty()) {
                 std::printf("[  SKIPPED ] the bind-mount case: %s\n", why_not.c_str());
                 return fs::path();
             }
             return box.scratch / "mounted";
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> launcher;
        const fs::path path = c.path(launcher);
        if (path.empty()) continue;
        Program second({}, box.env(path.string()), std::nullopt, false, launcher);
        const Program::Ended ended = test_support::end_of_refused_start(second);
        EXPECT_EQ(ended.status, 101) << c.label << ": " << ended.err;
        EXPECT_NE(ended.err.find("the data directory in use is \"" + box.data_dir.string() + "\""), std::string::npos)
            << c.label << ": " << ended.err;
        // And what to do about it: the mark to remove, on the folder as the start found it.
        EXPECT_NE(ended.err.find("if this folder really is in use again, remove \"" +
                                 (fs::canonical(path) / "retired-by-restore.json").string() + "\" and start again"),
                  std::string::npos)
            << c.label << ": " << ended.err;
        EXPECT_EQ(fixture::tree(retired), old_data) << c.label;
    }
    program.terminate();
}

// The data a restore replaced, put back by hand in the data directory's place, is the data
// in use again: the start takes its mark away, so that its backups do not carry the mark
// and the folder can move later like any data directory.
TEST(RestoreThroughTheProgram, TheReplacedDataPutBackIsInUseAgainAndMayMoveLater) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    const fs::path retired = [&box] {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        const std::string transaction = stage_restore_of(page, backup_now(page));
        EXPECT_EQ(page.invoke("data_backup_action", backup_call("restart", "{}")), "no response");
        EXPECT_TRUE(page.follow_restart(program));
        program.terminate();
        return box.data_place / ("vkr15-restore-retired-" + transaction);
    }();
    ASSERT_TRUE(fs::exists(retired / "retired-by-restore.json"));
    fs::rename(box.data_dir, box.scratch / "restored-data");
    fs::rename(retired, box.data_dir);
    {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        EXPECT_FALSE(fs::exists(box.data_dir / "retired-by-restore.json"));
        const std::string id = backup_now(page);
        EXPECT_FALSE(fs::exists(box.data_place / "vkr15-full-backups" / id / "files" / "retired-by-restore.json"));
        program.terminate();
    }
    const fs::path moved = box.scratch / "moved" / "data";
    fs::create_directories(moved.parent_path());
    fs::rename(box.data_dir, moved);
    Program program({}, box.env(moved.string()));
    PageSession page(program);
    EXPECT_EQ(fixture::read_file(moved / "notes.txt"), "before notes\n");
    program.terminate();
}

// A start killed right after it moved the restore's stage into the data directory's place,
// before it recorded anything: the completion a start runs, in a child process that the
// file layer ends right after the commit's rename. Where that falls is counted first, on a
// copy of the folders.
void kill_a_start_right_after_its_commit(const Sandbox& box) {
    using files::FaultInjection;
    fixture::Scratch scratch;
    fs::copy(box.data_parent, scratch / "parent", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    FaultInjection::reset();
    FaultInjection::record();
    const Status counted = complete_pending_restore(scratch / "parent" / "data");
    const std::vector<files::Operation> operations = FaultInjection::log();
    FaultInjection::reset();
    ASSERT_TRUE(counted) << counted.error().code;
    // Two folders move: the data aside, then the stage into its place.
    std::vector<std::uint64_t> renames;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        if (operations[i] == files::Operation::RenameFolder) renames.push_back(i + 1);
    }
    ASSERT_EQ(renames.size(), 2u);

    const pid_t child = ::fork();
    if (child == 0) {
        FaultInjection::reset();
        FaultInjection::plan(renames.back() + 1, FaultInjection::Action::Exit);
        (void)complete_pending_restore(box.data_dir);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == FaultInjection::kExitStatus) << status;
}

// A backup made by an earlier build on another machine may hold the retired mark, naming the
// folder there. A start killed at the commit of its restore leaves the restored data in
// place, the mark still in it, and the journal: the next start finishes the restore rather
// than refuse the data as a folder a restore replaced.
TEST(RestoreThroughTheProgram, AStartKilledAtTheCommitIsFinishedByTheNextWhateverMarkTheBackupHeld) {
    Sandbox box;
    seed_data(box.data_dir, "before");
    const fixture::Tree before = fixture::tree(box.data_dir);
    std::string transaction;
    {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        const std::string id = backup_now(page);
        ASSERT_TRUE(fixture::give_backup_a_retired_mark(box.data_place / "vkr15-full-backups" / id,
                                                        box.scratch / "other-machine" / "home" / "a" / "data"));
        fixture::write_file(box.data_dir / "notes.txt", "after notes\n");
        transaction = stage_restore_of(page, id);
        program.terminate();
    }
    kill_a_start_right_after_its_commit(box);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(fixture::read_file(box.data_dir / "restore-generation.txt"), transaction);
    ASSERT_TRUE(fs::exists(box.data_dir / "retired-by-restore.json"));
    ASSERT_TRUE(fs::exists(box.data_place / "vkr15-restore-pending.json"));

    for (int start = 0; start < 2; ++start) {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        if (::testing::Test::HasFailure()) {
            const Program::Ended ended = program.finish();
            FAIL() << "start " << start << " ended with " << ended.status << ": " << ended.err;
        }
        fixture::Tree now = fixture::tree(box.data_dir);
        EXPECT_EQ(now["restore-generation.txt"], transaction);
        for (const auto& [path, content] : before) EXPECT_EQ(now[path], content) << path;
        EXPECT_FALSE(fs::exists(box.data_dir / "retired-by-restore.json"));
        const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
        EXPECT_EQ(json::compact_json_text(*status.get("pending")), "false");
        EXPECT_EQ(member_text(status, "last_restore", "status"), "\"APPLIED\"");
        EXPECT_EQ(member_text(status, "last_restore", "id"), "\"" + transaction + "\"");
        program.terminate();
    }
}

// Killed while staging a large restore and while applying it: every following start ends
// with the old data or the new, and one normal start completes what was staged.
TEST(RestoreThroughTheProgram, KilledOutrightDuringALargeRestoreAndStartedAgain) {
    Sandbox box;
    seed_data(box.data_dir, "old");
    std::string large(32 << 20, '\0');
    std::mt19937_64 random(7);
    for (std::size_t i = 0; i + 8 <= large.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(large.data() + i, &word, 8);
    }
    fixture::write_file(box.data_dir / "atlas" / "photos.bin", large);
    std::string id;
    {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        id = backup_now(page);
        program.terminate();
    }
    fixture::write_file(box.data_dir / "notes.txt", "changed notes\n");
    fixture::write_file(box.data_dir / "atlas" / "photos.bin", "replaced");
    const fixture::Tree old_tree = fixture::tree(box.data_dir);

    // Killed in the middle of staging: nothing is staged, or all of it.
    {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        std::thread call([&] {
            page.invoke("data_backup_action", backup_call("prepare_restore", R"({"confirmed":true,"id":")" + id + "\"}"));
        });
        std::this_thread::sleep_for(60ms);
        program.kill_now();
        call.join();
        EXPECT_EQ(fixture::tree(box.data_dir), old_tree);
    }
    if (!fs::exists(box.data_place / "vkr15-restore-pending.json")) {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        value_of(page.invoke("data_backup_action", backup_call("prepare_restore", R"({"confirmed":true,"id":")" + id + "\"}")));
        program.terminate();
    }

    // Killed while a start proves and applies the stage, sooner or later each time.
    for (const auto delay : {0ms, 5ms, 15ms, 30ms, 60ms, 120ms, 250ms}) {
        Program program({}, box.env(box.data_dir.string()));
        std::this_thread::sleep_for(delay);
        int status = 0;
        const bool ended_alone = program.ended(status);
        program.kill_now();
        ASSERT_FALSE(ended_alone) << "a start ended by itself with " << status;
        const bool data_present = fs::exists(box.data_dir);
        // Between two renames the data directory may be missing for a moment; a start
        // puts it back or finishes the swap, never loses both.
        if (!data_present) {
            bool retired = false;
            for (const auto& entry : fs::directory_iterator(box.data_place)) {
                retired = retired || entry.path().filename().string().starts_with("vkr15-restore-retired-");
            }
            EXPECT_TRUE(retired) << delay.count() << " ms";
        }
    }
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    EXPECT_FALSE(fs::exists(box.data_place / "vkr15-restore-pending.json"));
    const fixture::Tree now = fixture::tree(box.data_dir);
    EXPECT_EQ(now.at("notes.txt"), "old notes\n");
    EXPECT_EQ(fixture::read_file(box.data_dir / "atlas" / "photos.bin") == large, true);
    const json::Value status = value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
    EXPECT_EQ(json::compact_json_text(*status.get("last_restore")->get("status")), "\"APPLIED\"");
    program.terminate();
}

// The program's stores kept with a rollback journal, each as a run killed in the middle of
// a write leaves it: the next start makes each whole, so a backup, which only reads and
// plays no journal back, answers and holds what was committed.
TEST(BackupThroughTheProgram, StoresAKilledRunLeftMidWriteAreWholeAfterTheNextStartAndBackUp) {
    Sandbox box;
    fixture::Scratch scratch;
    std::map<std::string, std::string> committed;
    for (const char* name : {"repair-feedback-v1.sqlite", "online-sync-v1.sqlite", "dorer-inputs-v1.sqlite"}) {
        const fs::path store = box.data_dir / name;
        ASSERT_TRUE(fixture::make_rollback_database(store, 50, "committed"));
        committed[name] = fixture::sql_content(store);
        ASSERT_TRUE(fixture::leave_stopped_write(store, scratch.path()));
    }
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string id = backup_now(page);
    for (const auto& [name, content] : committed) {
        EXPECT_EQ(fixture::sql_content(box.data_place / "vkr15-full-backups" / id / "files" / name), content) << name;
        EXPECT_EQ(fixture::sql_content(box.data_dir / name), content) << name;
    }
    const Program::Ended ended = program.finish(std::chrono::seconds(1));
    EXPECT_EQ(ended.err.find("could not be opened"), std::string::npos) << ended.err;
}

// A store that cannot be opened to be made whole (here a link at its name, which no store
// follows) is left as it is for its commands to refuse: the start names it and goes on.
TEST(BackupThroughTheProgram, AStoreTheStartCannotMakeWholeIsNamedAndTheStartGoesOn) {
    Sandbox box;
    fixture::Scratch scratch;
    const fs::path elsewhere = box.scratch / "elsewhere.sqlite";
    ASSERT_TRUE(fixture::make_rollback_database(elsewhere, 50, "committed"));
    fs::create_directories(box.data_dir);
    const fs::path store = box.data_dir / "online-sync-v1.sqlite";
    fs::create_symlink(elsewhere, store);
    ASSERT_TRUE(fixture::leave_stopped_write(elsewhere, scratch.path()));
    fs::rename(elsewhere.string() + "-journal", store.string() + "-journal");
    const std::string elsewhere_bytes = fixture::read_file(elsewhere);
    const std::string journal_bytes = fixture::read_file(store.string() + "-journal");

    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    value_of(page.invoke("data_backup_action", backup_call("status", "{}")));
    const Program::Ended ended = program.finish(std::chrono::seconds(1));
    EXPECT_EQ(fixture::read_file(elsewhere), elsewhere_bytes);
    EXPECT_EQ(fixture::read_file(store.string() + "-journal"), journal_bytes);
    std::vector<std::string> naming;
    std::istringstream lines(ended.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\"online-sync-v1.sqlite\" holds a write a stopped run left unfinished") != std::string::npos) {
            naming.push_back(line);
        }
    }
    EXPECT_EQ(naming.size(), 1u) << ended.err;
}

}  // namespace
}  // namespace vkr
