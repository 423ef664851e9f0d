// The real program, started as a user would start it without a display, and called over
// HTTP: the bridge's refusals, the framework's own answers, and that a refused call leaves
// nothing behind and does not disturb the next one.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <vector>

#include "platform/bridge.h"
#include "platform/loopback_client_for_tests.h"

extern char** environ;

namespace {

using vkr::test_support::LoopbackConnection;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kListening = "Velkora Tessaro listening on ";

// One run of the executable with its own data directory; ended with SIGTERM at the end.
class RunningProgram {
public:
    RunningProgram(const fs::path& data_dir, std::vector<std::string> extra_env = {}) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            for (const char* drop : {"DISPLAY=", "WAYLAND_DISPLAY=", "VKR_BRIDGE_PORT=", "VKR_OWNER_MODE=",
                                     "VKR_DORER_PROTOTYPE_DATA_DIR=", "LOCALAPPDATA="}) {
                if (entry.starts_with(drop)) entry.clear();
            }
            if (!entry.empty()) env.push_back(entry);
        }
        env.push_back("VKR_DORER_PROTOTYPE_DATA_DIR=" + data_dir.string());
        extra_env.insert(extra_env.begin(), "VKR_BRIDGE_PORT=0");
        for (const std::string& e : extra_env) {
            // A later entry replaces an earlier one of the same name.
            std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& old) { return old.starts_with(name); });
            env.push_back(e);
        }

        int out[2], err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = VKR_EXECUTABLE_PATH;
        char* argv[] = {exe.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~RunningProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        if (err_ >= 0) ::close(err_);
    }

    // The first line of standard output, or "" when none came in time.
    std::string first_line(std::chrono::milliseconds limit = 20s) {
        const std::string text = read_from(out_, limit, true);
        return text.substr(0, text.find('\n'));
    }

    // Standard error to its end, or what came before `limit`: a program that should have
    // ended and still runs fails the test that reads it, instead of holding it.
    std::string all_stderr(std::chrono::milliseconds limit = 30s) { return read_from(err_, limit, false); }

    // Sends `signal` and returns the exit status (-1 when it did not end normally in time).
    int stop_with(int signal) {
        ::kill(pid_, signal);
        return wait_for_exit();
    }

    int wait_for_exit(std::chrono::milliseconds limit = 30s) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    bool started() const { return pid_ > 0; }

private:
    // What comes on `fd` until its end, its first line end when `one_line`, or `limit`.
    static std::string read_from(int fd, std::chrono::milliseconds limit, bool one_line) {
        std::string text;
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!(one_line && text.find('\n') != std::string::npos) && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, static_cast<std::size_t>(n));
        }
        return text;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

class ProgramBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("vkr-program-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        data_dir_ = root_ / "Tessaro" / "data";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Starts the program and reads its address from the first line.
    void start(RunningProgram& program) {
        ASSERT_TRUE(program.started());
        std::string line = program.first_line();
        ASSERT_TRUE(line.starts_with(kListening + "http://127.0.0.1:")) << line;
        std::string url = line.substr(kListening.size());
        std::size_t colon = url.rfind(':');
        port_ = std::stoi(url.substr(colon + 1));
        launch_path_ = url.substr(url.find("/?code="));
        ASSERT_EQ(launch_path_.size(), 7u + 64u);
    }

    httplib::Client client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(30, 0);
        c.set_write_timeout(30, 0);
        return c;
    }

    std::string sign_in() {
        auto res = client().Get(launch_path_);
        if (!res || res->status != 303) return {};
        std::string set_cookie = res->get_header_value("Set-Cookie");
        return set_cookie.substr(0, set_cookie.find(';'));
    }

    httplib::Result call(const std::string& name, const std::string& body, const httplib::Headers& headers) {
        return client().Post(("/__vkr/invoke/" + name).c_str(), headers, body, "application/json");
    }

    fs::path root_;
    fs::path data_dir_;
    int port_ = 0;
    std::string launch_path_;
};

TEST_F(ProgramBridgeTest, ServesThePageAndAnswersTheUpdaterThroughTheSession) {
    RunningProgram program(data_dir_);
    start(program);
    std::string cookie = sign_in();
    ASSERT_FALSE(cookie.empty());

    auto page = client().Get("/", {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("window.__VKR_DESKTOP__=true;"), std::string::npos);
    EXPECT_EQ(page->body.find("__VKR_OWNER_MODE__"), std::string::npos);

    auto status = call("updater_action", R"({"action":"status"})", {{"Cookie", cookie}});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->body,
              R"({"ok":true,"value":{"busy":false,"disabled":true,"phase":"disabled","version":"0.3.1-md32.0"}})");
    EXPECT_EQ(program.stop_with(SIGTERM), 0);
}

TEST_F(ProgramBridgeTest, BadCallsAreAnsweredAsSuchRunNothingAndTheNextCallWorks) {
    RunningProgram program(data_dir_);
    start(program);
    std::string code = launch_path_.substr(7);
    std::string wrong_code = launch_path_;
    wrong_code.back() = wrong_code.back() == 'a' ? 'b' : 'a';
    ASSERT_EQ(client().Get(wrong_code)->status, 403);
    std::string cookie = sign_in();
    ASSERT_FALSE(cookie.empty());
    ASSERT_EQ(client().Get(launch_path_)->status, 403);  // the code was good for one use

    // The feedback command resolves (and so creates) the data directory when it runs;
    // as long as the folder is absent, none of these calls ran it.
    const std::string feedback = R"({"action":"list","data":{}})";
    const std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    struct Refusal {
        const char* what;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    const std::vector<Refusal> refusals{
        {"no session cookie", {}, feedback, 403},
        {"the launch code as cookie", {{"Cookie", "vkr_session=" + code}}, feedback, 403},
        {"foreign host", {{"Cookie", cookie}, {"Host", "attacker.example:" + std::to_string(port_)}}, feedback, 421},
        {"foreign origin", {{"Cookie", cookie}, {"Origin", "http://attacker.example"}}, feedback, 403},
    };
    for (const Refusal& r : refusals) {
        auto res = call("repair_feedback_action", r.body, r.headers);
        ASSERT_TRUE(res) << r.what << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, r.status) << r.what;
    }
    // A body over the cap is refused on its declared length, whatever of it has come. (A
    // client that must send all of it before reading, as the test's HTTP client does, may
    // instead see its write cut off on a loaded machine: the server drops what it is sent
    // only for a while.)
    {
        LoopbackConnection over_cap(port_);
        ASSERT_TRUE(over_cap.ok());
        over_cap.send("POST /__vkr/invoke/repair_feedback_action HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                      "\r\nCookie: " + cookie + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(vkr::platform::kInvokeBodyCap + 1) + "\r\n\r\n" + feedback);
        const std::string answer = over_cap.read_head(30s);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer;
    }
    EXPECT_FALSE(fs::exists(data_dir_));

    // The framework's own answers: unknown names and unreadable arguments.
    struct FrameworkAnswer {
        const char* name;
        const char* body;
        const char* reply;
    };
    const FrameworkAnswer answers[] = {
        {"fast_actiom", "{}", R"({"ok":false,"error":"Command fast_actiom not found"})"},
        {"Fast_action", "{}", R"({"ok":false,"error":"Command Fast_action not found"})"},
        {"analyze_dorer", "{}", R"({"ok":false,"error":"Command analyze_dorer not found"})"},
        {"repair_feedback_action", R"({"action":"list"})", nullptr},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":-1})", nullptr},
        {"atlas_region", R"({"assetId":"a","x":0,"y":0,"level":1.5})", nullptr},
    };
    for (const FrameworkAnswer& a : answers) {
        auto res = call(a.name, a.body, {{"Cookie", cookie}, {"Origin", origin}});
        ASSERT_TRUE(res) << a.name;
        EXPECT_EQ(res->status, 200) << a.name;
        if (a.reply != nullptr) {
            EXPECT_EQ(res->body, a.reply);
        } else {
            EXPECT_TRUE(res->body.starts_with(R"({"ok":false,"error":"invalid args `)")) << res->body;
            std::string key = std::string(a.name) == "atlas_region" ? "`level`" : "`data`";
            EXPECT_NE(res->body.find(key), std::string::npos) << res->body;
            EXPECT_NE(res->body.find(std::string("`") + a.name + "`"), std::string::npos) << res->body;
        }
    }
    EXPECT_FALSE(fs::exists(data_dir_));

    auto next = call("repair_feedback_action", feedback, {{"Cookie", cookie}, {"Origin", origin}});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
    EXPECT_TRUE(next->body.starts_with(R"({"ok":)")) << next->body;
    EXPECT_TRUE(fs::exists(data_dir_));
    EXPECT_EQ(program.stop_with(SIGTERM), 0);
}

TEST_F(ProgramBridgeTest, InlineAndAsynchronousCommandsRunSideBySide) {
    RunningProgram program(data_dir_);
    start(program);
    std::string cookie = sign_in();
    ASSERT_FALSE(cookie.empty());
    struct Call {
        const char* name;
        const char* body;
        const char* reply;
    };
    const Call kinds[] = {
        {"updater_action", R"({"action":"guard","data":{"dirty":true}})", R"({"ok":true,"value":{"disabled":true}})"},
        {"prototype_dispatch", R"({"request":{"action":"inventory","data":{}}})",
         R"({"ok":false,"error":"PROTOTYPE_DEBUG_ONLY"})"},
        {"updater_action", R"({"action":"check","data":{"channel":"beta"}})",
         R"({"ok":false,"error":"UPDATE_DISABLED"})"},
    };
    std::vector<std::future<std::string>> calls;
    for (int round = 0; round < 6; ++round) {
        for (const Call& c : kinds) {
            calls.push_back(std::async(std::launch::async, [this, &c, cookie] {
                auto res = call(c.name, c.body, {{"Cookie", cookie}});
                return res ? res->body : std::string("no answer");
            }));
        }
    }
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].get(), kinds[i % 3].reply);
    EXPECT_EQ(program.stop_with(SIGINT), 0);
}

// Hostile local clients of each kind, kept connected while the page calls: every call of
// the page is answered while they are still connected (the newest of them is still open
// after the answer, so the answer did not wait for the server to drop them). How fast is
// a figure of the benchmark BM_CallBesideHostileConnections, not of this test: a wall-clock
// budget here failed on loaded machines.
TEST_F(ProgramBridgeTest, HostileConnectionsLeaveThePageAnswered) {
    const rlim_t descriptors = vkr::test_support::raise_descriptor_limit();
    RunningProgram program(data_dir_);
    start(program);
    const std::string cookie = sign_in();
    ASSERT_FALSE(cookie.empty());
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    const std::string status =
        R"({"ok":true,"value":{"busy":false,"disabled":true,"phase":"disabled","version":"0.3.1-md32.0"}})";
    auto command_head = [&](const std::string& name, const std::string& length_headers) {
        return "POST /__vkr/invoke/" + name + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
               "\r\nContent-Type: application/json\r\n" + length_headers + "\r\n";
    };
    auto connections = [&](std::size_t count, const std::string& opening) {
        std::vector<LoopbackConnection> held;
        for (std::size_t i = 0; i < count; ++i) {
            held.emplace_back(port_);
            if (!held.back().ok()) break;
            if (!opening.empty()) held.back().send(opening);
        }
        return held;
    };
    // A page call; its reply body, or why there was none. The limits only keep a broken
    // server from holding the test: the server's own deadlines (5 s idle, 10 s for a
    // head) are shorter, so a call that waited for them still finds the hostile
    // connections closed below.
    auto page_call = [&](const std::string& name, const std::string& body) {
        httplib::Client c("127.0.0.1", port_);
        c.set_connection_timeout(30, 0);
        c.set_read_timeout(30, 0);
        c.set_write_timeout(30, 0);
        auto res = c.Post(("/__vkr/invoke/" + name).c_str(), {{"Cookie", cookie}}, body, "application/json");
        if (!res) return "no answer: " + httplib::to_string(res.error());
        return res->body;
    };

    struct Row {
        const char* what;
        std::function<std::vector<LoopbackConnection>()> attack;  // what stays connected
        bool held_open = true;  // the server has no reason to end the newest of them
    };
    const Row rows[] = {
        {"slow head", [&] { return connections(50, "GET / HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: a"); }},
        {"slow body", [&] { return connections(50, command_head("updater_action", "Content-Length: 1000\r\n") + "{"); }},
        {"many idle connections", [&] { return connections(300, ""); }},
        {"connection flood without cookie",
         [&] { return connections(std::min<rlim_t>(2000, descriptors > 400 ? descriptors - 200 : 200), ""); }},
        {"impossible lengths",
         [&] {
             const std::pair<const char*, const char*> lengths[] = {
                 {"Content-Length: 1000000000000\r\n", "HTTP/1.1 413 "},
                 {"Content-Length: -1\r\n", "HTTP/1.1 400 "},
                 {"Content-Length: 2\r\nContent-Length: 3\r\n", "HTTP/1.1 400 "},
             };
             std::vector<LoopbackConnection> held;
             for (const auto& [headers, status_line] : lengths) {
                 held.emplace_back(port_);
                 held.back().send(command_head("updater_action", headers));
                 const std::string answer = held.back().read_head(10s);
                 EXPECT_TRUE(answer.starts_with(status_line)) << headers << answer;
             }
             return held;
         },
         false},
        {"a huge bad value",
         [&] {
             // Longer than the command's arguments can be: refused before any of it is read.
             EXPECT_EQ(page_call("atlas_region",
                                 R"({"assetId":"a","x":0,"y":0,"level":")" + std::string(10u << 20, 'x') + "\"}"),
                       "The request body is too large for this command\n");
             // Within them, a bad value is quoted by its first bytes only.
             const std::string reply = page_call(
                 "atlas_region", R"({"assetId":"a","x":0,"y":0,"level":")" + std::string(60'000, 'x') + "\"}");
             EXPECT_TRUE(reply.starts_with(R"({"ok":false,"error":"invalid args `level` for command `atlas_region`: )"
                                           R"(invalid type: string \")" + std::string(48, 'x') +
                                           R"(\"... (60000 bytes), expected)"))
                 << reply.substr(0, 300);
             EXPECT_LT(reply.size(), 512u);
             const std::string unknown = page_call(std::string(30000, 'x'), "{}");
             EXPECT_EQ(unknown, R"({"ok":false,"error":"Command )" + std::string(48, 'x') + R"(... (30000 bytes) not found"})");
             return std::vector<LoopbackConnection>{};
         },
         false},
    };
    for (const Row& row : rows) {
        std::vector<LoopbackConnection> held = row.attack();
        EXPECT_EQ(page_call("updater_action", R"({"action":"status"})"), status) << row.what;
        if (row.held_open) {
            ASSERT_FALSE(held.empty()) << row.what;
            EXPECT_FALSE(held.back().closed_by_server()) << row.what << ": answered only once it was cut off";
        }
    }
    EXPECT_EQ(program.stop_with(SIGTERM), 0);
}

TEST_F(ProgramBridgeTest, OwnerFlagOnlyWithTheOwnerVariable) {
    RunningProgram program(data_dir_, {"VKR_OWNER_MODE=1"});
    start(program);
    std::string cookie = sign_in();
    auto page = client().Get("/", {{"Cookie", cookie}});
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("window.__VKR_OWNER_MODE__=true;"), std::string::npos);
}

TEST_F(ProgramBridgeTest, ASecondInstanceOnTheSameDataIsRefused) {
    RunningProgram first(data_dir_);
    start(first);
    RunningProgram second(data_dir_);
    EXPECT_EQ(second.wait_for_exit(), 101);
    EXPECT_NE(second.all_stderr().find("Velkora Tessaro is already running with this data directory"),
              std::string::npos);
    EXPECT_EQ(first.stop_with(SIGTERM), 0);
}

// A stand-in browser on PATH records how it was started and its process id, then stays
// open like a window until it is closed.
class AppWindowTest : public ProgramBridgeTest {
protected:
    void SetUp() override {
        ProgramBridgeTest::SetUp();
        fs::path bin = root_ / "bin";
        fs::create_directories(bin);
        record_ = root_ / "browser-args";
        std::ofstream script(bin / "chromium");
        script << "#!/bin/sh\n"
               << "{ printf '%s\\n' \"$$\" \"$@\"; env | grep -c '^VKR_BRIDGE_SESSION='; } > '" << record_.string()
               << ".tmp'\n"
               << "mv '" << record_.string() << ".tmp' '" << record_.string() << "'\n"
               << "exec sleep 60\n";
        script.close();
        fs::permissions(bin / "chromium", fs::perms::owner_all);
        const char* path = std::getenv("PATH");
        env_ = {"DISPLAY=:99", "PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")};
    }

    // The browser's process id and arguments, once it has started.
    std::vector<std::string> browser_record() {
        for (int i = 0; i < 500 && !fs::exists(record_); ++i) std::this_thread::sleep_for(20ms);
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

    fs::path record_;
    std::vector<std::string> env_;
};

TEST_F(AppWindowTest, OpensThePageAndClosingItEndsTheProgram) {
    RunningProgram program(data_dir_, env_);
    start(program);
    std::vector<std::string> lines = browser_record();
    ASSERT_EQ(lines.size(), 7u);
    const pid_t browser = std::stoi(lines[0]);
    // The launch code is in no command line: the window opens a page of ours that
    // forwards to the launch address, in a folder only we can enter.
    const fs::path profile = root_ / "Tessaro" / "vkr15-of-data" / "vkr-window-profile";
    const fs::path page = profile / "vkr-launch.html";
    EXPECT_EQ(lines[1], "--app=file://" + page.string());
    EXPECT_EQ(lines[2], "--user-data-dir=" + profile.string());
    EXPECT_EQ(lines[3], "--window-size=1150,780");
    EXPECT_EQ(lines.back(), "0");  // the window does not inherit the session secret
    const std::string code = launch_path_.substr(7);
    for (const std::string& line : lines) EXPECT_EQ(line.find(code), std::string::npos) << line;
    EXPECT_EQ(fs::status(profile).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(page).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::ifstream in(page);
    const std::string forwarding((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(forwarding.find("url=http://127.0.0.1:" + std::to_string(port_) + launch_path_ + "\""),
              std::string::npos)
        << forwarding;
    // Once the code is spent, the page is gone.
    ASSERT_FALSE(sign_in().empty());
    EXPECT_FALSE(fs::exists(page));

    ::kill(browser, SIGTERM);  // the user closes the window
    EXPECT_EQ(program.wait_for_exit(), 0);
}

TEST_F(AppWindowTest, StoppingTheProgramClosesItsWindow) {
    RunningProgram program(data_dir_, env_);
    start(program);
    std::vector<std::string> lines = browser_record();
    ASSERT_FALSE(lines.empty());
    const pid_t browser = std::stoi(lines[0]);
    ASSERT_TRUE(alive(browser));
    EXPECT_EQ(program.stop_with(SIGTERM), 0);
    // The program reaped its window before it ended, so the id is gone.
    EXPECT_FALSE(alive(browser));
}

// The page's storage is one data directory's: never in the parent that siblings share,
// and never in a folder of the own place's name that holds another data directory.
TEST_F(AppWindowTest, TheProfileIsNeverSharedWithWhatLiesBesideTheDataDirectory) {
    fs::create_directories(root_ / "Tessaro" / "vkr15-of-data");
    std::ofstream(root_ / "Tessaro" / "vkr15-of-data" / "online-sync-v1.sqlite") << "another data directory's store";
    RunningProgram program(data_dir_, env_);
    start(program);
    std::vector<std::string> lines = browser_record();
    ASSERT_GE(lines.size(), 3u);
    const std::string shared_folder = "--user-data-dir=" + (root_ / "Tessaro").string() + "/";
    EXPECT_FALSE(lines[2].starts_with(shared_folder)) << lines[2];
    EXPECT_EQ(program.stop_with(SIGTERM), 0);
}

TEST_F(ProgramBridgeTest, TheReservedDevelopmentPortIsRefused) {
    RunningProgram program(data_dir_, {"VKR_BRIDGE_PORT=14371"});
    EXPECT_EQ(program.wait_for_exit(), 101);
    EXPECT_NE(program.all_stderr().find("14371"), std::string::npos);
}

}  // namespace
