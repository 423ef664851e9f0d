// The real program under load through its loopback bridge: 200 page clients, each on its
// own kept-alive connection, make 50 `analyze_dorer_local` calls of a typical 100 KB report
// while 60 connections send a request head one byte a second (reopened whenever the
// program cuts them off), and the same without them. Reports throughput, the median, the
// 99th percentile and the slowest call, failed calls (a client gives up after a call that
// got no answer within 10 s) and resets among them, the program's processor time per call
// (which, unlike the times, does not depend on what else the machine runs), and the
// program's peak resident memory. Each run starts a program of its own, so the peak is
// that run's.
//
// Beside it: a small status call's times on an idle program and while 200 clients analyse,
// and the program's peak memory while eight connections hold declared 128 MiB bodies.
//
// VKR_BENCH_PROGRAM=<path> runs another build of the program (to compare).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "platform/loopback_client_for_tests.h"
#include "typical_report.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using vkr::test_support::LoopbackConnection;

constexpr int kClients = 200;
constexpr int kCallsPerClient = 50;

// The program with a throw-away data directory, on a free port, without a display.
class Program {
public:
    Program() {
        folder_ = std::filesystem::temp_directory_path() / ("vkr-load-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const char* override_path = std::getenv("VKR_BENCH_PROGRAM");
        std::string exe = override_path != nullptr ? override_path : VKR_EXECUTABLE_PATH;
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder_.string(), "VKR_BRIDGE_PORT=0",
                                     "VKR_DORER_PROTOTYPE_DATA_DIR=" + (folder_ / "data").string()};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* argv[] = {exe.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        const std::string prefix = "Velkora Tessaro listening on http://127.0.0.1:";
        if (!line.starts_with(prefix)) return;
        const std::string rest = line.substr(prefix.size());
        port_ = std::stoi(rest);
        code_ = rest.substr(rest.find("code=") + 5);
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::filesystem::remove_all(folder_);
    }

    int port() const { return port_; }
    const std::string& code() const { return code_; }

    // The processor time the program has used so far (user and system), in seconds.
    double cpu_seconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
        }
        return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    // The largest resident size the program has had, in MiB.
    double peak_rss_mib() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
        }
        return 0;
    }

private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string code_;
};

struct Reply {
    int status = 0;  // 0: none came
    int error = 0;   // errno of a failed send or read (ECONNRESET for a reset)
    std::string head;
};

// A page client: one kept-alive connection, reopened only when the program closes it.
class PageClient {
public:
    explicit PageClient(int port) : port_(port) {}

    Reply call(const std::string& request) {
        Reply reply;
        if (!connection_ || !connection_->ok()) connection_.emplace(port_);
        if (!connection_->ok()) {
            reply.error = errno;
            return reply;
        }
        if (!connection_->send(request)) {
            reply.error = errno;
            connection_.reset();
            return reply;
        }
        reply = read_reply();
        if (reply.status == 0 || reply.head.find("Connection: close") != std::string::npos) connection_.reset();
        return reply;
    }

private:
    Reply read_reply() {
        Reply reply;
        std::string got = std::move(leftover_);
        leftover_.clear();
        const int fd = connection_->fd();
        std::size_t head_end;
        while ((head_end = got.find("\r\n\r\n")) == std::string::npos) {
            if (!receive(fd, got, reply)) return reply;
        }
        reply.head = got.substr(0, head_end);
        reply.status = std::atoi(reply.head.c_str() + 9);
        const std::size_t at = reply.head.find("Content-Length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(reply.head.substr(at + 16));
        while (got.size() < head_end + 4 + length) {
            if (!receive(fd, got, reply)) {
                reply.status = 0;
                return reply;
            }
        }
        leftover_ = got.substr(head_end + 4 + length);
        return reply;
    }

    static bool receive(int fd, std::string& into, Reply& reply) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10'000) <= 0) {
            reply.error = ETIMEDOUT;
            return false;
        }
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            reply.error = n == 0 ? EPIPE : errno;
            return false;
        }
        into.append(buf, static_cast<std::size_t>(n));
        return true;
    }

    int port_;
    std::optional<LoopbackConnection> connection_;
    std::string leftover_;
};

void BM_BridgeLoad(benchmark::State& state) {
    const int slow_senders = static_cast<int>(state.range(0));
    vkr::test_support::raise_descriptor_limit();
    Program program;
    if (program.port() == 0) {
        state.SkipWithError("the program did not start");
        return;
    }
    const std::string host = "127.0.0.1:" + std::to_string(program.port());
    std::string cookie;
    {
        PageClient launcher(program.port());
        const Reply launched =
            launcher.call("GET /?code=" + program.code() + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
        const std::size_t at = launched.head.find("Set-Cookie: ");
        if (at == std::string::npos) {
            state.SkipWithError("no session");
            return;
        }
        cookie = launched.head.substr(at + 12, launched.head.find(';', at) - at - 12);
    }
    std::string body = R"({"rawText":)";
    vkr::json::json_write_string(body, typical_report());
    body += R"(,"sourceFilename":"bench.ips"})";
    const std::string request = "POST /__vkr/invoke/analyze_dorer_local HTTP/1.1\r\nHost: " + host +
                                "\r\nCookie: " + cookie + "\r\nContent-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;

    // The slow senders: a byte a second each, reopened whenever the program cuts one off.
    std::atomic<bool> running{true};
    std::atomic<int> cuts{0};
    std::thread slow([&] {
        const std::string opening = "POST /__vkr/invoke/analyze_dorer_local HTTP/1.1\r\nHost: " + host + "\r\nX-Slow: ";
        std::vector<LoopbackConnection> held;
        for (int i = 0; i < slow_senders; ++i) {
            held.emplace_back(program.port());
            held.back().send(opening);
        }
        while (running) {
            for (auto& connection : held) {
                if (connection.closed_by_server() || !connection.send("a")) {
                    ++cuts;
                    connection = LoopbackConnection(program.port());
                    connection.send(opening);
                }
            }
            for (int i = 0; i < 10 && running; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    std::this_thread::sleep_for(500ms);  // the slow senders are in place

    std::mutex mutex;
    std::vector<double> millis;
    int failed = 0;
    int resets = 0;
    const double cpu_before = program.cpu_seconds();
    const auto began = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                PageClient client(program.port());
                std::vector<double> mine;
                int my_failed = 0;
                int my_resets = 0;
                for (int i = 0; i < kCallsPerClient; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    const Reply reply = client.call(request);
                    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                       .count());
                    if (reply.error == ECONNRESET) ++my_resets;
                    if (reply.status != 200) {
                        // A client that gets no answer (in 10 s) gives up; the calls it
                        // did not make count as failed too.
                        my_failed += kCallsPerClient - i;
                        break;
                    }
                }
                std::lock_guard lock(mutex);
                millis.insert(millis.end(), mine.begin(), mine.end());
                failed += my_failed;
                resets += my_resets;
            });
        }
        for (auto& client : clients) client.join();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const double cpu = program.cpu_seconds() - cpu_before;
    running = false;
    slow.join();

    std::sort(millis.begin(), millis.end());
    state.counters["calls_per_s"] = static_cast<double>(millis.size()) / seconds;
    state.counters["median_ms"] = millis[millis.size() / 2];
    state.counters["p99_ms"] = millis[millis.size() * 99 / 100];
    state.counters["max_ms"] = millis.back();
    state.counters["failed"] = failed;
    state.counters["resets"] = resets;
    state.counters["cpu_ms_per_call"] = 1000.0 * cpu / static_cast<double>(millis.size());
    state.counters["peak_rss_MiB"] = program.peak_rss_mib();
    state.counters["slow_cut_off"] = cuts.load();
}
BENCHMARK(BM_BridgeLoad)->ArgName("slow_senders")->Arg(60)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The page's session cookie on a fresh program; empty when it could not be had.
std::string open_session(const Program& program, const std::string& host) {
    PageClient launcher(program.port());
    const Reply launched = launcher.call("GET /?code=" + program.code() + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    const std::size_t at = launched.head.find("Set-Cookie: ");
    if (at == std::string::npos) return {};
    return launched.head.substr(at + 12, launched.head.find(';', at) - at - 12);
}

std::string invoke_request(const std::string& host, const std::string& cookie, const std::string& command,
                           const std::string& body) {
    return "POST /__vkr/invoke/" + command + " HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The machine's load average over the last minute (what `uptime` shows first): the other
// work that the program's threads share the processors with.
double machine_load() {
    std::ifstream loadavg("/proc/loadavg");
    double one_minute = 0;
    loadavg >> one_minute;
    return one_minute;
}

double percentile(std::vector<double> values, int p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() * static_cast<std::size_t>(p) / 100];
}

// The session cookie of a program that started and signed in; empty, with the benchmark
// marked as skipped, otherwise.
std::string sign_in_or_skip(benchmark::State& state, Program& program, const std::string& host) {
    std::string cookie = program.port() == 0 ? std::string() : open_session(program, host);
    if (cookie.empty()) state.SkipWithError("the program did not start");
    return cookie;
}

// A small status call (the backup panel's "status") made every 20 ms by one page client,
// first on an idle program, then while 200 clients each make 10 `analyze_dorer_local`
// calls of the typical report. Reports the median and p99 of both, the loaded p99 over the
// idle one, the analyses' own p99 and throughput, and the machine's load average before and
// after (the machine may be shared: its other work slows both runs alike).
// bench/status_ratio.py runs it interleaved with another build's program.
void BM_StatusBesideAnalyses(benchmark::State& state) {
    constexpr int kCallsEach = 10;
    vkr::test_support::raise_descriptor_limit();
    Program program;
    const std::string host = "127.0.0.1:" + std::to_string(program.port());
    const std::string cookie = sign_in_or_skip(state, program, host);
    if (cookie.empty()) return;
    std::string body = R"({"rawText":)";
    vkr::json::json_write_string(body, typical_report());
    body += R"(,"sourceFilename":"bench.ips"})";
    const std::string analysis = invoke_request(host, cookie, "analyze_dorer_local", body);
    const std::string status = invoke_request(host, cookie, "data_backup_action", R"({"action":"status","data":{}})");

    // Status calls until `done`, their times in milliseconds.
    auto probe = [&](const std::atomic<bool>& done, int at_least) {
        PageClient client(program.port());
        std::vector<double> times;
        while (!done || static_cast<int>(times.size()) < at_least) {
            const auto start = std::chrono::steady_clock::now();
            const Reply reply = client.call(status);
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            if (reply.status != 200) times.back() = 1e9;  // a failure counts as the slowest
            std::this_thread::sleep_for(20ms);
        }
        return times;
    };
    const double load_before = machine_load();
    std::vector<double> idle;
    std::vector<double> loaded;
    std::vector<double> analyses;
    double analysis_seconds = 0;
    std::mutex mutex;
    for (auto _ : state) {
        const std::atomic<bool> at_once{true};
        idle = probe(at_once, 100);
        std::atomic<bool> finished{false};
        std::thread prober([&] { loaded = probe(finished, 0); });
        const auto began = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&] {
                PageClient client(program.port());
                std::vector<double> mine;
                for (int i = 0; i < kCallsEach; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    const Reply reply = client.call(analysis);
                    mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    if (reply.status != 200) break;
                }
                std::lock_guard lock(mutex);
                analyses.insert(analyses.end(), mine.begin(), mine.end());
            });
        }
        for (auto& client : clients) client.join();
        analysis_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        finished = true;
        prober.join();
    }
    state.counters["status_idle_median_ms"] = percentile(idle, 50);
    state.counters["status_idle_p99_ms"] = percentile(idle, 99);
    state.counters["status_loaded_median_ms"] = percentile(loaded, 50);
    state.counters["status_loaded_p99_ms"] = percentile(loaded, 99);
    state.counters["p99_loaded_over_idle"] = percentile(loaded, 99) / std::max(percentile(idle, 99), 1e-3);
    state.counters["machine_load_before"] = load_before;
    state.counters["machine_load_after"] = machine_load();
    state.counters["status_loaded_calls"] = static_cast<double>(loaded.size());
    state.counters["analysis_p99_ms"] = percentile(analyses, 99);
    state.counters["analyses"] = static_cast<double>(analyses.size());
    state.counters["analyses_per_s"] = static_cast<double>(analyses.size()) / std::max(analysis_seconds, 1e-3);
}
BENCHMARK(BM_StatusBesideAnalyses)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Eight signed-in connections that each declare a 128 MiB body and send one byte, held for
// two seconds; then one more small call. Reports the program's peak resident memory beside
// its peak before the bodies came, and whether the small call was answered.
void BM_SlowDeclaredBodies(benchmark::State& state) {
    Program program;
    const std::string host = "127.0.0.1:" + std::to_string(program.port());
    const std::string cookie = sign_in_or_skip(state, program, host);
    if (cookie.empty()) return;
    const std::string status = invoke_request(host, cookie, "data_backup_action", R"({"action":"status","data":{}})");
    double before = 0;
    int answered = 0;
    for (auto _ : state) {
        PageClient first(program.port());
        answered += first.call(status).status == 200 ? 1 : 0;
        before = program.peak_rss_mib();
        std::vector<LoopbackConnection> slow;
        for (int i = 0; i < 8; ++i) {
            slow.emplace_back(program.port());
            slow.back().send("POST /__vkr/invoke/analyze_dorer_local HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
                             "\r\nContent-Type: application/json\r\nContent-Length: 134217728\r\n\r\n{");
        }
        std::this_thread::sleep_for(2s);
        PageClient after(program.port());
        answered += after.call(status).status == 200 ? 1 : 0;
    }
    state.counters["peak_rss_before_MiB"] = before;
    state.counters["peak_rss_MiB"] = program.peak_rss_mib();
    state.counters["small_calls_answered"] = answered;
}
BENCHMARK(BM_SlowDeclaredBodies)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
