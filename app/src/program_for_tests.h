#pragma once
// The real program for tests that drive it from outside: started with exactly the given
// arguments and environment, in a sandbox of empty folders, and called through its loopback
// bridge like the page.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/scratch_dir_for_tests.h"

namespace vkr::test_support {

using Environment = std::map<std::string, std::string>;

// A user without special rights: folder permissions bind it, where they do not bind root.
inline constexpr uid_t kUnprivilegedId = 65534;

// A copy of the program that the unprivileged user can run wherever the build lives (a
// clone under /root is closed to other users): made once per test process in the system's
// temporary folder, readable and runnable by everyone, removed when the process ends.
inline const std::string& program_runnable_by_anyone() {
    static const std::string copy = [] {
        namespace fs = std::filesystem;
        static const fs::path folder = fs::temp_directory_path() / ("vkr-program-copy-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        const fs::path program = folder / fs::path(VKR_EXECUTABLE_PATH).filename();
        fs::copy_file(VKR_EXECUTABLE_PATH, program);
        const fs::perms everyone_runs = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec;
        fs::permissions(folder, everyone_runs);
        fs::permissions(program, everyone_runs);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(folder, ec);
        });
        return program.string();
    }();
    return copy;
}

// The program started with exactly the given arguments and environment, in the given
// working folder (by default the test's own); with `unprivileged`, as a user that folder
// permissions bind (the test's own user when that is not root); through `launcher` (a
// command that ends by running the program, its arguments following) when one is given.
class Program {
public:
    Program(const std::vector<std::string>& args, const Environment& env,
            const std::optional<std::filesystem::path>& working_directory = std::nullopt,
            bool unprivileged = false, const std::vector<std::string>& launcher = {}) {
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        const bool drop_root = unprivileged && ::geteuid() == 0;
        std::vector<std::string> argv_text = launcher;
        argv_text.push_back(drop_root ? program_runnable_by_anyone() : std::string(VKR_EXECUTABLE_PATH));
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
            if (working_directory && ::chdir(working_directory->c_str()) != 0) ::_exit(126);
            if (drop_root && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 ||
                              ::setuid(kUnprivilegedId) != 0)) {
                ::_exit(126);
            }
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

    // How long a test waits for the program's output. Every wait here ends: a program that
    // never writes what a test waits for (one that should have refused to start and runs
    // instead) fails that test well within CTest's limit, with what it did write, instead
    // of holding it until CTest stops it without a word.
    static constexpr std::chrono::seconds kOutputLimit{90};

    // The first line of standard output (without its line end), or all of it before the end
    // or before `limit` passed.
    std::string read_stdout_line(std::chrono::milliseconds limit = kOutputLimit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string line;
        char c;
        while (readable_before(stdout_, deadline) && ::read(stdout_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }

    struct Ended {
        int status = -1;
        std::string out;
        std::string err;
        bool timed_out = false;  // the program was killed after `limit` (status 128 + 9)
    };
    // Reads both outputs to their end (they are short) and waits for the exit. A program
    // still running after `limit` is killed, and what it wrote until then is returned.
    Ended finish(std::chrono::milliseconds limit = kOutputLimit) {
        using Clock = std::chrono::steady_clock;
        if (stdin_ >= 0) write_stdin_and_close("");
        const Clock::time_point deadline = Clock::now() + limit;
        Ended ended;
        const auto kill_once = [&] {
            if (!ended.timed_out) ::kill(pid_, SIGKILL);  // its outputs close; what it wrote is still read
            ended.timed_out = true;
        };
        pollfd outputs[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
        std::string* texts[2] = {&ended.out, &ended.err};
        // A process the program started may still hold its outputs after it was killed: they
        // are read for a few seconds more, no longer.
        while ((outputs[0].fd >= 0 || outputs[1].fd >= 0) && Clock::now() < deadline + std::chrono::seconds(5)) {
            if (Clock::now() >= deadline) kill_once();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (::poll(outputs, 2, static_cast<int>(std::clamp<long long>(left.count(), 0, 1000))) < 0 && errno != EINTR) {
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (outputs[i].fd < 0 || outputs[i].revents == 0) continue;
                char buffer[4096];
                const ssize_t n = ::read(outputs[i].fd, buffer, sizeof buffer);
                if (n > 0) texts[i]->append(buffer, static_cast<std::size_t>(n));
                if (n == 0 || (n < 0 && errno != EINTR)) outputs[i].fd = -1;
            }
        }
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() >= deadline) kill_once();
            ::usleep(10'000);
        }
        exited_ = true;
        ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return ended;
    }

    pid_t pid() const { return pid_; }

    void terminate() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
    }

    // Ends the program at once, as a crash or a power cut would, wherever it is.
    void kill_now() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
    }

    // Whether the program ended by itself (its status then in `status`), without waiting.
    bool ended(int& status) {
        if (exited_) return true;
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) != pid_) return false;
        exited_ = true;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        return true;
    }

private:
    // Whether `fd` has something to read (or its end) before `deadline`.
    static bool readable_before(int fd, std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) return false;
        }
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
};

// The processes whose parent is `parent`, ended but unreaped ones included: a worker a
// program left behind shows here.
inline std::vector<pid_t> child_processes(pid_t parent) {
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat_file(entry.path() / "stat");
        std::string stat;
        try {
            stat.assign(std::istreambuf_iterator<char>(stat_file), std::istreambuf_iterator<char>());
        } catch (const std::ios_base::failure&) {
            continue;  // the process ended while its entry was read (ESRCH)
        }
        // "pid (name) state ppid ...": the name may hold anything, so read after its last ')'.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream rest(stat.substr(name_end + 1));
        std::string state;
        pid_t parent_of_entry = 0;
        if (rest >> state >> parent_of_entry && parent_of_entry == parent) children.push_back(std::stoi(name));
    }
    return children;
}

// A home, a local application folder and a data-directory parent, all empty at first.
struct Sandbox {
    ScratchDir scratch;
    std::filesystem::path home = scratch / "home";
    std::filesystem::path local = scratch / "local";
    std::filesystem::path data_parent = scratch / "parent";
    std::filesystem::path data_dir = data_parent / "data";
    // The data directory's own folder beside it: backups, restore journal, stages.
    std::filesystem::path data_place = data_parent / "vkr15-of-data";
    Sandbox() {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(local);
        std::filesystem::create_directories(data_parent);
        // An unprivileged run must reach the folders; each case narrows what it may write.
        namespace fs = std::filesystem;
        fs::permissions(scratch.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(data_parent, fs::perms::all);
    }
    Environment env(std::optional<std::string> data_dir_value) const {
        Environment env{{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}, {"LOCALAPPDATA", local.string()},
                        {"VKR_BRIDGE_PORT", "0"}};
        if (data_dir_value) env["VKR_DORER_PROTOTYPE_DATA_DIR"] = *data_dir_value;
        return env;
    }
    static bool empty(const std::filesystem::path& folder) { return std::filesystem::is_empty(folder); }
};

// A launcher that runs the program in a mount namespace of its own, where `target` is a
// bind mount of `source`: the same folder under a second path that no link leads along.
// Root needs only the mount namespace; anyone else maps themselves to root in a user
// namespace of their own. Empty, with the reason in `why_not`, where this system allows
// neither (a probe mounts once, running only the program's build-information mode).
inline std::vector<std::string> bind_mount_launcher(const std::filesystem::path& source,
                                                    const std::filesystem::path& target, std::string& why_not) {
    std::vector<std::string> launcher{"/usr/bin/unshare"};
    if (::geteuid() != 0) launcher.insert(launcher.end(), {"--user", "--map-root-user"});
    launcher.insert(launcher.end(), {"--mount", "--", "/bin/sh", "-c",
                                     R"(mount --bind "$1" "$2" && shift 2 && exec "$@")", "sh", source.string(),
                                     target.string()});
    std::filesystem::create_directories(target);
    Program::Ended probe = Program({"--vkr-build-info"}, {{"PATH", "/usr/bin:/bin"}}, std::nullopt, false, launcher).finish();
    if (probe.status == 0 && probe.out.starts_with(R"({"schema")")) return launcher;
    why_not = "no bind mount in a private mount namespace here (status " + std::to_string(probe.status) +
              "): " + probe.err;
    return {};
}

inline constexpr std::string_view kListening = "Velkora Tessaro listening on http://127.0.0.1:";

// The number of a process that has ended: what a killed build's folder name carries.
inline pid_t number_of_an_ended_process() {
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    return ended;
}

// How a program that should be refused at start ends; one that starts after all is stopped
// at once and ends with status -1, its listening line as its error.
inline Program::Ended end_of_refused_start(Program& program) {
    const std::string first_line = program.read_stdout_line();
    if (first_line.starts_with(kListening)) {
        program.terminate();
        return {.status = -1, .out = first_line, .err = "it started: " + first_line};
    }
    Program::Ended ended = program.finish();
    ended.out = first_line + ended.out;
    return ended;
}

class PageSession {
public:
    explicit PageSession(Program& program) {
        const std::string line = program.read_stdout_line();
        EXPECT_TRUE(line.starts_with(kListening)) << line;
        if (!line.starts_with(kListening)) return;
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

    // After a restart the next program image prints its own listening line on the same
    // address; the session's cookie keeps working. False when no such line came.
    bool follow_restart(Program& program) const {
        const std::string line = program.read_stdout_line();
        return line.starts_with(std::string(kListening) + std::to_string(port_) + "/");
    }

    // The bridge's reply body for one page call. The read and write limits only keep a
    // broken program from holding the test past CTest's own limit: a large call on a loaded
    // machine may take minutes, and the client's own five seconds to hand on each piece of
    // a large body were too few there.
    // A test that checks that a call is answered at all gives a `limit` of its own.
    std::string invoke(std::string_view command, std::string_view args,
                       std::chrono::seconds limit = std::chrono::seconds(240)) const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(limit);
        client.set_write_timeout(limit);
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

}  // namespace vkr::test_support
