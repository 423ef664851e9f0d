// The real program: its command-line modes, the start-up failures that end it with status
// 101, and page calls through its loopback bridge (an HTTP client, a temporary data folder).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <thread>

#include "shell/test_support.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

using Environment = std::map<std::string, std::string>;

// The program started with exactly the given arguments and environment.
class Program {
public:
    Program(const std::vector<std::string>& args, const Environment& env) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        std::vector<std::string> argv_text{VKR_EXECUTABLE_PATH};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        std::vector<std::string> env_text;
        for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
        std::vector<char*> argv, envp;
        for (auto& a : argv_text) argv.push_back(a.data());
        for (auto& e : env_text) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_}) {
            if (fd >= 0) ::close(fd);
        }
    }

    void write_stdin_and_close(std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::write(stdin_, text.data(), text.size());
            if (n <= 0) break;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        ::close(stdin_);
        stdin_ = -1;
    }

    // The first line of standard output (without its line end), or all of it before the end.
    std::string read_stdout_line() {
        std::string line;
        char c;
        while (::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    static std::string read_all(int fd) {
        std::string text;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

    struct Ended {
        int status = -1;
        std::string out;
        std::string err;
    };
    // Reads both outputs to their end (they are short) and waits for the exit.
    Ended finish() {
        if (stdin_ >= 0) write_stdin_and_close("");
        Ended ended;
        ended.out = read_all(stdout_);
        ended.err = read_all(stderr_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return ended;
    }

    void terminate() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
    }

private:
    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
};

// A home, a local application folder and a data-directory parent, all empty at first.
struct Sandbox {
    ScratchDir scratch;
    fs::path home = scratch / "home";
    fs::path local = scratch / "local";
    fs::path data_parent = scratch / "parent";
    fs::path data_dir = data_parent / "data";
    Sandbox() {
        fs::create_directories(home);
        fs::create_directories(local);
        fs::create_directories(data_parent);
    }
    Environment env(std::optional<std::string> data_dir_value) const {
        Environment env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}, {"LOCALAPPDATA", local.string()},
                        {"VKR_BRIDGE_PORT", "0"}};
        if (data_dir_value) env["VKR_DORER_PROTOTYPE_DATA_DIR"] = *data_dir_value;
        return env;
    }
    static bool empty(const fs::path& folder) { return fs::is_empty(folder); }
};

constexpr std::string_view kListening = "Velkora Tessaro listening on http://127.0.0.1:";

TEST(ProgramModes, RunTheirOneJobAndTouchNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string output;
    } cases[] = {
        {{"--vkr-build-info"}, "", R"({"schema":1,"version":"0.3.1-md32.0"})"},
        {{"--vkr-build-info", "--vkr-ocr-worker", "x"}, "", R"({"schema":1,"version":"0.3.1-md32.0"})"},
        {{"--vkr-ocr-qa-equivalent"}, "any bytes at all", R"({"error":"QA_MODE_UNAVAILABLE"})"},
        {{"--vkr-ocr-worker"}, R"({"image":""})", R"({"error":"SERVICE_UNAVAILABLE"})"},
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
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"x", "--vkr-ocr-worker"}, {"--VKR-BUILD-INFO"}, {"--vkr-build-info=1"}}) {
        Sandbox box;
        Program program(args, box.env(std::nullopt));
        EXPECT_TRUE(program.read_stdout_line().starts_with(kListening)) << (args.empty() ? "" : args[0]);
        // The default data directory is named under LOCALAPPDATA but not created at start.
        const fs::path default_parent = box.local / "Velkora" / "Tessaro-VKR15-Development";
        EXPECT_TRUE(fs::exists(default_parent / "vkr-instance.lock"));
        EXPECT_FALSE(fs::exists(default_parent / "data"));
        program.terminate();
    }
}

TEST(ProgramStartup, FailuresEndWithStatus101AndTheirMessage) {
    struct Case {
        const char* label;
        std::function<Environment(Sandbox&)> prepare;
        std::string message;
    } cases[] = {
        {"empty data directory: no parent folder", [](Sandbox& box) { return box.env(""); },
         "Data restore blocked; original data and recovery journal preserved: \"BACKUP_PARENT\""},
        {"root as data directory", [](Sandbox& box) { return box.env("/"); },
         "Data restore blocked; original data and recovery journal preserved: \"BACKUP_PARENT\""},
        {"a restore journal whose transaction is no identifier",
         [](Sandbox& box) {
             std::ofstream(box.data_parent / "vkr15-restore-pending.json") << R"({"schema":1,"id":"x"})";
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
        Program program({}, c.prepare(box));
        Program::Ended ended = program.finish();
        EXPECT_EQ(ended.status, 101) << c.label;
        EXPECT_NE(ended.err.find(c.message), std::string::npos) << c.label << ": " << ended.err;
        EXPECT_FALSE(ended.out.starts_with(kListening)) << c.label;
    }
    // The journal stays for the next start to try again.
    Sandbox box;
    std::ofstream(box.data_parent / "vkr15-restore-pending.json") << "{}";
    Program program({}, box.env(box.data_dir.string()));
    EXPECT_EQ(program.finish().status, 101);
    EXPECT_TRUE(fs::exists(box.data_parent / "vkr15-restore-pending.json"));
    EXPECT_FALSE(fs::exists(box.data_dir));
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

// A page session on a running program.
class PageSession {
public:
    explicit PageSession(Program& program) {
        const std::string line = program.read_stdout_line();
        EXPECT_TRUE(line.starts_with(kListening)) << line;
        const std::string rest = line.substr(kListening.size());
        port_ = std::stoi(rest.substr(0, rest.find('/')));
        const std::string code = rest.substr(rest.find("code=") + 5);
        httplib::Client client("127.0.0.1", port_);
        auto launched = client.Get("/?code=" + code);
        EXPECT_TRUE(launched);
        if (launched) {
            const std::string cookie = launched->get_header_value("Set-Cookie");
            cookie_ = cookie.substr(0, cookie.find(';'));
        }
    }

    // The bridge's reply body for one page call.
    std::string invoke(std::string_view command, std::string_view args) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(60, 0);
        httplib::Headers headers{{"Cookie", cookie_}};
        auto response = client.Post(("/__vkr/invoke/" + std::string(command)).c_str(), headers,
                                     std::string(args), "application/json");
        if (!response) return "no response";
        return response->body;
    }

private:
    int port_ = 0;
    std::string cookie_;
};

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

}  // namespace
}  // namespace vkr
