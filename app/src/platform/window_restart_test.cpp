// A restart replaces the program image in place. This test runs the window layer in a
// child process (the disabled probe below, started through this same test program), asks
// it to restart through a command, and checks what must survive the exec: the address,
// the page's session, and the instance lock.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "base/scratch_dir_for_tests.h"
#include "platform/instance_lock.h"
#include "platform/window.h"

namespace vkr::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kProbeDataVariable = "VKR_RESTART_PROBE_DATA";

// Run only as the child of the test below: holds the instance lock and serves two
// commands, one of which restarts the program after answering.
TEST(RestartProbe, DISABLED_ServeUntilStopped) {
    const char* data_dir = std::getenv(kProbeDataVariable);
    if (data_dir == nullptr) GTEST_SKIP() << "only run by WindowRestart";
    auto lock = acquire_single_instance_lock(data_dir);
    if (!lock || !lock->held()) {
        std::printf("probe: lock not held after start\n");
        std::fflush(stdout);
        std::_Exit(3);
    }
    Status ran = run_window({}, [](std::string_view command, std::string_view args, ReplyChannel reply) {
        if (command == "restart") {
            reply.resolve("true");
            app_handle().request_restart();
        } else if (command == "restart_unanswered") {
            // Like the backup command's "restart": the call is let go of unanswered, at
            // once, on the thread that asked.
            app_handle().request_restart();
        } else {
            reply.resolve(std::string(args));
        }
    });
    std::_Exit(ran ? 0 : 4);
}

class ProbeProcess {
public:
    ProbeProcess(const fs::path& data_dir) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            ::setenv(kProbeDataVariable, data_dir.c_str(), 1);
            ::setenv("VKR_BRIDGE_PORT", "0", 1);
            ::unsetenv("DISPLAY");
            ::unsetenv("WAYLAND_DISPLAY");
            // The probe is chosen by its filter alone: under sharding the child would
            // inherit a shard that need not hold it (and then run nothing), and it must not
            // write this run's report or shard status either.
            for (const char* name : {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", "GTEST_SHARD_STATUS_FILE",
                                     "GTEST_OUTPUT", "GTEST_FILTER"}) {
                ::unsetenv(name);
            }
            const char* argv[] = {"platform_tests", "--gtest_filter=RestartProbe.*",
                                  "--gtest_also_run_disabled_tests", nullptr};
            ::execv("/proc/self/exe", const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~ProbeProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    // The next listening address the probe prints (test output lines are skipped).
    std::string next_address(std::chrono::milliseconds limit = 30s) {
        const std::string prefix = "Velkora Tessaro listening on ";
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::size_t end;
            while ((end = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (line.starts_with(prefix)) return line.substr(prefix.size());
            }
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[1024];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) break;
            buffer_.append(buf, static_cast<std::size_t>(n));
        }
        return {};
    }

    int stop() {
        ::kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 1500; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

struct Address {
    int port = 0;
    std::string launch_path;
};

Address parse(const std::string& url) {
    Address a;
    std::size_t colon = url.rfind(':');
    a.port = std::stoi(url.substr(colon + 1));
    a.launch_path = url.substr(url.find("/?code="));
    return a;
}

// Spends the launch code; the session cookie as request headers, or none when refused.
httplib::Headers open_session(httplib::Client& client, const Address& address) {
    auto launch = client.Get(address.launch_path);
    if (!launch) return {};
    std::string cookie = launch->get_header_value("Set-Cookie");
    if (cookie.empty()) return {};
    return {{"Cookie", cookie.substr(0, cookie.find(';'))}};
}

fs::path made_folder(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
}

// A probe started on a fresh data directory, with its first address and a session.
class WindowRestart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(probe_.pid(), 0);
        const std::string url = probe_.next_address();
        ASSERT_FALSE(url.empty());
        first_ = parse(url);
        httplib::Client client("127.0.0.1", first_.port);
        session_ = open_session(client, first_);
        ASSERT_FALSE(session_.empty());
    }

    test_support::ScratchDir scratch_;
    const fs::path data_dir_ = made_folder(scratch_ / "Tessaro" / "data");
    ProbeProcess probe_{data_dir_};
    Address first_;
    httplib::Headers session_;
};

TEST_F(WindowRestart, TheNextImageKeepsAddressSessionAndLock) {
    httplib::Client client("127.0.0.1", first_.port);
    auto restart = client.Post("/__vkr/invoke/restart", session_, "{}", "application/json");
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->body, R"({"ok":true,"value":true})");  // the reply comes before the exec

    std::string second_url = probe_.next_address();
    ASSERT_FALSE(second_url.empty()) << "no second start";
    Address second = parse(second_url);
    EXPECT_EQ(second.port, first_.port);
    EXPECT_NE(second.launch_path, first_.launch_path);

    // The page's cookie from before the restart still signs its calls.
    httplib::Client again("127.0.0.1", second.port);
    auto echo = again.Post("/__vkr/invoke/echo", session_, R"({"after":"restart"})", "application/json");
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->status, 200);
    EXPECT_EQ(echo->body, R"({"ok":true,"value":{"after":"restart"}})");

    // The new image's environment, as the kernel keeps it for its whole life, never held
    // the secret.
    const std::string cookie = session_.find("Cookie")->second;
    const std::string secret = cookie.substr(cookie.find('=') + 1);
    ASSERT_EQ(secret.size(), 64u);
    std::ifstream environ_file("/proc/" + std::to_string(probe_.pid()) + "/environ", std::ios::binary);
    const std::string environment{std::istreambuf_iterator<char>(environ_file), {}};
    EXPECT_FALSE(environment.empty());
    EXPECT_EQ(environment.find(secret), std::string::npos);

    // Both locks went over to the new image and never came free: the lock file, and the
    // folder itself, which a second path to it meets.
    auto lock = acquire_single_instance_lock(data_dir_.string());
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, "INSTANCE_ALREADY_RUNNING");
    fs::create_directory_symlink(data_dir_, scratch_ / "linked");
    auto through_link = acquire_single_instance_lock((scratch_ / "linked").string());
    ASSERT_FALSE(through_link);
    EXPECT_EQ(through_link.error().code, "INSTANCE_ALREADY_RUNNING");

    EXPECT_EQ(probe_.stop(), 0);
}

// A restart that leaves its call unanswered must not have that call answered as failed
// ("BRIDGE_NO_REPLY") in the moment before the exec: the page would show an error for a
// restart that is happening.
TEST_F(WindowRestart, ACallLeftUnansweredByARestartGetsNoFailureReply) {
    // The window loop wakes at its own pace, so the restart is asked for several times:
    // each round the unanswered call must end with the connection, never with a reply.
    for (int round = 0; round < 10; ++round) {
        httplib::Client client("127.0.0.1", first_.port);
        auto restart = client.Post("/__vkr/invoke/restart_unanswered", session_, "{}", "application/json");
        EXPECT_FALSE(restart) << "round " << round << " answered " << restart->status << " " << restart->body;
        ASSERT_FALSE(probe_.next_address().empty()) << "no start after round " << round;
    }
    EXPECT_EQ(probe_.stop(), 0);
}

}  // namespace
}  // namespace vkr::platform
