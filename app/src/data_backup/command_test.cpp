// data_backup_action through the command as the bridge calls it: every action's answer,
// bad input refused with its code leaving everything as it was, and the data gate while a
// restore is staged.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <map>

#include "base/stop_test_for_tests.h"
#include "command_list.h"
#include "data_backup/command.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/pending_restore.h"
#include "data_backup/ui_state.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "json/writer.h"
#include "shell/test_support.h"
#include "store/connection.h"
#include "text/sha256.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
namespace fixture = data_backup::fixture;
using test_support::error_answer;
using test_support::ok_answer;
using test_support::ShellHarness;

// The restart counter matters as much as the code: the refusal has to come before request_restart
// is reached, since a restart asked for by mistake would end the running application.
TEST(DataGate, RestartWithoutAStagedRestoreIsRefused) {
    ShellHarness shell{command_list()};
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"restart","data":{}})"), error_answer("RESTORE_NOT_PENDING"));
    EXPECT_EQ(shell.app.restarts.load(), 0);
}

// A stand-alone service shows what the command itself adds, which is nothing: the array [1] and
// null both reach it as `data` unexamined, and its value and its error code come back unchanged.
TEST(BlockingTasks, CodesAndValuesOfTheServicePassThrough) {
    ShellHarness shell{command_list()};
    auto restore = [](std::string action, json::Value data) -> Result<json::Value> {
        if (action == "status") return json::Value(json::Object{{"got", std::move(data)}});
        return fail("BACKUP_ACTION");
    };
    // From here on the harness answers data_backup_action with the lambda above and not with the
    // command from command_list().
    shell.use(data_backup_action_command({.restore_full_backup = restore}));
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"status","data":[1]})"), ok_answer(R"({"got":[1]})"));
    EXPECT_EQ(shell.call("data_backup_action", R"({"action":"nope","data":null})"), error_answer("BACKUP_ACTION"));
}

// The real command on a data directory of its own, with helpers that read its answers.
class BackupCommand : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(data.populate()); }
    // The restart-required flag belongs to the gate that sync::data_gate() hands out, not to this
    // fixture. A test that ends with a restore staged would otherwise leave later tests in the
    // same process refused with RESTORE_RESTART_REQUIRED.
    void TearDown() override { sync::data_gate().clear_restart_required_at_startup(); }

    // Both parts are pasted into the JSON text as they are, so `action` must need no escaping and
    // `data_json` must be valid JSON already. A command nobody handles becomes a failed answer,
    // which no expected answer here equals.
    test_support::Answer call(std::string_view action, std::string_view data_json = "{}") {
        const std::string args = R"({"action":")" + std::string(action) + R"(","data":)" + std::string(data_json) + "}";
        return shell.call("data_backup_action", args).value_or(test_support::Answer{false, "<not handled>"});
    }
    // For steps that have to succeed before the test can go on: a refusal stops the test with the
    // action and its answer, where call() would hand the refusal back for comparison.
    json::Value value_of(std::string_view action, std::string_view data_json = "{}") {
        const test_support::Answer answer = call(action, data_json);
        if (!answer.ok) ::vkr::test_support::stop_test(std::string(action) + ": " + answer.json);
        return ::vkr::test_support::parse(answer.json);
    }
    std::string make_backup() { return value_of("backup").get("id")->as_string(); }
    // The folder lies beside the data directory, not in it, so a snapshot of the data directory
    // does not change when a backup is made.
    fs::path backups() const { return data.place / "vkr15-full-backups"; }

    fixture::Scratch scratch;
    fixture::DataFolder data{scratch.path()};
    // The order of these members counts: the variable must name the folder before the shell is
    // built, and destruction in reverse order takes the shell down before the variable and the
    // folders go.
    test_support::ScopedEnv data_dir{"VKR_DORER_PROTOTYPE_DATA_DIR", data.data.string()};
    ShellHarness shell{command_list()};
};

TEST_F(BackupCommand, ListsStatusesAndValidatesWhatItMade) {
    EXPECT_EQ(call("list"), ok_answer(R"({"backups":[]})"));
    EXPECT_EQ(call("status"), ok_answer(R"({"last_restore":null,"pending":false,"root":")" + backups().string() + "\"}"));
    // No restore has been applied yet, so there is no page state to hand back.
    EXPECT_EQ(call("restore_ui"), ok_answer("null"));

    const json::Value made = value_of("backup", R"({"ui_state":{"localStorage":{"vkr.dorer.theme":"light"}}})");
    const std::string id = made.get("id")->as_string();
    EXPECT_EQ(json::compact_json_text(*made.get("files")), "5");
    EXPECT_EQ(call("validate", R"({"id":")" + id + "\"}"), ok_answer(R"({"files":5,"valid":true,"version":"0.3.1-md32.0"})"));

    // Only what is named like a backup is listed; a file so named is listed as invalid.
    fs::create_directory(backups() / "notes");
    // "123" passes as a backup name although it is a file, so it must appear with its error.
    // "notes" and "9-9.partial" fail the name check and must not appear at all.
    fixture::write_file(backups() / "123", "x");
    fs::create_directory(backups() / "9-9.partial");
    const json::Value listed = value_of("list");
    // Keyed by id, so the comparison does not depend on the order in which the folder is listed.
    std::map<std::string, std::string> items;
    for (const json::Value& item : listed.get("backups")->as_array()) {
        items[item.get("id")->as_string()] = json::compact_json_text(item);
    }
    // The creation time differs from run to run, so the expected text takes it from the manifest
    // on disk.
    const std::string created_at =
        json::json_value_from_str(fixture::read_file(backups() / id / "manifest.json")).value().get("created_at")->as_string();
    EXPECT_EQ(items, (std::map<std::string, std::string>{
                         {"123", R"({"error":"BACKUP_IO","id":"123","valid":false})"},
                         {id, R"({"created_at":")" + created_at + R"(","files":5,"id":")" + id + R"(","valid":true})"},
                     }));

    // A last-restore record that is no JSON reads as none.
    fixture::write_file(data.place / "vkr15-last-restore.json", "not json");
    // status and rollback read the same record but treat a failed read differently: status reports
    // null and still succeeds, while rollback passes the reader's error on. Hence BACKUP_SCHEMA
    // for text that is no JSON and BACKUP_IO once the file is gone.
    EXPECT_EQ(json::compact_json_text(*value_of("status").get("last_restore")), "null");
    EXPECT_EQ(call("rollback", R"({"confirmed":true})"), error_answer("BACKUP_SCHEMA"));
    fs::remove(data.place / "vkr15-last-restore.json");
    EXPECT_EQ(call("rollback", R"({"confirmed":true})"), error_answer("BACKUP_IO"));
    // A failed restore's record names no backup to return to.
    fixture::write_file(data.place / "vkr15-last-restore.json",
                        R"({"error":"RESTORE_COMMIT","status":"FAILED_ORIGINAL_PRESERVED","transaction":"1-2"})");
    // This record reads well but has no "rollback_backup" member, so the refusal comes from the id
    // check and not from the reader.
    EXPECT_EQ(call("rollback", R"({"confirmed":true})"), error_answer("BACKUP_ID"));
}

TEST_F(BackupCommand, BadInputGetsItsCodeChangesNothingAndTheNextCallWorks) {
    const std::string id = make_backup();
    // Copies the good backup under a new valid id, spoils the copy and returns the `data` that
    // names it. The original stays whole, so the cases do not affect one another.
    auto tampered = [&](std::string_view name, const std::function<void(const fs::path&)>& change) {
        fs::copy(backups() / id, backups() / name, fs::copy_options::recursive);
        change(backups() / name);
        return R"({"id":")" + std::string(name) + "\"}";
    };
    // Swaps the first occurrence of `from` and writes a fresh checksum beside the manifest.
    // Without that, validation would stop at BACKUP_MANIFEST_CHECKSUM and never reach the schema
    // and path rules these cases are about.
    auto rewrite = [](const fs::path& backup, std::string_view from, std::string_view to) {
        std::string text = fixture::read_file(backup / "manifest.json");
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        fixture::write_file(backup / "manifest.json", text);
        fixture::write_file(backup / "manifest.sha256", text::sha256_hex(text));
    };
    // The frame {"pad":""} takes 10 bytes, so 4,194,295 letters bring the page state to 4,194,305
    // bytes, one more than 4 MiB.
    const std::string over_limit = R"({"ui_state":{"pad":")" + std::string(4'194'305 - 10, 'x') + "\"}}";
    // Filling this table already creates the spoiled copies, so the snapshots have to be taken
    // after it. Some rows also fix the order of checks: "prepare_restore" with the bad id "x" is
    // answered for its missing confirmation, because that is looked at before the id.
    const struct {
        const char* label;
        std::string action;
        std::string data;
        const char* code;
    } cases[] = {
        {"an action in another case", "List", "{}", "BACKUP_ACTION"},
        {"a padded action", " list", "{}", "BACKUP_ACTION"},
        {"a padded action", "list ", "{}", "BACKUP_ACTION"},
        {"an empty action", "", "{}", "BACKUP_ACTION"},
        {"an id with letters", "validate", R"({"id":"12ab"})", "BACKUP_ID"},
        {"an id of 81 digits", "validate", R"({"id":")" + std::string(81, '1') + "\"}", "BACKUP_ID"},
        {"an id given as a number", "validate", R"({"id":12})", "BACKUP_ID"},
        {"no id", "validate", R"({})", "BACKUP_ID"},
        {"no id, data not an object", "validate", "[]", "BACKUP_ID"},
        {"an id leaving the folder", "validate", R"({"id":"../data"})", "BACKUP_ID"},
        {"confirmed as a string", "prepare_restore", R"({"confirmed":"true","id":"x"})", "RESTORE_CONFIRM_REQUIRED"},
        {"confirmed as 1", "rollback", R"({"confirmed":1})", "RESTORE_CONFIRM_REQUIRED"},
        {"an unknown backup", "prepare_restore", R"({"confirmed":true,"id":"1-1"})", "BACKUP_IO"},
        {"a page state one byte over 4 MiB", "backup", over_limit, "BACKUP_UI_LIMIT"},
        {"a changed byte", "validate",
         tampered("2-1", [](const fs::path& b) { fixture::write_file(b / "files/notes.txt", "old noteS\n"); }),
         "BACKUP_CHECKSUM"},
        {"a truncated file", "validate",
         tampered("2-2", [](const fs::path& b) { fs::resize_file(b / "files/atlas/photos/board.bin", 1); }),
         "BACKUP_CHECKSUM"},
        {"a checksum with a line break", "prepare_restore",
         tampered("2-3",
                  [](const fs::path& b) {
                      // The digest itself is still right; the line break after it is the one
                      // difference. This case goes through prepare_restore, so the confirmation is
                      // inserted after the opening brace, giving {"confirmed":true,"id":"2-3"}.
                      fixture::write_file(b / "manifest.sha256", fixture::read_file(b / "manifest.sha256") + "\r\n");
                  }).insert(1, R"("confirmed":true,)"),
         "BACKUP_MANIFEST_CHECKSUM"},
        {"a checksum in capitals", "validate",
         tampered("2-4",
                  [](const fs::path& b) {
                      std::string digest = fixture::read_file(b / "manifest.sha256");
                      // The cast to unsigned char is needed because std::toupper is undefined for
                      // negative values.
                      for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                      fixture::write_file(b / "manifest.sha256", digest);
                  }),
         "BACKUP_MANIFEST_CHECKSUM"},
        {"an extra manifest key", "validate",
         tampered("2-5", [&](const fs::path& b) { rewrite(b, "\"format\"", "\"extra\": 1,\n  \"format\""); }),
         "BACKUP_SCHEMA"},
        {"a parent-folder path", "validate",
         tampered("2-6", [&](const fs::path& b) { rewrite(b, "\"path\": \"notes.txt\"", "\"path\": \"../notes.txt\""); }),
         "BACKUP_PATH"},
        {"an access path", "validate",
         tampered("2-7",
                  [&](const fs::path& b) {
                      // The file is put where the rewritten entry points, so a missing file cannot
                      // be what gets the backup refused.
                      fixture::write_file(b / "files/access/notes.txt", "old notes\n");
                      rewrite(b, "\"path\": \"notes.txt\"", "\"path\": \"access/notes.txt\"");
                  }),
         "BACKUP_ACCESS_PATH"},
        {"a backup that is a link", "validate",
         [&] {
             // The link leads to a valid backup, so being a link is the one thing wrong with it.
             fs::create_directory_symlink(backups() / id, backups() / "2-8");
             return std::string(R"({"id":"2-8"})");
         }(),
         "BACKUP_SYMLINK"},
        {"a backup that is a FIFO", "validate",
         [&] {
             ::mkfifo((backups() / "2-9").c_str(), 0600);
             // Opening a FIFO for reading waits until a writer comes, so the entry has to be
             // refused by its type, before anything opens it.
             return std::string(R"({"id":"2-9"})");
         }(),
         "BACKUP_REPARSE_POINT"},
    };
    const fixture::Tree data_before = fixture::tree(data.data);
    for (const auto& c : cases) {
        // Taken anew for each case, while one snapshot of the data directory serves them all,
        // since no case may change it.
        const fixture::Tree backups_before = fixture::tree(backups());
        EXPECT_EQ(call(c.action, c.data), error_answer(c.code)) << c.label;
        EXPECT_EQ(fixture::tree(data.data), data_before) << c.label;
        EXPECT_EQ(fixture::tree(backups()), backups_before) << c.label;
        // A following status call shows that the refused action let go of the gate and left the
        // command working.
        EXPECT_TRUE(call("status").ok) << c.label;
    }
    EXPECT_EQ(call("validate", R"({"id":")" + id + "\"}").ok, true);
    // Several cases went through prepare_restore, and none may leave a journal that the next start
    // would act on.
    EXPECT_FALSE(fs::exists(data.place / "vkr15-restore-pending.json"));

    // Links, special files and damaged databases stop a backup of the data,
    // and the refusal names the entry and why on standard error (the page shows the code).
    // Two stores kept in rollback mode, each beside a FIFO at its journal's name: SQLite,
    // asked whether a journal is hot, would open one and wait for a writer that never
    // comes; the listing refuses it before any store is opened.
    const fs::path exports = data.data / "exports";
    // The connection closes when the lambda returns, and SQLite's own journal is gone by then, so
    // the name is free for the FIFO planted afterwards.
    auto rollback_store = [](const fs::path& path) {
        auto db = store::Connection::open(path.string());
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->exec("CREATE TABLE t(v TEXT); INSERT INTO t VALUES('kept')"));
    };
    auto first_listed = [](const fs::path& folder, std::string_view ending) {
        const std::vector<std::string> names = files::list_names(folder).value_or(std::vector<std::string>{});
        for (const std::string& name : names) {
            if (name.ends_with(ending)) return name;
        }
        return std::string("<none>");
    };
    // Unlike the table above, this one plants nothing while it is filled: the loop calls `plant`,
    // then `said`, which may look at the planted entries, and `remove` at the end.
    const struct {
        const char* label;
        std::function<void()> plant;
        std::function<void()> remove;
        const char* code;
        std::function<std::string()> said;  // the refusal's line from the code on
    } in_data[] = {
        {"a link in the data directory", [&] { fs::create_symlink("/etc/hostname", data.data / "host"); },
         [&] { fs::remove(data.data / "host"); }, "BACKUP_SYMLINK",
         [&] { return "(BACKUP_SYMLINK): host: " + (data.data / "host").string() + " is a link"; }},
        {"a FIFO in the data directory", [&] { ::mkfifo((data.data / "pipe").c_str(), 0600); },
         [&] { fs::remove(data.data / "pipe"); }, "BACKUP_REPARSE_POINT",
         [&] { return "(BACKUP_REPARSE_POINT): pipe: " + (data.data / "pipe").string() + " is no file or folder"; }},
        {"a damaged database",
         [&] {
             // The explicit length keeps the closing zero byte, which a plain string literal would
             // lose. The file thus starts with the full 16-byte SQLite header text and continues
             // with 584 letters that make no database.
             std::string damaged("SQLite format 3\0", 16);
             damaged.resize(600, 'x');
             fixture::write_file(data.data / "x.db", damaged);
         },
         [&] { fs::remove(data.data / "x.db"); }, "BACKUP_IO",
         [] { return std::string("(BACKUP_IO): x.db: "); }},
        {"two rollback stores beside FIFO journals",
         [&] {
             fs::create_directories(exports);
             for (const char* name : {"a.db", "b.db"}) {
                 // The store must be complete before the FIFO exists, or creating it would itself
                 // run into the FIFO under its journal's name.
                 rollback_store(exports / name);
                 ::mkfifo((exports / (std::string(name) + "-journal")).c_str(), 0600);
             }
         },
         [&] { fs::remove_all(exports); }, "BACKUP_REPARSE_POINT",
         [&] { return "(BACKUP_REPARSE_POINT): exports/" + first_listed(exports, "-journal") + ": "; }},
    };
    for (const auto& c : in_data) {
        SCOPED_TRACE(c.label);
        c.plant();
        const fixture::Tree planted = fixture::tree(data.data);
        const std::string said = c.said();
        // Reset before recording and again after the log is read, so that the log holds the
        // operations of this one backup call and later calls run unrecorded.
        files::FaultInjection::reset();
        files::FaultInjection::record();
        testing::internal::CaptureStderr();
        EXPECT_EQ(call("backup"), error_answer(c.code));
        const std::string error_output = testing::internal::GetCapturedStderr();
        const std::vector<files::Operation> done = files::FaultInjection::log();
        files::FaultInjection::reset();
        // Whatever waits on a FIFO is let go, so that a failure here cannot hang the test.
        for (const fs::path& fifo : {data.data / "pipe", exports / "a.db-journal", exports / "b.db-journal"}) {
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // A search and not an equality: the damaged database's expected text stops after the
        // entry's name, because what follows is SQLite's own wording.
        EXPECT_NE(error_output.find("Velkora Tessaro: the backup was refused " + said), std::string::npos) << error_output;
        // The conversion to std::string compares the text; two char pointers would compare
        // addresses. The damaged database is left out because it has to be opened for the damage
        // to show.
        if (c.code != std::string("BACKUP_IO")) {
            // Met in the listing: no store opened, no file read.
            EXPECT_EQ(std::ranges::count(done, files::Operation::Database), 0);
            EXPECT_EQ(std::ranges::count(done, files::Operation::OpenRead), 0);
        }
        // The refused backup must leave the data directory as planted, including the entry it
        // refused.
        EXPECT_EQ(fixture::tree(data.data), planted);
        c.remove();
        // With the entry gone the same call succeeds, so nothing of the refusal lingers and the
        // planted entry was the sole obstacle.
        EXPECT_TRUE(call("backup").ok);
    }
}

// Follows the restart-required flag through its life: staging sets it, store work is refused while
// it stands, the actions that inspect or undo the restore still answer, and cancelling clears it.
TEST_F(BackupCommand, AStagedRestoreHoldsBackStoreWorkUntilCancelled) {
    const std::string id = make_backup();
    const json::Value staged = value_of("prepare_restore", R"({"confirmed":true,"id":")" + id + "\"}");
    EXPECT_TRUE(staged.get("restart_required")->get_bool().value_or(false));

    // The gate refuses every store command that takes it today...
    const struct {
        const char* command;
        const char* args;
    } store_work[] = {
        {"repair_feedback_action", R"({"action":"list","data":null})"},
        {"prototype_dispatch", R"({"request":{}})"},
        {"fast_action", R"({"action":"fast_intake","data":{}})"},
        {"atlas_dpi_action", R"({"action":"status","data":null})"},
    };
    for (const auto& c : store_work) {
        EXPECT_EQ(shell.call(c.command, c.args), error_answer("RESTORE_RESTART_REQUIRED")) << c.command;
    }
    // ...and the backup command's own store work, while its restore actions still answer.
    EXPECT_EQ(call("backup"), error_answer("RESTORE_RESTART_REQUIRED"));
    // Staging does not replace a restore that already waits, even for the same backup; it has to
    // be cancelled first.
    EXPECT_EQ(call("prepare_restore", R"({"confirmed":true,"id":")" + id + "\"}"), error_answer("RESTORE_ALREADY_PENDING"));
    // Searched for as text, because the same answer also carries the root path, which differs from
    // run to run.
    EXPECT_TRUE(json::compact_json_text(value_of("status")).find(R"("pending":true)") != std::string::npos);
    EXPECT_EQ(value_of("list").get("backups")->as_array().size(), 2u);  // the backup and the rollback backup
    EXPECT_TRUE(call("validate", R"({"id":")" + id + "\"}").ok);
    EXPECT_EQ(call("restore_ui"), ok_answer("null"));

    EXPECT_EQ(call("cancel_restore"), ok_answer(R"({"cancelled":true})"));
    for (const auto& c : store_work) {
        // These arguments may well be refused by the commands for reasons of their own, so the
        // check is merely that the gate's code is gone.
        EXPECT_NE(shell.call(c.command, c.args), error_answer("RESTORE_RESTART_REQUIRED")) << c.command;
    }
    EXPECT_TRUE(call("backup").ok);
    // Cancelling also takes back the permission to restart, which rests on the same flag.
    EXPECT_EQ(call("restart"), error_answer("RESTORE_NOT_PENDING"));
}

// A page state whose compact text is `compact_bytes` long: the draft's "raw" (beside every
// other name the backup keeps, each with a short text, when `every_name`) made of `fill`
// repeated, then letters to the exact length. `fill` may hold characters that its text
// writes escaped.
json::Value page_state_of(std::size_t compact_bytes, bool every_name, std::string_view fill) {
    json::Object local;
    json::Object draft;
    if (every_name) {
        for (std::string_view key : data_backup::kBackedUpStorageKeys) local.insert(key, "v");
        for (std::string_view field : data_backup::kDraftFields) draft.insert(field, "v");
    }
    // Used both for measuring and for the final value, so the two differ in nothing but the text
    // of "raw".
    auto state_with = [&](std::string raw) {
        json::Object with_raw = draft;
        with_raw.insert("raw", std::move(raw));
        json::Object state{{"draft", json::Value(std::move(with_raw))}};
        if (every_name) state.insert("localStorage", json::Value(local));
        return json::Value(std::move(state));
    };
    // The size of everything around the text of "raw". `compact_bytes` must not be smaller, or the
    // unsigned subtraction below wraps around.
    const std::size_t frame = json::compact_json_text(state_with("")).size();
    // The length of `fill` as written in JSON, less its two quotes. For the three characters 0x01,
    // quote and backslash that is 6 + 2 + 2 = 10 bytes, though the string in memory holds 3.
    const std::size_t fill_bytes = json::compact_json_text(json::Value(std::string(fill))).size() - 2;
    // Whole repeats first, then one-byte letters for the rest. With a fill of 10 written bytes and
    // 47 bytes to cover, that is 4 repeats and 7 letters, exactly 47.
    const std::size_t fills = (compact_bytes - frame) / fill_bytes;
    std::string raw;
    raw.reserve(fills * fill.size() + fill_bytes);
    for (std::size_t i = 0; i < fills; ++i) raw += fill;
    raw.append(compact_bytes - frame - fills * fill_bytes, 'A');
    return state_with(std::move(raw));
}

// Whatever page state a backup takes, the restore of that backup gives it back whole: the
// saved file is longer than the state it was made from, and is read within that length.
TEST_F(BackupCommand, APageStateUpToItsBoundComesBackWholeFromItsRestore) {
    // A null `code` means the backup must be accepted and survive the round trip. The first label
    // puts the saved file at 4,194,304 bytes for a state of 4,194,184, so it is 120 bytes longer
    // than the state; states nearer the bound therefore have files above 4 MiB that the restore
    // must still read.
    const struct {
        const char* label;
        std::size_t compact_bytes;
        bool every_name;
        std::string_view fill;
        bool letters_sent_escaped;  // each "A" sent as \u0041
        const char* code;           // the backup's refusal, if any
    } cases[] = {
        {"every name kept, its file exactly 4 MiB", 4'194'184, true, "A", false, nullptr},
        {"every name kept, 102 bytes under the bound", 4'194'202, true, "A", false, nullptr},
        {"every name kept, 101 bytes under the bound", 4'194'203, true, "A", false, nullptr},
        {"every name kept, at the bound", 4'194'304, true, "A", false, nullptr},
        {"every name kept, at the bound, letters sent escaped", 4'194'304, true, "A", true, nullptr},
        {"every name kept, at the bound, of characters written escaped", 4'194'304, true, "\x01\"\\", false, nullptr},
        {"the draft's text alone, at the bound", 4'194'304, false, "A", false, nullptr},
        {"one byte past the bound", 4'194'305, true, "A", false, "BACKUP_UI_LIMIT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const json::Value state = page_state_of(c.compact_bytes, c.every_name, c.fill);
        std::string sent = json::compact_json_text(state);
        // Guards the builder: a state off by one byte would test the wrong side of the bound.
        ASSERT_EQ(sent.size(), c.compact_bytes);
        if (c.letters_sent_escaped) {
            // The searched text "raw":" is 7 characters long, so `from` is the first letter of the
            // value.
            const std::size_t from = sent.find(R"("raw":")") + 7;
            // The next quote ends the value. This holds because the escaped case is filled with
            // plain letters, with no escaped quote among them.
            const std::size_t letters = sent.find('"', from) - from;
            std::string escaped;
            escaped.reserve(letters * 6);
            // Six bytes are sent for each letter, so the request is far larger than 4 MiB while
            // the parsed state is exactly at the bound. The backup must accept it, which shows
            // that the limit applies to the compact text of the value and not to the text
            // received.
            for (std::size_t i = 0; i < letters; ++i) escaped += "\\u0041";
            sent.replace(from, letters, escaped);
        }
        const test_support::Answer made = call("backup", R"({"ui_state":)" + sent + "}");
        if (c.code != nullptr) {
            EXPECT_EQ(made, error_answer(c.code));
            continue;
        }
        ASSERT_TRUE(made.ok) << made.json;
        const std::string id = ::vkr::test_support::parse(made.json).get("id")->as_string();
        const json::Value staged = value_of("prepare_restore", R"({"confirmed":true,"id":")" + id + "\"}");
        // Applies the staged restore in this process, in place of a real restart.
        ASSERT_TRUE(complete_pending_restore(data.data));
        // The gate would otherwise still refuse store work, and the backup of the next case with
        // it.
        sync::data_gate().clear_restart_required_at_startup();

        json::Value expected = state;
        // What comes back is the state that was sent plus a schema number, and an empty
        // "localStorage" where none was sent.
        expected.as_object().insert("schema", 1);
        if (!c.every_name) expected.as_object().insert("localStorage", json::Object{});
        const test_support::Answer answer = call("restore_ui");
        if (!answer.ok) {
            // Recorded without ending the test, so the remaining sizes are still tried; the ASSERT
            // checks in this loop end it at once.
            ADD_FAILURE() << "restore_ui: " << answer.json;
            continue;
        }
        const json::Value given_back = ::vkr::test_support::parse(answer.json);
        // The generation given back is the transaction that prepare_restore answered, which ties
        // the page state to this very restore and not to the one of an earlier case.
        EXPECT_EQ(json::compact_json_text(*given_back.get("generation")),
                  json::compact_json_text(*staged.get("transaction")));
        const json::Value* state_back = given_back.get("state");
        ASSERT_NE(state_back, nullptr);
        EXPECT_TRUE(*state_back == expected) << fixture::shown(json::compact_json_text(*state_back));
    }
}

TEST_F(BackupCommand, WithoutADataDirectoryEveryActionSaysSo) {
    // Overrides the fixture's variable until the end of this test, when the fixture's value
    // returns.
    test_support::ScopedEnv unusable("VKR_DORER_PROTOTYPE_DATA_DIR", "");
    // Unknown actions get the same answer, because the data directory is resolved before the
    // action's name is looked up.
    for (std::string_view action : {"list", "status", "backup", "nope", ""}) {
        EXPECT_EQ(call(action), error_answer("DATABASE_PATH_UNAVAILABLE")) << action;
    }
}

// A holder that failed while holding the gate leaves it broken for the rest of the
// process, so this runs in a child process of its own.
TEST(BackupCommandGate, ABrokenGateAnswersDataBusyForEveryAction) {
    // The child hands its finding back through its exit status, as gtest failures recorded there
    // would not reach the parent. The harness is built after the fork, since a fork carries over
    // the calling thread and no other.
    const pid_t child = ::fork();
    if (child == 0) {
        {
            // The inner block ends the holding, so the calls below meet a gate that is free but
            // broken, not one that is still held.
            auto gate = sync::acquire_data_gate_for_backup();
            if (!gate) ::_exit(2);
            gate->mark_failed();
        }
        ShellHarness shell{command_list()};
        int wrong = 0;
        // "nope" belongs here too: the gate is taken before the action is looked up. "restart"
        // does not, as it reads the flag without taking the gate.
        for (const char* action : {"list", "status", "restore_ui", "cancel_restore", "nope"}) {
            const std::string args = std::string(R"({"action":")") + action + R"(","data":{}})";
            if (shell.call("data_backup_action", args) != error_answer("DATA_BUSY")) ++wrong;
        }
        ::_exit(wrong);
    }
    // If waitpid failed, this value would stay, and WIFEXITED is false for it, so the test could
    // not pass by accident.
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    // Zero means that no answer was wrong; another value is the number of wrong answers, or 2 when
    // the child could not take the gate at all.
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vkr
