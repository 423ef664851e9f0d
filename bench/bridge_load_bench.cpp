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
// the program's peak memory while eight connections hold declared 128 MiB bodies, while
// large bodies arrive against the cap of what bodies may hold together (and whether the
// page's small calls get through meanwhile), and what one command adds at its peak on a
// 2 MiB text.
//
// VKR_BENCH_PROGRAM=<path> runs another build of the program (to compare).
#include <benchmark/benchmark.h>
#include <httplib.h>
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
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "latency_figures.h"
#include "platform/http_server.h"
#include "platform/loopback_client_for_tests.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/journal_store.h"
#include "scratch_folder.h"
#include "store/transaction.h"
#include "typical_report.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using vkr::bench::machine_load;
using vkr::bench::percentile;
using vkr::test_support::LoopbackConnection;

constexpr int kClients = 200;
constexpr int kCallsPerClient = 50;

// The program with a throw-away data directory, on a free port, without a display. What
// the data directory holds at the start, `prepare` writes into it.
class Program {
public:
    explicit Program(const std::function<void(const std::filesystem::path& data_dir)>& prepare = {}) {
        if (prepare) {
            std::filesystem::create_directories(folder_ / "data");
            prepare(folder_ / "data");
        }
        const char* override_path = std::getenv("VKR_BENCH_PROGRAM");
        std::string exe = override_path != nullptr ? override_path : VKR_EXECUTABLE_PATH;
        std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + folder_.path().string(), "VKR_BRIDGE_PORT=0",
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
    double peak_rss_mib() const { return status_mib("VmHWM:"); }
    // Its resident size now, in MiB.
    double rss_mib() const { return status_mib("VmRSS:"); }
    // From now on the largest resident size counts from the size now.
    void reset_peak() const { std::ofstream("/proc/" + std::to_string(pid_) + "/clear_refs") << "5"; }

private:
    double status_mib(std::string_view field) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
        }
        return 0;
    }

    vkr::bench::ScratchFolder folder_{"vkr-load-bench"};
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
    explicit PageClient(int port, int wait_ms = 10'000) : port_(port), wait_ms_(wait_ms) {}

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

    bool receive(int fd, std::string& into, Reply& reply) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms_) <= 0) {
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
    int wait_ms_;  // for each part of an answer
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
// two seconds; then one more small call. They call `input_action`, whose arguments may come
// close to 128 MiB (a longer body than its command's arguments can be is refused at once). Reports the program's peak resident memory beside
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
            slow.back().send("POST /__vkr/invoke/input_action HTTP/1.1\r\nHost: " + host + "\r\nCookie: " + cookie +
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

constexpr double kMiB = 1024.0 * 1024.0;

// The status in an answer's head; 0 when no answer came.
int status_of(const std::string& head) { return head.starts_with("HTTP/1.1 ") ? std::atoi(head.c_str() + 9) : 0; }

// Whether an answer is waiting to be read on `connection`.
bool answer_waiting(const LoopbackConnection& connection) {
    pollfd p{connection.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// `prefix` (an arguments object up to a value), an array of 13-digit numbers (times in
// milliseconds, as a page stamps them), and the object's close: `bytes` long.
std::string list_of_numbers(std::string_view prefix, std::size_t bytes) {
    std::string body(prefix);
    body += "[1735689600123";
    while (body.size() + 14 + 2 <= bytes) body += ",1735689600123";
    body += "]}";
    body.insert(body.size() - 1, bytes - body.size(), ' ');
    return body;
}

// A repair-feedback journal of 10,300 events in sessions of ten, every list of each
// context at its 30 entries of 16 to 21 bytes: its export pack is some 24 MiB. Written
// straight into the store, in one transaction: appending them through the program would
// take minutes.
void write_feedback_journal(const std::filesystem::path& data_dir) {
    namespace rf = vkr::repair_feedback;
    auto db = rf::open_feedback_db(data_dir / rf::kFeedbackStoreFile).value();
    auto transaction = vkr::store::Transaction::begin(db).value();
    auto recorder = rf::FeedbackRecorder::prepare(db).value();
    const auto entries = [](std::string_view stem, unsigned session) {
        std::vector<std::string> list;
        for (unsigned i = 0; i < 30; ++i) list.push_back(std::string(stem) + std::to_string(session % 100) + "-" + std::to_string(i));
        return list;
    };
    for (unsigned n = 1; n <= 10'300; ++n) {
        const unsigned session = 1 + n / 10;
        rf::Event event = rf::test_fixtures::event(n, session);
        event.context.rule_ids = entries("SMC-BSC-0x4000-", session);
        event.context.suggested_components = entries("CHARGING_FLEX-", session);
        event.context.technical_tokens = entries("SENSOR_INDEX_1:0x", session);
        (void)recorder.record(event, "", rf::FeedbackOrigin::Technician).value();
    }
    (void)transaction.commit();
}

// The body of "mark_exported" as the page sends it after "export": the pack the program's
// export gave. Empty when the export was not answered.
std::string mark_exported_body(const Program& program, const std::string& cookie) {
    httplib::Client client("127.0.0.1", program.port());
    client.set_read_timeout(120, 0);
    auto exported = client.Post("/__vkr/invoke/repair_feedback_action", {{"Cookie", cookie}},
                                R"({"action":"export","data":{}})", "application/json");
    constexpr std::string_view kOk = R"({"ok":true,"value":)";
    if (!exported || exported->status != 200 || !exported->body.starts_with(kOk)) return {};
    const std::string& reply = exported->body;
    return R"({"action":"mark_exported","data":{"pack":)" + reply.substr(kOk.size(), reply.size() - kOk.size() - 1) +
           "}}";
}

// The program's peak memory while large request bodies arrive, beside the cap of what all
// bodies may hold together (256 MiB; goal: the peak adds less than the cap and 32 MB):
//  0. eight connections each send a declared 128 MiB body at 4 MB/s, for 15 s;
//  1. six connections each send a whole 128 MiB body at once, as fast as they can;
//  2. the same with bodies that are one JSON text each, a `rawText` far over what
//     `analyze_dorer_local` takes;
//  3. and 4. one and two such texts;
//  5. to 7. one, two and six whole 128 MiB JSON texts to the commands whose arguments may
//     come close to 128 MiB and that read them whole (`input_action`, `updater_action`,
//     `repair_feedback_action` and `prototype_dispatch` in turn), each text in the
//     argument its command reads;
//  8. to 11. one whole 128 MiB body dense with values, an array of zeros in the argument
//     its command reads, to each of those four commands: every two bytes of it read into a
//     value of 24, the densest a body can be read into (many small objects, arrays or
//     strings read into less);
// 12. twenty 6 MiB bodies of 13-digit numbers to `updater_action` at once, each reading into
//     some 3.5 times its size;
// 13. two 24 MiB repair-feedback packs at once, marked exported (a journal of 10,300 events
//     whose lists hold 30 entries each, the pack its own export gave), each reading into
//     some 2.4 times its size.
// Rows 0 and 1 go to `input_action`, whose arguments may come close to 128 MiB, and send
// bytes that no command reads as arguments: they fill the cap. Meanwhile the page makes 30
// small status calls; reports how many were answered, how many large bodies were refused
// 503 (the cap) and 413 (longer than the command's arguments can be), and the peak over
// the program's size just before.
void BM_BodiesHeld(benchmark::State& state) {
    constexpr std::size_t kBody = 128u * 1024 * 1024;
    const int row = static_cast<int>(state.range(0));
    const char* labels[] = {"8 senders at 4 MB/s",
                            "6 whole 128 MiB bodies",
                            "6 whole 128 MiB JSON texts",
                            "1 whole 128 MiB JSON text",
                            "2 whole 128 MiB JSON texts",
                            "1 whole 128 MiB JSON text read whole",
                            "2 whole 128 MiB JSON texts read whole",
                            "6 whole 128 MiB JSON texts read whole",
                            "1 value-dense 128 MiB body to input_action",
                            "1 value-dense 128 MiB body to updater_action",
                            "1 value-dense 128 MiB body to repair_feedback_action",
                            "1 value-dense 128 MiB body to prototype_dispatch",
                            "20 concurrent 6 MiB bodies of 13-digit numbers",
                            "two 24 MiB repair-feedback packs at once"};
    const int counts[] = {8, 6, 6, 1, 2, 1, 2, 6, 1, 1, 1, 1, 20, 2};
    const bool value_dense = row >= 8 && row < 12;
    const bool whole_body = row >= 12;  // the body as a page would send it, no filler
    state.SetLabel(labels[row]);
    Program program(row == 13 ? write_feedback_journal : std::function<void(const std::filesystem::path&)>());
    const std::string host = "127.0.0.1:" + std::to_string(program.port());
    const std::string cookie = sign_in_or_skip(state, program, host);
    if (cookie.empty()) return;
    const std::string status = invoke_request(host, cookie, "data_backup_action", R"({"action":"status","data":{}})");
    // The whole request of rows 12 and 13, the same for every sender.
    std::string whole_request;
    if (row == 12) {
        whole_request = invoke_request(host, cookie, "updater_action",
                                       list_of_numbers(R"({"action":"status","data":)", 6 * 1024 * 1024));
    } else if (row == 13) {
        whole_request = invoke_request(host, cookie, "repair_feedback_action", mark_exported_body(program, cookie));
        if (whole_request.empty()) {
            state.SkipWithError("no export");
            return;
        }
        state.counters["pack_MiB"] = static_cast<double>(whole_request.size()) / kMiB;
    }
    // What sender `i` sends: its head, then the opening of its JSON text (if any), filler
    // bytes, and the text's close, kBody bytes in all.
    struct Sent {
        std::string head;
        std::string open;
        std::string close;
    };
    const auto sent_by = [&](int i) {
        struct Opening {
            const char* command;
            const char* open;
            const char* close;
        };
        static constexpr Opening kReadWhole[] = {{"input_action", R"({"action":"x","data":")", "\"}"},
                                                 {"updater_action", R"({"action":"x","data":")", "\"}"},
                                                 {"repair_feedback_action", R"({"action":"x","data":")", "\"}"},
                                                 {"prototype_dispatch", R"({"request":")", "\"}"}};
        static constexpr Opening kValueDense[] = {{"input_action", R"({"action":"x","data":[)", "0]}"},
                                                  {"updater_action", R"({"action":"x","data":[)", "0]}"},
                                                  {"repair_feedback_action", R"({"action":"x","data":[)", "0]}"},
                                                  {"prototype_dispatch", R"({"request":{"action":"x","data":[)", "0]}}"}};
        Opening opening{"input_action", "", ""};
        if (value_dense) {
            opening = kValueDense[row - 8];
        } else if (row >= 5) {
            opening = kReadWhole[i % 4];
        } else if (row >= 2) {
            opening = {"analyze_dorer_local", R"({"rawText":")", "\"}"};
        }
        Sent sent{"POST /__vkr/invoke/" + std::string(opening.command) + " HTTP/1.1\r\nHost: " + host +
                      "\r\nCookie: " + cookie + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(kBody) + "\r\n\r\n",
                  opening.open, opening.close};
        // The zeros between them come in pairs "0,": a blank makes the rest even.
        if (value_dense && (kBody - sent.open.size() - sent.close.size()) % 2 != 0) sent.close.insert(0, " ");
        return sent;
    };
    std::string filler(whole_body ? 0 : kBody, 'x');
    if (value_dense) {
        for (std::size_t i = 0; i < kBody; ++i) filler[i] = i % 2 == 0 ? '0' : ',';
    }
    int small_answered = 0;
    std::atomic<int> refused{0};
    std::atomic<int> too_large{0};
    std::atomic<int> answered{0};
    double before = 0;
    for (auto _ : state) {
        PageClient(program.port()).call(status);
        program.reset_peak();
        before = program.rss_mib();
        const auto began = std::chrono::steady_clock::now();
        std::vector<std::thread> senders;
        for (int i = 0; i < counts[row]; ++i) {
            senders.emplace_back([&, sent = whole_body ? Sent{} : sent_by(i)] {
                LoopbackConnection connection(program.port());
                if (whole_body) {
                    const bool sent_whole = connection.send(whole_request);
                    const int got = status_of(connection.read_head(sent_whole ? 120s : 1s));
                    if (got == 503) ++refused;
                    if (got == 413) ++too_large;
                    if (got == 200) ++answered;
                    return;
                }
                if (!connection.send(sent.head)) return;
                const std::string_view middle =
                    std::string_view(filler).substr(0, kBody - sent.open.size() - sent.close.size());
                std::size_t got_out = 0;
                if (row == 0) {
                    constexpr std::size_t kStep = 200'000;  // every 50 ms
                    while (got_out < kBody && std::chrono::steady_clock::now() - began < 15s &&
                           !answer_waiting(connection)) {
                        const std::size_t step = std::min(kStep, kBody - got_out);
                        if (!connection.send(middle.substr(got_out, step))) break;
                        got_out += step;
                        std::this_thread::sleep_until(began + std::chrono::microseconds(got_out / 4));
                    }
                } else if (connection.send(sent.open) && connection.send(middle) && connection.send(sent.close)) {
                    got_out = kBody;
                }
                const int got = status_of(connection.read_head(got_out == kBody ? 60s : 1s));
                if (got == 503) ++refused;
                if (got == 413) ++too_large;
                if (got == 200) ++answered;
            });
        }
        // The page's small calls, from the moment the bodies have filled what they may hold.
        std::this_thread::sleep_for(row == 0 ? 9s : 200ms);
        for (int i = 0; i < 30; ++i) {
            small_answered += PageClient(program.port()).call(status).status == 200 ? 1 : 0;
            std::this_thread::sleep_for(row == 0 ? 150ms : 30ms);
        }
        for (auto& sender : senders) sender.join();
    }
    state.counters["cap_MiB"] = static_cast<double>(vkr::platform::kHeldBodiesCap) / kMiB;
    state.counters["goal_MiB"] = static_cast<double>(vkr::platform::kHeldBodiesCap) / kMiB + 32e6 / kMiB;
    state.counters["peak_added_MiB"] = program.peak_rss_mib() - before;
    state.counters["small_calls_answered_of_30"] = small_answered;
    state.counters["large_refused_503"] = refused.load();
    state.counters["large_refused_413"] = too_large.load();
    state.counters["large_answered"] = answered.load();
}
BENCHMARK(BM_BodiesHeld)->ArgName("row")->DenseRange(0, 13)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// 2 MiB texts (less the little that keeps a report under every command's limit once its
// arguments are around it): a typical report, the same cut off where a chat app cuts, and
// texts that stress the reading.
std::string two_mib_text(int which) {
    constexpr std::size_t kSize = 2'097'152 - 2048;
    auto repeat_to = [](std::string text, std::string_view unit) {
        while (text.size() + unit.size() <= kSize) text += unit;
        return text;
    };
    switch (which) {
        case 0: return typical_report_of_size(kSize);
        case 1: {
            std::string text = typical_report_of_size(kSize + kSize / 8);
            text.resize(kSize);
            return text;
        }
        case 2: return repeat_to("panic(cpu 0 caller 0x1): userspace watchdog timeout ", "Missing sensor(s): TG0B ");
        case 3: return repeat_to("{\"panicString\":\"panic(cpu 0 caller 0x1): ", "x\\n") + "\"}";
        default: return repeat_to("garbage\n", "iPhone. ");
    }
}

// The commands that read a whole pasted text, and a request of command `command` on `raw`.
constexpr const char* kTextCommands[] = {"analyze_dorer_local", "input_action parse_ocr", "fast_action fast_preview"};
constexpr const char* kTwoMibTexts[] = {"typical report", "cut report", "sensor markers", "one long panic string",
                                        "model tokens"};

std::string text_command_request(int command, const std::string& host, const std::string& cookie,
                                 const std::string& raw) {
    std::string body;
    if (command == 0) {
        body = R"({"rawText":)";
        vkr::json::json_write_string(body, raw);
        return invoke_request(host, cookie, "analyze_dorer_local", body + R"(,"sourceFilename":"bench.ips"})");
    }
    if (command == 1) {
        body = R"({"action":"parse_ocr","data":{"text":)";
        vkr::json::json_write_string(body, raw);
        return invoke_request(host, cookie, "input_action", body + "}}");
    }
    body = R"({"action":"fast_preview","data":{"raw_text":)";
    vkr::json::json_write_string(body, raw);
    return invoke_request(host, cookie, "fast_action",
                          body + R"(,"source_type":"RAW_DORER_LOG","symptom":"RESTART","danger":false}})");
}

// What one command adds to the program at its peak, against its 2 MiB text: the arguments
// as the page sends them, the command, and its reply, each in a program of its own (after
// one call on a small text, so that what the first call sets up is not counted). Commands:
// the local analysis, the OCR text reading and the fast preview; texts: see two_mib_text.
void BM_CommandPeakMemory(benchmark::State& state) {
    const int command = static_cast<int>(state.range(0));
    const std::string text = two_mib_text(static_cast<int>(state.range(1)));
    state.SetLabel(std::string(kTextCommands[command]) + ", " + kTwoMibTexts[state.range(1)]);
    Program program;
    const std::string host = "127.0.0.1:" + std::to_string(program.port());
    const std::string cookie = sign_in_or_skip(state, program, host);
    if (cookie.empty()) return;
    const std::string call = text_command_request(command, host, cookie, text);
    double before = 0;
    int status = 0;
    std::string reply_head;
    for (auto _ : state) {
        PageClient client(program.port(), 120'000);
        client.call(text_command_request(command, host, cookie, typical_report()));
        program.reset_peak();
        before = program.rss_mib();
        const Reply reply = client.call(call);
        status = reply.status;
        reply_head = reply.head;
    }
    if (status != 200) state.SkipWithError("the call was not answered");
    const double added = program.peak_rss_mib() - before;
    state.counters["peak_added_MiB"] = added;
    state.counters["peak_added_per_input"] = added * kMiB / static_cast<double>(text.size());
    const std::size_t at = reply_head.find("Content-Length: ");
    state.counters["reply_MiB"] = at == std::string::npos ? 0 : std::stod(reply_head.substr(at + 16)) / kMiB;
}
BENCHMARK(BM_CommandPeakMemory)
    ->ArgNames({"command", "text"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What the program keeps between calls: its resident size after 100 calls on 2 MiB texts
// (the texts above through the three commands in turn, from `clients` page clients at once,
// so that calls still run when others end) and a small call after them, beside its size
// after the first small call and its peak meanwhile.
void BM_ResidentAfterAnalyses(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    constexpr int kCalls = 100;
    std::vector<std::string> texts;
    for (int which = 0; which < 5; ++which) texts.push_back(two_mib_text(which));
    Program program;
    const std::string host = "127.0.0.1:" + std::to_string(program.port());
    const std::string cookie = sign_in_or_skip(state, program, host);
    if (cookie.empty()) return;
    const std::string small = text_command_request(0, host, cookie, typical_report());
    std::vector<std::string> calls;
    for (int i = 0; i < 15; ++i) calls.push_back(text_command_request(i % 3, host, cookie, texts[(i / 3) % 5]));
    double before = 0;
    double after = 0;
    std::atomic<int> failed{0};
    for (auto _ : state) {
        PageClient(program.port()).call(small);
        before = program.rss_mib();
        std::atomic<int> next{0};
        std::vector<std::thread> running;
        for (int c = 0; c < clients; ++c) {
            running.emplace_back([&] {
                PageClient client(program.port(), 120'000);
                for (int i; (i = next++) < kCalls;) failed += client.call(calls[i % calls.size()]).status == 200 ? 0 : 1;
            });
        }
        for (auto& client : running) client.join();
        PageClient(program.port()).call(small);
        // A worker gives memory back after its reply has gone out.
        std::this_thread::sleep_for(500ms);
        after = program.rss_mib();
    }
    if (failed > 0) state.SkipWithError("a call was not answered");
    state.counters["rss_after_first_call_MiB"] = before;
    state.counters["rss_after_100_calls_MiB"] = after;
    state.counters["peak_rss_MiB"] = program.peak_rss_mib();
    state.counters["machine_load"] = machine_load();
}
BENCHMARK(BM_ResidentAfterAnalyses)->ArgName("clients")->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
