// The updater's status, as the page polls it, while calls wait for the data gate behind a
// long holder (a large export being marked, a backup): the program's command list and pools
// behind the loopback bridge, in this process, the benchmark itself holding the gate for
// 1.5 s a round. In every other round 8 backup-status calls wait for the gate meanwhile, each
// on a connection of its own; in the rounds between, none. From 100 ms into the hold one page
// client asks the updater's status every 10 ms until the holder lets go. Reports the median,
// the 99th percentile and the slowest of both sets, the p99 with waiters over the p99
// without (goal: under 2), calls that failed, and the machine's load average before and
// after (the machine may be shared: its other work slows both sets alike).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge_session.h"
#include "command_list.h"
#include "latency_figures.h"
#include "scratch_folder.h"
#include "shell/command_runtime.h"
#include "sync/data_gate.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using vkr::bench::machine_load;
using vkr::bench::percentile;

constexpr int kWaiters = 8;
constexpr int kRounds = 6;
constexpr auto kHold = 1500ms;
constexpr auto kFirstProbe = 100ms;
constexpr auto kProbeEvery = 10ms;

// Whether the call was answered with a value.
bool answered(vkr::bench::BridgeSession& program, httplib::Client& client, const std::string& command,
              const std::string& body) {
    auto res = program.invoke(client, command, body);
    return res && res->status == 200 && res->body.starts_with(R"({"ok":true)");
}

void BM_UpdaterStatusBesideGateWaiters(benchmark::State& state) {
    const vkr::bench::ScratchFolder folder("vkr-gate-bench");
    // The program's commands and pools.
    vkr::bench::BridgeSession program(folder / "data", vkr::command_list(),
                                      {vkr::shell::default_worker_threads(), vkr::shell::kDefaultBlockingThreads});
    if (!program.started()) {
        state.SkipWithError("the bridge did not start");
        return;
    }
    const std::string status = R"({"action":"status"})";
    const std::string backup_status = R"({"action":"status","data":{}})";
    const double load_before = machine_load();
    std::vector<double> beside_waiters;
    std::vector<double> beside_none;
    int failed = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const int waiters = round % 2 == 0 ? kWaiters : 0;
            auto holder = vkr::sync::acquire_data_gate();
            const Clock::time_point held_since = Clock::now();
            const int reached_before = program.reached();
            std::vector<std::future<bool>> waiting;
            for (int i = 0; i < waiters; ++i) {
                waiting.push_back(std::async(std::launch::async, [&] {
                    httplib::Client client = program.client();
                    return answered(program, client, "data_backup_action", backup_status);
                }));
            }
            while (program.reached() < reached_before + waiters && Clock::now() - held_since < kHold) {
                std::this_thread::sleep_for(1ms);
            }
            std::this_thread::sleep_until(held_since + kFirstProbe);
            std::atomic<bool> let_go{false};
            std::thread holding([&] {
                std::this_thread::sleep_until(held_since + kHold);
                holder = vkr::fail("released");
                let_go = true;
            });
            std::vector<double>& times = waiters > 0 ? beside_waiters : beside_none;
            httplib::Client poller = program.client();
            while (!let_go) {
                const Clock::time_point start = Clock::now();
                if (!answered(program, poller, "updater_action", status)) ++failed;
                times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                std::this_thread::sleep_for(kProbeEvery);
            }
            holding.join();
            for (auto& call : waiting) failed += call.get() ? 0 : 1;
        }
    }
    state.counters["status_none_waiting_median_ms"] = percentile(beside_none, 50);
    state.counters["status_none_waiting_p99_ms"] = percentile(beside_none, 99);
    state.counters["status_none_waiting_max_ms"] = percentile(beside_none, 100);
    state.counters["status_8_waiting_median_ms"] = percentile(beside_waiters, 50);
    state.counters["status_8_waiting_p99_ms"] = percentile(beside_waiters, 99);
    state.counters["status_8_waiting_max_ms"] = percentile(beside_waiters, 100);
    state.counters["p99_8_waiting_over_none"] =
        percentile(beside_waiters, 99) / std::max(percentile(beside_none, 99), 1e-3);
    state.counters["status_calls"] = static_cast<double>(beside_none.size() + beside_waiters.size());
    state.counters["failed_calls"] = failed;
    state.counters["machine_load_before"] = load_before;
    state.counters["machine_load_after"] = machine_load();
}
BENCHMARK(BM_UpdaterStatusBesideGateWaiters)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
