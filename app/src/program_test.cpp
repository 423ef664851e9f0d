// The real program: its command-line modes, the start-up failures that end it with status
// 101, page calls through its loopback bridge (an HTTP client, a temporary data folder), and
// its stop while a command runs.
#include <fcntl.h>
#include <linux/fs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "base/file_io.h"
#include "base/stop_test_for_tests.h"
#include "program_for_tests.h"
#include "shell/test_support.h"
#include "text/base64.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

using test_support::Environment;
using test_support::kUnprivilegedId;
using test_support::kListening;
using test_support::PageSession;
using test_support::Program;
using test_support::Sandbox;

TEST(ProgramModes, RunTheirOneJobAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string output;
    } cases[] = {
        {{"--vkr-build-info"}, "", R"({"schema":1,"version":"0.3.1-md32.0"})"},
        {{"--vkr-build-info", "--vkr-ocr-worker", "x"}, "", R"({"schema":1,"version":"0.3.1-md32.0"})"},
        {{"--vkr-ocr-qa-equivalent"}, "any bytes at all", R"({"error":"QA_MODE_UNAVAILABLE"})"},
        // The worker mode reads its request before anything else; this one has no picture.
        {{"--vkr-ocr-worker"}, R"({"image":""})", R"({"error":"OCR_INPUT"})"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        // A waiting restore journal and no data-directory variable: a mode looks at neither.
        std::ofstream(box.local / "vkr15-restore-pending.json") << "{}";
        Program program(c.args, box.env(std::nullopt));
        program.write_stdin_and_close(c.input);
        Program::Ended ended = program.finish();
        EXPECT_EQ(ended.status, 0) << c.args[0];
        EXPECT_EQ(ended.out, c.output) << c.args[0];
        EXPECT_EQ(ended.err, "") << c.args[0];
        EXPECT_TRUE(Sandbox::empty(box.home)) << c.args[0];
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(box.local)) left.push_back(entry.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"vkr15-restore-pending.json"}) << c.args[0];
    }
}

TEST(ProgramModes, AnythingButAnExactFirstOptionStartsTheApplication) {
    // One wait for all four starts: four full waits would outlast the test runner's limit,
    // which would stop the test without a word on what the program did.
    const auto deadline = std::chrono::steady_clock::now() + Program::kOutputLimit;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"x", "--vkr-ocr-worker"}, {"--VKR-BUILD-INFO"}, {"--vkr-build-info=1"}}) {
        Sandbox box;
        Program program(args, box.env(std::nullopt));
        const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                     deadline - std::chrono::steady_clock::now()));
        EXPECT_TRUE(program.read_stdout_line(left).starts_with(kListening)) << (args.empty() ? "" : args[0]);
        // The default data directory is named under LOCALAPPDATA but not created at start.
        const fs::path default_parent = box.local / "Velkora" / "Tessaro-VKR15-Development";
        EXPECT_TRUE(fs::exists(default_parent / "vkr-instance-data.lock"));
        EXPECT_FALSE(fs::exists(default_parent / "data"));
        program.terminate();
    }
}

TEST(ProgramStartup, FailuresEndWithStatus101AndTheirMessage) {
    const std::string kStartupError = "Velkora Tessaro startup error: ";
    // The data directory left to its default, under LOCALAPPDATA set to `value`.
    const auto with_local_app_data = [](std::string value) {
        return [value](Sandbox& box) {
            Environment env = box.env(std::nullopt);
            env["LOCALAPPDATA"] = value;
            return env;
        };
    };
    struct Case {
        const char* label;
        std::function<Environment(Sandbox&)> prepare;
        std::string message;
        bool unprivileged = false;  // the case needs folder permissions that bind
    } cases[] = {
        {"empty data directory", [](Sandbox& box) { return box.env(""); },
         kStartupError + "the data directory \"\" (VKR_DORER_PROTOTYPE_DATA_DIR) is empty"},
        {"relative data directory", [](Sandbox& box) { return box.env("Tessaro/data"); },
         kStartupError + "the data directory \"Tessaro/data\" (VKR_DORER_PROTOTYPE_DATA_DIR) is a relative path"},
        // The folder came from LOCALAPPDATA, which the refusal names, not a variable the
        // user never set.
        {"relative LOCALAPPDATA", with_local_app_data("AppData/Local"),
         kStartupError + "the data directory \"AppData/Local/Velkora/Tessaro-VKR15-Development/data\" (from "
                         "LOCALAPPDATA) is a relative path; LOCALAPPDATA must name an absolute folder (or "
                         "VKR_DORER_PROTOTYPE_DATA_DIR the data directory itself)"},
        {"empty LOCALAPPDATA", with_local_app_data(""),
         kStartupError + "the data directory \"Velkora/Tessaro-VKR15-Development/data\" (from LOCALAPPDATA) is a "
                         "relative path; LOCALAPPDATA must name an absolute folder"},
        {"root as data directory", [](Sandbox& box) { return box.env("/"); },
         kStartupError + "the data directory \"/\" has no parent folder to hold the single-instance lock"},
        {"data directory a file",
         [](Sandbox& box) {
             std::ofstream(box.data_dir) << "not a folder";
             return box.env(box.data_dir.string());
         },
         kStartupError + "the data directory \"{data}\" (VKR_DORER_PROTOTYPE_DATA_DIR) is not a folder"},
        {"read-only data directory",
         [](Sandbox& box) {
             fs::create_directories(box.data_dir);
             fs::permissions(box.data_dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             return box.env(box.data_dir.string());
         },
         kStartupError + "the data directory \"{data}\" (VKR_DORER_PROTOTYPE_DATA_DIR) is not writable: Permission denied",
         true},
        {"lock not possible: the parent folder is not writable",
         [](Sandbox& box) {
             fs::permissions(box.data_parent, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
             return box.env(box.data_dir.string());
         },
         kStartupError + "cannot take the single-instance lock {parent}/vkr-instance-data.lock: Permission denied", true},
        {"lock not possible: a folder stands in place of the lock file",
         [](Sandbox& box) {
             fs::create_directories(box.data_parent / "vkr-instance-data.lock");
             return box.env(box.data_dir.string());
         },
         kStartupError + "cannot take the single-instance lock {parent}/vkr-instance-data.lock: Is a directory"},
        {"a restore journal whose transaction is no identifier",
         [](Sandbox& box) {
             fs::create_directories(box.data_place);
             std::ofstream(box.data_place / "vkr15-restore-pending.json") << R"({"schema":1,"id":"x"})";
             return box.env(box.data_dir.string());
         },
         "Data restore blocked; original data and recovery journal preserved: \"BACKUP_ID\""},
        {"unusable bridge port",
         [](Sandbox& box) {
             Environment env = box.env(box.data_dir.string());
             env["VKR_BRIDGE_PORT"] = "not-a-port";
             return env;
         },
         "Velkora Tessaro startup error"},
    };
    for (const Case& c : cases) {
        Sandbox box;
        Environment env = c.prepare(box);
        Program program({}, env, std::nullopt, c.unprivileged);
        Program::Ended ended = program.finish();
        if (c.unprivileged && (ended.status == 126 || ended.status == 127)) {
            ADD_FAILURE() << c.label << ": the program cannot be run as user " << kUnprivilegedId << " from "
                          << test_support::program_runnable_by_anyone();
            continue;
        }
        std::string message = c.message;
        for (const auto& [mark, path] : {std::pair<std::string_view, fs::path>{"{data}", box.data_dir},
                                          std::pair<std::string_view, fs::path>{"{parent}", box.data_parent}}) {
            if (std::size_t at = message.find(mark); at != std::string::npos) message.replace(at, mark.size(), path.string());
        }
        EXPECT_EQ(ended.status, 101) << c.label;
        EXPECT_NE(ended.err.find(message), std::string::npos) << c.label << ": " << ended.err;
        EXPECT_FALSE(ended.out.starts_with(kListening)) << c.label;
        // Only a pending restore is reported as one.
        if (!std::string_view(c.label).starts_with("a restore journal")) {
            EXPECT_EQ(ended.err.find("Data restore blocked"), std::string::npos) << c.label << ": " << ended.err;
        }
    }
    // The journal stays for the next start to try again.
    Sandbox box;
    fs::create_directories(box.data_place);
    std::ofstream(box.data_place / "vkr15-restore-pending.json") << "{}";
    Program program({}, box.env(box.data_dir.string()));
    EXPECT_EQ(program.finish().status, 101);
    EXPECT_TRUE(fs::exists(box.data_place / "vkr15-restore-pending.json"));
    EXPECT_FALSE(fs::exists(box.data_dir));
}

// A port another program listens on (another copy of this one, most often) stops the start
// with what the user can do about it.
TEST(ProgramStartup, APortHeldByAnotherProgramNamesTheVariableThatChoosesAnother) {
    const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string port = std::to_string(ntohs(address.sin_port));

    Sandbox box;
    Environment env = box.env(box.data_dir.string());
    env["VKR_BRIDGE_PORT"] = port;
    Program program({}, env);
    const Program::Ended ended = program.finish();
    ::close(holder);
    EXPECT_EQ(ended.status, 101);
    EXPECT_NE(ended.err.find("Velkora Tessaro startup error: cannot listen on 127.0.0.1:" + port +
                             ": another program (perhaps another copy of Velkora Tessaro) holds this port; close it, "
                             "or set VKR_BRIDGE_PORT to another port (0 picks a free one)"),
              std::string::npos)
        << ended.err;
    EXPECT_FALSE(ended.out.starts_with(kListening));
}

// A parent folder the program may not write in stops a start only where something must be
// written there: a restore that waits. The stop then says which path and why; otherwise the
// start goes on and leaves what lies there as it is.
TEST(ProgramStartup, AReadOnlyParentStopsOnlyAStartThatMustWriteThere) {
    struct Case {
        const char* label;
        const char* earlier_file;  // what an earlier version left loose beside the data directory
        bool starts;
    } cases[] = {
        {"an earlier version's last-restore record", "vkr15-last-restore.json", true},
        {"an earlier version's waiting restore", "vkr15-restore-pending.json", false},
    };
    for (const Case& c : cases) {
        Sandbox box;
        // What earlier starts made: the data directory and the lock file, the user's own.
        fs::create_directories(box.data_dir);
        std::ofstream(box.data_parent / "vkr-instance-data.lock").close();
        std::ofstream(box.data_parent / c.earlier_file) << R"({"id":"1-2","schema":1})";
        for (const fs::path& own : {box.data_dir, box.data_parent / "vkr-instance-data.lock"}) {
            ASSERT_EQ(::chown(own.c_str(), kUnprivilegedId, kUnprivilegedId), 0) << own;
        }
        fs::permissions(box.data_parent, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
        Program program({}, box.env(box.data_dir.string()), std::nullopt, true);
        if (c.starts) {
            const std::string line = program.read_stdout_line();
            if (line.starts_with(kListening)) {
                program.terminate();
            } else {
                ADD_FAILURE() << c.label << ": it did not start: " << line << program.finish().err;
            }
            EXPECT_TRUE(fs::exists(box.data_parent / c.earlier_file)) << c.label;
            continue;
        }
        const Program::Ended ended = test_support::end_of_refused_start(program);
        EXPECT_EQ(ended.status, 101) << c.label;
        EXPECT_NE(ended.err.find("Data restore blocked; original data and recovery journal preserved: \"BACKUP_IO\" ("),
                  std::string::npos)
            << c.label << ": " << ended.err;
        EXPECT_NE(ended.err.find((box.data_parent / "vkr15-of-data").string() + ": Permission denied)"), std::string::npos)
            << c.label << ": " << ended.err;
    }
}

TEST(ProgramStartup, ASecondInstanceOnTheSameDataIsRefused) {
    Sandbox box;
    Program first({}, box.env(box.data_dir.string()));
    ASSERT_TRUE(first.read_stdout_line().starts_with(kListening));
    Program second({}, box.env(box.data_dir.string()));
    Program::Ended ended = second.finish();
    EXPECT_EQ(ended.status, 101);
    EXPECT_NE(ended.err.find("already running"), std::string::npos) << ended.err;
    first.terminate();
}

// A data directory named through a link is the folder the link leads to: one lock for
// both names, and the stores, backups and checks all work there. Sibling data
// directories share their parent folder but not their lock.
TEST(ProgramStartup, ALinkedDataDirectoryIsResolvedOnceAndSiblingsRunSideBySide) {
    Sandbox box;
    fs::create_directories(box.data_dir);
    const fs::path link = box.data_parent / "linked-data";
    fs::create_directory_symlink(box.data_dir, link);
    Program first({}, box.env(link.string()));
    PageSession page(first);
    // Each of these failed on the link itself, each with its own code.
    EXPECT_NE(page.invoke("repair_feedback_action", R"({"action":"list","data":null})").find(R"("ok":true)"),
              std::string::npos);
    const std::string backup = page.invoke("data_backup_action", R"({"action":"backup","data":{}})");
    EXPECT_NE(backup.find(R"("ok":true)"), std::string::npos) << backup;
    EXPECT_TRUE(fs::is_directory(box.data_place / "vkr15-full-backups"));

    Program::Ended on_target = Program({}, box.env(box.data_dir.string())).finish();
    EXPECT_EQ(on_target.status, 101);
    EXPECT_NE(on_target.err.find("already running"), std::string::npos) << on_target.err;

    Program sibling({}, box.env((box.data_parent / "data2").string()));
    EXPECT_TRUE(sibling.read_stdout_line().starts_with(kListening));
    sibling.terminate();
    first.terminate();
}

// One program per data directory, whatever path reaches it: the lock holds the folder
// itself, not only the name it was started under.
TEST(ProgramStartup, TheSameDataDirectoryThroughAnotherPathIsRefused) {
    struct Case {
        const char* label;
        // Makes the second path to the running program's data directory; empty: skipped.
        std::function<fs::path(Sandbox&, std::vector<std::string>&)> second_path;
    } cases[] = {
        {"a link to it",
         [](Sandbox& box, std::vector<std::string>&) {
             fs::create_directory_symlink(box.data_dir, box.scratch / "linked");
             return box.scratch / "linked";
         }},
        {"its parent renamed while it runs",
         [](Sandbox& box, std::vector<std::string>&) {
             fs::rename(box.data_parent, box.scratch / "renamed-parent");
             return box.scratch / "renamed-parent" / "data";
         }},
        {"the folder itself renamed while it runs",
         [](Sandbox& box, std::vector<std::string>&) {
             fs::rename(box.data_dir, box.data_parent / "renamed-data");
             return box.data_parent / "renamed-data";
         }},
        {"a bind mount of it elsewhere",
         [](Sandbox& box, std::vector<std::string>& launcher) {
             std::string why_not;
             launcher = test_support::bind_mount_launcher(box.data_dir, box.scratch / "mounted", why_not);
             if (launcher.empty()) {
                 std::printf("[  SKIPPED ] the bind-mount case: %s\n", why_not.c_str());
                 return fs::path();
             }
             return box.scratch / "mounted";
         }},
    };
    for (const Case& c : cases) {
        Sandbox box;
        fs::create_directories(box.data_dir);
        Program first({}, box.env(box.data_dir.string()));
        ASSERT_TRUE(first.read_stdout_line().starts_with(kListening)) << c.label;
        std::vector<std::string> launcher;
        const fs::path second_path = c.second_path(box, launcher);
        if (second_path.empty()) continue;
        Program second({}, box.env(second_path.string()), std::nullopt, false, launcher);
        const Program::Ended ended = test_support::end_of_refused_start(second);
        EXPECT_EQ(ended.status, 101) << c.label << ": " << ended.out;
        EXPECT_NE(ended.err.find("already running"), std::string::npos) << c.label << ": " << ended.err;
        first.terminate();
    }
}

// Start-up does not create the data directory; the first command that does hands it to
// the lock at once, so a second path to it made later is refused all the same.
TEST(ProgramStartup, ADataDirectoryTheFirstCommandCreatesIsHeldFromThenOn) {
    Sandbox box;
    Program first({}, box.env(box.data_dir.string()));
    PageSession page(first);
    EXPECT_FALSE(fs::exists(box.data_dir));
    EXPECT_NE(page.invoke("repair_feedback_action", R"({"action":"list","data":null})").find(R"("ok":true)"),
              std::string::npos);
    ASSERT_TRUE(fs::is_directory(box.data_dir));
    fs::rename(box.data_dir, box.data_parent / "renamed-data");
    Program second({}, box.env((box.data_parent / "renamed-data").string()));
    const Program::Ended ended = test_support::end_of_refused_start(second);
    EXPECT_EQ(ended.status, 101);
    EXPECT_NE(ended.err.find("already running"), std::string::npos) << ended.err;
    first.terminate();
}

// A data directory that someone else makes after the program started is held as soon as a
// command first reaches it, like one the program makes itself; when another program holds
// it by then (here one started on a bind mount of it, which no lock file beside the path
// can see), the command is refused instead of working on the other program's stores.
TEST(ProgramStartup, ADataDirectoryMadeAfterStartIsHeldWhenFirstReached) {
    Sandbox box;
    Program first({}, box.env(box.data_dir.string()));
    PageSession first_page(first);
    fs::create_directories(box.data_dir);
    const fs::path mounted = box.scratch / "elsewhere" / "d";
    std::string why_not;
    const std::vector<std::string> launcher = test_support::bind_mount_launcher(box.data_dir, mounted, why_not);
    if (launcher.empty()) {
        first.terminate();
        GTEST_SKIP() << why_not;
    }
    Program second({}, box.env(mounted.string()), std::nullopt, false, launcher);
    PageSession second_page(second);
    const std::string list = R"({"action":"list","data":null})";
    EXPECT_NE(second_page.invoke("repair_feedback_action", list).find(R"("ok":true)"), std::string::npos);
    EXPECT_EQ(first_page.invoke("repair_feedback_action", list), R"({"ok":false,"error":"DATABASE_PATH_UNAVAILABLE"})");
    second.terminate();
    ::kill(first.pid(), SIGTERM);
    const std::string log = first.finish().err;
    EXPECT_NE(log.find(box.data_dir.string() + " is held by another running program"), std::string::npos) << log;
}

// A data directory renamed or removed while the program runs is not made again, empty, by
// the next command: the commands are refused, naming the folder, and the renamed folder
// stays held, so no second program runs on it; once it is back, the commands work on it.
TEST(ProgramStartup, ADataDirectoryRenamedWhileRunningIsNeitherMadeAgainNorLetGo) {
    Sandbox box;
    Program first({}, box.env(box.data_dir.string()));
    PageSession page(first);
    const std::string list = R"({"action":"list","data":null})";
    ASSERT_NE(page.invoke("repair_feedback_action", list).find(R"("ok":true)"), std::string::npos);
    const fs::path renamed = box.data_parent / "data-ren";
    fs::rename(box.data_dir, renamed);

    EXPECT_EQ(page.invoke("repair_feedback_action", list), R"({"ok":false,"error":"DATABASE_PATH_UNAVAILABLE"})");
    EXPECT_FALSE(fs::exists(box.data_dir)) << "no empty folder in its place";
    Program second({}, box.env(renamed.string()));
    const Program::Ended refused = test_support::end_of_refused_start(second);
    EXPECT_EQ(refused.status, 101);
    EXPECT_NE(refused.err.find("already running"), std::string::npos) << refused.err;

    std::error_code moved_back;
    fs::rename(renamed, box.data_dir, moved_back);
    EXPECT_FALSE(moved_back) << moved_back.message();
    EXPECT_NE(page.invoke("repair_feedback_action", list).find(R"("ok":true)"), std::string::npos);
    ::kill(first.pid(), SIGTERM);
    const std::string log = first.finish().err;
    EXPECT_NE(log.find(box.data_dir.string() + " is not the folder this program runs on"), std::string::npos) << log;
}

// A program killed while it built a photo's tiles (a crash, a power cut) leaves the build's
// folder in the tile cache; the next start removes it, and says so, before any command
// runs. The photos' built folders stay.
TEST(ProgramStartup, TheFolderOfAKilledTileBuildIsGoneAfterTheNextStart) {
    Sandbox box;
    const pid_t ended = test_support::number_of_an_ended_process();
    const fs::path tiles = box.data_dir / "cache" / "atlas-tiles";
    const std::string digest = std::string(63, 'c') + "d";
    const fs::path killed = tiles / (digest + ".building-" + std::to_string(ended) + "-0");
    for (const fs::path& file : {killed / "0" / "0-0.png", tiles / digest / "0" / "0-0.png"}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "a tile";
    }
    std::ofstream(tiles / digest / "complete") << "1300 700";

    Program program({}, box.env(box.data_dir.string()));
    ASSERT_TRUE(program.read_stdout_line().starts_with(kListening));
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::is_regular_file(tiles / digest / "0" / "0-0.png"));
    ::kill(program.pid(), SIGTERM);
    const std::string log = program.finish().err;
    EXPECT_NE(log.find("Velkora Tessaro: removed unfinished work " + killed.string() + "\n"), std::string::npos) << log;
}

// A file that its owner cannot remove from its folder: made immutable where this system
// allows it (root may remove anything else), else its folder closed to writing (which holds
// for anyone but root). Set free again when the test ends.
class Unremovable {
public:
    explicit Unremovable(const fs::path& file) : file_(file) {
        if (set_immutable(true)) {
            how_ = "immutable";
        } else if (::geteuid() != 0) {
            fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
            how_ = "closed folder";
        }
    }
    ~Unremovable() {
        if (how_ == "immutable") (void)set_immutable(false);
        if (how_ == "closed folder") fs::permissions(file_.parent_path(), fs::perms::owner_all);
    }
    Unremovable(const Unremovable&) = delete;
    Unremovable& operator=(const Unremovable&) = delete;

    // How it was made so; empty when this system allows neither.
    const std::string& how() const { return how_; }

private:
    bool set_immutable(bool on) const {
        const int fd = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }
    fs::path file_;
    std::string how_;
};

// A killed build's folder that the start cannot remove stays, and the log says which and
// why; the one it can remove is said removed. Neither stops the start.
TEST(ProgramStartup, ALeftoverThatCannotBeRemovedIsSaidWithWhy) {
    Sandbox box;
    const pid_t ended = test_support::number_of_an_ended_process();
    const fs::path tiles = box.data_dir / "cache" / "atlas-tiles";
    const std::string build = std::string(63, 'c') + "d.building-" + std::to_string(ended) + "-";
    const fs::path removable = tiles / (build + "0"), stuck = tiles / (build + "1");
    for (const fs::path& file : {removable / "0" / "0-0.png", stuck / "0" / "0-0.png"}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "a tile";
    }
    const Unremovable held(stuck / "0" / "0-0.png");
    if (held.how().empty()) GTEST_SKIP() << "no file here can be made unremovable for root";

    Program program({}, box.env(box.data_dir.string()));
    ASSERT_TRUE(program.read_stdout_line().starts_with(kListening));
    ::kill(program.pid(), SIGTERM);
    const std::string log = program.finish().err;
    EXPECT_FALSE(fs::exists(removable));
    EXPECT_TRUE(fs::is_regular_file(stuck / "0" / "0-0.png"));
    EXPECT_NE(log.find("Velkora Tessaro: removed unfinished work " + removable.string() + "\n"), std::string::npos) << log;
    const std::string why = held.how() == "immutable" ? "Operation not permitted" : "Permission denied";
    EXPECT_NE(log.find("Velkora Tessaro: kept unfinished work " + stuck.string() + ", which could not be removed (remove " +
                       (stuck / "0" / "0-0.png").string() + ": " + why + "); the next start tries again\n"),
              std::string::npos)
        << log;
}

// Whatever the program creates is the user's alone, whatever umask it was started with;
// a data directory that others can read is left as it is, and the log says so.
TEST(ProgramStartup, WhatTheProgramCreatesIsPrivateAndAnOpenDataDirectoryIsWarnedOf) {
    Sandbox box;
    const mode_t before = ::umask(022);
    auto run_and_end = [&box] {
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        EXPECT_NE(page.invoke("repair_feedback_action", R"({"action":"list","data":null})").find(R"("ok":true)"),
                  std::string::npos);
        EXPECT_NE(page.invoke("data_backup_action", R"({"action":"backup","data":{}})").find(R"("ok":true)"),
                  std::string::npos);
        ::kill(program.pid(), SIGTERM);
        return program.finish().err;
    };
    const std::string first_log = run_and_end();
    ::umask(before);
    std::vector<std::string> open_to_others;
    std::size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(box.data_parent)) {
        ++seen;
        const fs::perms perms = entry.symlink_status().permissions();
        if ((perms & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none) {
            open_to_others.push_back(entry.path().lexically_relative(box.data_parent).string());
        }
    }
    EXPECT_GT(seen, 8u) << "a store, a backup with its files, the lock";
    EXPECT_EQ(open_to_others, std::vector<std::string>{});
    EXPECT_EQ(first_log.find("open to other users"), std::string::npos) << first_log;

    fs::permissions(box.data_dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    const std::string second_log = run_and_end();
    EXPECT_NE(second_log.find("is open to other users (mode 0755)"), std::string::npos) << second_log;
    EXPECT_EQ(fs::status(box.data_dir).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec)
        << "never re-permissioned behind the user's back";
}

// A page session on a running program.
TEST(ProgramBridge, BadCallsAreAnsweredAndTheNextCallWorks) {
    Sandbox box;
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string status =
        R"({"ok":true,"value":{"busy":false,"disabled":true,"phase":"disabled","version":"0.3.1-md32.0"}})";
    struct Case {
        const char* command;
        const char* args;
        std::string reply;
    } cases[] = {
        {"fast_actiom", "{}", R"({"ok":false,"error":"Command fast_actiom not found"})"},
        {"Fast_action", "{}", R"({"ok":false,"error":"Command Fast_action not found"})"},
        {"analyze_dorer", "{}", R"({"ok":false,"error":"Command analyze_dorer not found"})"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":-1})",
         R"({"ok":false,"error":"invalid args `level` for command `atlas_region`: invalid value: integer `-1`, expected an unsigned 32-bit integer"})"},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":1.5})",
         R"({"ok":false,"error":"invalid args `level` for command `atlas_region`: invalid type: floating point `1.5`, expected an unsigned 32-bit integer"})"},
        {"repair_feedback_action", R"({"action":"list"})",
         R"({"ok":false,"error":"invalid args `data` for command `repair_feedback_action`: missing required key data"})"},
        {"analyze_dorer_local", R"({"rawText":"x","sourceFilename":[]})",
         R"({"ok":false,"error":"invalid args `sourceFilename` for command `analyze_dorer_local`: invalid type: sequence, expected a string"})"},
        {"analyze_dorer_local", R"({"rawText":""})", R"({"ok":false,"error":"Dorer log is empty"})"},
        {"updater_action", R"({"action":"status"})", status},
    };
    for (const Case& c : cases) EXPECT_EQ(page.invoke(c.command, c.args), c.reply) << c.command << c.args;
    // The main road answers with the reader analysis object.
    EXPECT_TRUE(page.invoke("analyze_dorer_local", R"({"rawText":"panic(cpu 0 caller 0xfffffff0): test\n","sourceFilename":"a.ips"})")
                    .starts_with(R"({"ok":true,"value":{)"));
    // No store work was started by any of the refused calls.
    EXPECT_FALSE(fs::exists(box.data_dir));

    // Inline and asynchronous calls at the same time, from several page connections.
    std::vector<std::thread> callers;
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i) {
        callers.emplace_back([&] {
            for (int round = 0; round < 5; ++round) {
                if (page.invoke("prototype_dispatch", R"({"request":{}})") !=
                    R"({"ok":false,"error":"PROTOTYPE_DEBUG_ONLY"})") {
                    ++wrong;
                }
                if (page.invoke("updater_action", R"({"action":"status","data":null})") != status) ++wrong;
                if (page.invoke("repair_feedback_action", R"({"action":"owner_import","data":{}})") !=
                    R"({"ok":false,"error":"ADMIN_REQUIRED"})") {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& caller : callers) caller.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(page.invoke("updater_action", R"({"action":"ready"})"), R"({"ok":true,"value":{"disabled":true}})");
    program.terminate();
}

TEST(ProgramBridge, CaseSyncAsShippedHasNoServerAndKeepsItsJournal) {
    Sandbox box;
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string status = page.invoke("sync_action", R"({"action":"status","data":{}})");
    EXPECT_TRUE(status.starts_with(
        R"({"ok":true,"value":{"configured":false,"consent_version":"2026-12-01","enabled":true,"enrolled":false,)"))
        << status;
    struct Case {
        const char* args;
        std::string reply;
    } cases[] = {
        {R"({"action":"enqueue","data":{"events":[]}})", R"({"ok":false,"error":"SYNC_NOT_CONFIGURED"})"},
        {R"({"action":"set_consent","data":{"scopes":["DIAG"]}})", R"({"ok":false,"error":"SYNC_NOT_CONFIGURED"})"},
        {R"({"action":"delete_remote","data":null})", R"({"ok":false,"error":"SYNC_NOT_CONFIGURED"})"},
        {R"({"action":"sync_now"})", ""},
        {R"({"action":"Status","data":null})", R"({"ok":false,"error":"SYNC_ACTION"})"},
        {R"({"action":"journal_put","data":{"case_id":"0f8fad5b-d9cb-469f-a165-70867728950e","data":{"model":"x"}}})",
         R"({"ok":true,"value":{"seen_before":false}})"},
        {R"({"action":"clear_pending","data":null})", R"({"ok":true,"value":{"deleted":0}})"},
    };
    for (const Case& c : cases) {
        const std::string reply = page.invoke("sync_action", c.args);
        if (c.reply.empty()) {
            EXPECT_TRUE(reply.starts_with(R"({"ok":true,"value":{"configured":false,)")) << reply;
        } else {
            EXPECT_EQ(reply, c.reply) << c.args;
        }
    }
    EXPECT_TRUE(page.invoke("sync_action", R"({"action":"set_consent","data":{"scopes":[]}})")
                    .starts_with(R"({"ok":true,"value":{"configured":false,)"));
    EXPECT_TRUE(fs::exists(box.data_dir / "online-sync-v1.sqlite"));
    // No credential was ever made, so no key either.
    EXPECT_FALSE(fs::exists(box.home / ".config" / "velkora-tessaro"));
    program.terminate();
}

TEST(ProgramBridge, WithoutAnyDataDirectoryCommandsSaySo) {
    Sandbox box;
    // No data-directory variable, no LOCALAPPDATA, no home: no data directory can be named.
    Environment env{{"PATH", "/usr/bin:/bin"}, {"VKR_BRIDGE_PORT", "0"}};
    Program program({}, env);
    PageSession page(program);
    EXPECT_EQ(page.invoke("repair_feedback_action", R"({"action":"list","data":null})"),
              R"({"ok":false,"error":"DATABASE_PATH_UNAVAILABLE"})");
    program.terminate();
}

// The repair-feedback form's road, as a technician uses it: record an outcome, see it
// listed, export the pack, confirm the export with the pack as received, see it listed again.
TEST(ProgramBridge, ARepairOutcomeIsRecordedExportedAndMarked) {
    Sandbox box;
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string event =
        R"({"event_id":"0b9f3c2e-6a1d-4e7b-9c85-2f4d6e8a1b3c","context":{"session_id":)"
        R"("7c1e5a9d-3b2f-4c6e-8a0d-1f2e3d4c5b6a","model":"iPhone14,2","family":"SMC","rule_ids":["VKR-CASE-004"],)"
        R"("pack_version":"unified-research-20261111.1","recognition_version":"UNKNOWN","suggested_components":[],)"
        R"("technical_tokens":["SENSOR_INDEX_1:0x800"]},"component":"CHARGING_FLEX","operation":"REPLACED",)"
        R"("outcome":"RESOLVED","reported_at":"2026-12-04T00:44:15.334Z"})";
    auto feedback = [&](std::string_view action, std::string_view data) {
        return page.invoke("repair_feedback_action",
                           std::string(R"({"action":")") + std::string(action) + R"(","data":)" + std::string(data) + "}");
    };
    auto value_of = [](const std::string& reply) {
        const json::Value parsed = test_support::parse(reply);
        if (parsed.get("ok") == nullptr || *parsed.get("ok") != json::Value(true)) test_support::stop_test(reply);
        return *parsed.get("value");
    };
    EXPECT_EQ(feedback("append", R"({"event":)" + event + R"(,"note":"Đã thay cáp sạc"})"),
              R"({"ok":true,"value":{"inserted":true}})");
    const json::Value before = value_of(feedback("list", "{}"));
    ASSERT_EQ(before.as_array().size(), 1u);
    EXPECT_EQ(before.get(0)->get("delivery_status")->as_string(), "NOT_EXPORTED");
    EXPECT_EQ(before.get(0)->get("local_note")->as_string(), "Đã thay cáp sạc");

    const std::string exported = feedback("export", "{}");
    ASSERT_TRUE(exported.starts_with(R"({"ok":true,"value":{"records":[{"component":"CHARGING_FLEX",)")) << exported;
    const std::string pack = json::compact_json_text(value_of(exported));
    EXPECT_EQ(feedback("mark_exported", R"({"pack":)" + pack + "}"), R"({"ok":true,"value":{"exported":true,"received":false}})");
    const json::Value after = value_of(feedback("list", "{}"));
    EXPECT_EQ(after.get(0)->get("delivery_status")->as_string(), "EXPORTED_RECEIPT_UNCONFIRMED");
    EXPECT_EQ(*after.get(0)->get("event"), *before.get(0)->get("event"));
    EXPECT_TRUE(fs::is_regular_file(box.data_dir / "repair-feedback-v1.sqlite"));
    program.terminate();
}

// While it lives, a process that a process of this one's leaves behind comes to this one,
// which can then tell how it ended.
class AdoptingOrphans {
public:
    AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptingOrphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    AdoptingOrphans(const AdoptingOrphans&) = delete;
    AdoptingOrphans& operator=(const AdoptingOrphans&) = delete;
};

// How `pid`, a child of a program that has ended, ended: "reaped by the program" when the
// program waited for it, else its end once it came here ("signal N", "exit N"). Bounded, so
// that a process left running fails the test instead of holding it ("still running").
std::string end_of_left_child(pid_t pid, std::chrono::milliseconds limit = std::chrono::minutes(2)) {
    for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(5)) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done < 0) return "reaped by the program";
        if (done == pid) {
            return WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                       : "exit " + std::to_string(WEXITSTATUS(status));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "still running";
}

// The processes the program runs once it runs any (none after a bounded wait).
std::vector<pid_t> first_children_of(const Program& program) {
    for (int waited_ms = 0; waited_ms < 60'000; waited_ms += 5) {
        std::vector<pid_t> children = test_support::child_processes(program.pid());
        if (!children.empty()) return children;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

// Stopped while a long command runs (the reading of a screenshot, by a worker process the
// program started), the program ends as an orderly stop does without waiting for the
// command: the call in flight hears that the bridge closes, the worker ends with the program
// instead of reading on for nobody, and nothing reports a fault of memory (the sanitizer
// build writes its reports on standard error).
TEST(ProgramStop, AStopDuringALongCommandEndsTheProgramCleanly) {
    AdoptingOrphans adopting;
    Sandbox box;
    Program program({}, box.env(box.data_dir.string()));
    PageSession page(program);
    const std::string picture = read_file_bytes(std::string(VKR_OCR_SCREENSHOT_DIR) + "/smc_legacy-light.png").value();
    const std::string args = json::compact_json_text(json::Object{
        {"action", "ocr"}, {"data", json::Object{{"job_id", "stopped-reading"}, {"base64", text::base64_encode(picture)}}}});
    auto reading = std::async(std::launch::async, [&page, &args] { return page.invoke("input_action", args); });
    const std::vector<pid_t> workers = first_children_of(program);  // the reading runs
    EXPECT_EQ(workers.size(), 1u);

    ::kill(program.pid(), SIGTERM);
    const Program::Ended ended = program.finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
    for (const char* fault : {"Sanitizer", "runtime error"}) {
        EXPECT_EQ(ended.err.find(fault), std::string::npos) << ended.err;
    }
    EXPECT_EQ(reading.get(), R"({"ok":false,"error":"BRIDGE_CLOSING"})");
    // Killed with the program, ended at once on finding it gone, or waited for by it. A
    // worker that read on would end writing its reply to nobody (SIGPIPE), or not yet.
    for (const pid_t worker : workers) {
        const std::string end = end_of_left_child(worker);
        EXPECT_TRUE(end == "signal 9" || end == "exit 0" || end == "reaped by the program") << end;
    }
}

// The line of /proc/PID/limits that holds a process's address-space bound ("" once it is gone).
std::string address_space_bound(const std::string& pid) {
    std::ifstream limits("/proc/" + pid + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (line.starts_with("Max address space")) return line;
    }
    return {};
}

// Waits up to `limit` for `program` to end by itself: its status, or nothing while it runs.
std::optional<int> end_within(Program& program, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = -1;
    while (!program.ended(status)) {
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

// A screenshot's reading that holds its command for as long as the test wants: the program
// reads it in a worker process, which is paused once it is well into its work. The command
// waits for the worker until the worker's time limit ends it, 30 s on.
struct HeldReading {
    std::future<std::string> reply;
    pid_t worker = -1;
};

HeldReading held_reading(const PageSession& page, const Program& program) {
    const std::string picture = read_file_bytes(std::string(VKR_OCR_SCREENSHOT_DIR) + "/smc_legacy-light.png").value();
    const std::string args = json::compact_json_text(json::Object{
        {"action", "ocr"}, {"data", json::Object{{"job_id", "held-reading"}, {"base64", text::base64_encode(picture)}}}});
    HeldReading held;
    held.reply = std::async(std::launch::async, [&page, args] { return page.invoke("input_action", args); });
    const std::vector<pid_t> workers = first_children_of(program);
    if (workers.size() != 1) return held;
    // The worker asks to end with its program as its first step, and bounds its address
    // space as its next, before it reads anything: once its bound is no longer the one it
    // inherited (ours, through the program), it will end with its program. Its reading
    // takes seconds more.
    const std::string inherited = address_space_bound("self");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (std::string bound = inherited; bound == inherited;) {
        if (std::chrono::steady_clock::now() >= deadline) return held;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        bound = address_space_bound(std::to_string(workers[0]));
    }
    if (::kill(workers[0], SIGSTOP) == 0) held.worker = workers[0];
    return held;
}

// Stopped or killed while a command runs that would hold it far longer (a reading held for
// 30 s), the program ends at once, as a stop during a long command should: within about a
// second of SIGTERM, with status 0 and the line that says a command was cut short. Its
// worker ends with it, killed, instead of being left to read on for nobody.
TEST(ProgramStop, AStopOrAKillDuringAHeldReadingEndsTheProgramAndItsWorkerAtOnce) {
    // The program's end after the signal is waited for this long: many times the second it
    // takes (its grace for running commands), far short of the 30 s the reading holds.
    constexpr std::chrono::seconds kEndLimit{15};
    const struct {
        const char* label;
        int signal;
        int status;
        std::string reply;
        const char* log;  // a line on standard error, when one is due
    } cases[] = {
        {"SIGTERM", SIGTERM, 0, R"({"ok":false,"error":"BRIDGE_CLOSING"})",
         "Velkora Tessaro: stopped while a command was still running; what it had not finished is left undone"},
        {"SIGKILL", SIGKILL, 128 + SIGKILL, "no response", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        AdoptingOrphans adopting;
        Sandbox box;
        Program program({}, box.env(box.data_dir.string()));
        PageSession page(program);
        HeldReading reading = held_reading(page, program);
        ASSERT_GT(reading.worker, 0) << "no reading under way to hold";

        ::kill(program.pid(), c.signal);
        const std::optional<int> status = end_within(program, kEndLimit);
        EXPECT_TRUE(status) << "still running " << kEndLimit.count() << " s after " << c.label;
        if (!status) program.kill_now();
        EXPECT_EQ(status.value_or(-1), c.status);
        const std::string worker_end = end_of_left_child(reading.worker, std::chrono::seconds(10));
        EXPECT_EQ(worker_end, "signal 9") << "the worker did not end with its program";
        if (worker_end == "still running") {
            ::kill(reading.worker, SIGKILL);
            ::waitpid(reading.worker, nullptr, 0);
        }
        EXPECT_EQ(reading.reply.get(), c.reply);
        const std::string log = program.finish().err;
        if (c.log != nullptr) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        for (const char* fault : {"Sanitizer", "runtime error"}) EXPECT_EQ(log.find(fault), std::string::npos) << log;
    }
}

// A worker whose program ended before it began (a worker takes a while to start, and its
// program may be stopped or killed meanwhile) has nobody to answer: it reads nothing of its
// request and ends at once, instead of reading a screenshot for nobody.
TEST(ProgramStop, AWorkerStartedAfterItsProgramEndedReadsNothing) {
    int request[2], reply[2];
    ASSERT_EQ(::pipe2(request, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(reply, O_CLOEXEC), 0);
    ::close(reply[0]);  // what the program read the reply from went with it
    const std::string job = R"({"base64":""})";
    ASSERT_EQ(::write(request[1], job.data(), job.size()), static_cast<ssize_t>(job.size()));
    ::close(request[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, request[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, reply[1], STDOUT_FILENO);
    std::string program = VKR_EXECUTABLE_PATH, mode = "--vkr-ocr-worker", path = "PATH=/usr/bin:/bin";
    char* argv[] = {program.data(), mode.data(), nullptr};
    char* envp[] = {path.data(), nullptr};
    pid_t worker = -1;
    const int spawned = ::posix_spawn(&worker, program.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(reply[1]);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(worker, &status, 0), worker);
    int unread = 0;
    EXPECT_EQ(::ioctl(request[0], FIONREAD, &unread), 0);
    ::close(request[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(unread, static_cast<int>(job.size())) << "the worker read its request";
}

}  // namespace
}  // namespace vkr
