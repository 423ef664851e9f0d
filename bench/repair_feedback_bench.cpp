// The repair-feedback journal at its size limit: list and export of 10,000 events (open,
// read every payload back, build the reply value and write its text, as the command does),
// also after ten exports have left their receipts, and the latency of one append, in
// process and through the loopback bridge.
//
// The 10,000-event store is written once per process, to VKR_FEEDBACK_BENCH_STORE when set
// (bench/feedback_ratio.py reads the same file with python3), else to a temporary folder.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "command_list.h"
#include "json/writer.h"
#include "platform/bridge.h"
#include "repair_feedback/feedback_fixtures_for_tests.h"
#include "repair_feedback/journal_store.h"
#include "repair_feedback/packs.h"
#include "scratch_folder.h"
#include "shell/command_runtime.h"
#include "shell/dispatcher.h"
#include "shell/managed_states.h"
#include "store/transaction.h"

namespace {

namespace fs = std::filesystem;
namespace rf = vkr::repair_feedback;

constexpr unsigned kEvents = 10000;

// Kept for the whole run: several benchmarks share its stores.
const fs::path& scratch_folder() {
    static const vkr::bench::ScratchFolder folder("vkr-feedback-bench");
    return folder.path();
}

// Ten events per session, each with a short Vietnamese note, as a busy bench would leave.
rf::Event bench_event(unsigned n) {
    rf::Event event = rf::test_fixtures::event(n, 1 + n / 10);
    event.component = n % 3 == 0 ? "BATTERY" : "CHARGING_FLEX";
    event.outcome = n % 4 == 0 ? "NOT_RESOLVED" : "RESOLVED";
    return event;
}

const fs::path& store_with_10k_events() {
    static const fs::path path = [] {
        const char* given = std::getenv("VKR_FEEDBACK_BENCH_STORE");
        fs::path target = given && *given ? fs::path(given) : scratch_folder() / "list-10k.sqlite";
        fs::remove(target);
        auto db = rf::open_feedback_db(target).value();
        auto transaction = vkr::store::Transaction::begin(db).value();
        auto recorder = rf::FeedbackRecorder::prepare(db).value();
        for (unsigned n = 1; n <= kEvents; ++n) {
            (void)recorder.record(bench_event(n), "Đã kiểm tra cáp và chân tiếp xúc", rf::FeedbackOrigin::Technician)
                .value();
        }
        (void)transaction.commit();
        return target;
    }();
    return path;
}

// Open, list and write the reply, as the command does; then, untimed, how many events the
// list shows exported.
void time_the_list(benchmark::State& state, const fs::path& path) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto db = rf::open_feedback_db(path).value();
        const std::string reply = vkr::json::compact_json_text(rf::list_feedback_events(db).value());
        bytes = reply.size();
        benchmark::DoNotOptimize(reply.data());
    }
    auto db = rf::open_feedback_db(path).value();
    const vkr::json::Value list = rf::list_feedback_events(db).value();
    std::size_t exported = 0;
    for (const vkr::json::Value& item : list.as_array()) {
        exported += item.get("delivery_status")->as_string() == "EXPORTED_RECEIPT_UNCONFIRMED";
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.counters["exported"] = static_cast<double>(exported);
}

// Open, export and write the reply, as the command does.
void time_the_export(benchmark::State& state, const fs::path& path) {
    std::string digest;
    for (auto _ : state) {
        auto db = rf::open_feedback_db(path).value();
        const rf::Pack pack = rf::export_technician_feedback(db).value();
        const std::string reply = vkr::json::compact_json_text(rf::feedback_pack_to_value(pack));
        benchmark::DoNotOptimize(reply.data());
        digest = pack.sha256;
    }
    state.SetLabel(digest);  // for the comparison script to check it hashed the same text
}

void BM_FeedbackList10k(benchmark::State& state) { time_the_list(state, store_with_10k_events()); }
BENCHMARK(BM_FeedbackList10k)->Unit(benchmark::kMillisecond);

void BM_FeedbackExport10k(benchmark::State& state) { time_the_export(state, store_with_10k_events()); }
BENCHMARK(BM_FeedbackExport10k)->Unit(benchmark::kMillisecond);

// A shop's journal after many exports: 10,000 events, the pack exported and marked after
// every 1,000 (ten exports, 55,000 receipts, as the page's export button leaves them).
const fs::path& store_exported_every_1000() {
    static const fs::path path = [] {
        const fs::path target = scratch_folder() / "exported-every-1000.sqlite";
        fs::remove(target);
        for (unsigned first = 1; first <= kEvents; first += 1000) {
            auto db = rf::open_feedback_db(target).value();
            {
                auto transaction = vkr::store::Transaction::begin(db).value();
                auto recorder = rf::FeedbackRecorder::prepare(db).value();
                for (unsigned n = first; n < first + 1000; ++n) {
                    (void)recorder.record(bench_event(n), "", rf::FeedbackOrigin::Technician).value();
                }
                (void)transaction.commit();
            }
            (void)rf::mark_feedback_exported(db, rf::export_technician_feedback(db).value()).value();
        }
        return target;
    }();
    return path;
}

// The list the feedback form reloads after every save and export, on that journal (all
// 10,000 events exported): it should cost about what one export of it costs.
void BM_FeedbackListAfterTenExports(benchmark::State& state) { time_the_list(state, store_exported_every_1000()); }
BENCHMARK(BM_FeedbackListAfterTenExports)->Unit(benchmark::kMillisecond);

void BM_FeedbackExportAfterTenExports(benchmark::State& state) {
    time_the_export(state, store_exported_every_1000());
}
BENCHMARK(BM_FeedbackExportAfterTenExports)->Unit(benchmark::kMillisecond);

// The digest alone: the text of 10,000 events written anew and hashed.
void BM_FeedbackDigest10k(benchmark::State& state) {
    std::vector<rf::Event> records;
    for (unsigned n = 1; n <= kEvents; ++n) records.push_back(bench_event(n));
    for (auto _ : state) benchmark::DoNotOptimize(rf::feedback_pack_sha256(records));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rf::feedback_digest_text(records).size()));
}
BENCHMARK(BM_FeedbackDigest10k)->Unit(benchmark::kMillisecond);

void record_latencies(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

// One append as the command does it: open, one transaction (its commit waits for the disk),
// close. 200 new events into a store that already holds some.
void BM_FeedbackAppendInProcess(benchmark::State& state) {
    const fs::path path = scratch_folder() / "append-in-process.sqlite";
    std::vector<double> micros;
    unsigned next = 1;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < 200; ++i, ++next) {
            const auto start = std::chrono::steady_clock::now();
            auto db = rf::open_feedback_db(path).value();
            (void)rf::append_feedback_event(db, bench_event(next), "").value();
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    record_latencies(state, micros);
}
BENCHMARK(BM_FeedbackAppendInProcess)->Iterations(1)->Unit(benchmark::kMillisecond);

class NoRestart : public vkr::platform::AppHandle {
public:
    void request_restart() override {}
};

// The same 200 appends as the page sends them: HTTP to the loopback bridge, the
// dispatcher, the command's gate and readers, the store, the reply.
void BM_FeedbackAppendThroughBridge(benchmark::State& state) {
    const fs::path data_dir = scratch_folder() / "bridge-data";
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data_dir.c_str(), 1);
    vkr::shell::ManagedStates states = vkr::shell::register_managed_states();
    vkr::shell::CommandRuntime runtime{2, 2};
    NoRestart app;
    vkr::shell::Env env{states, runtime, app};
    const std::vector<vkr::shell::Command> commands = vkr::command_list();
    auto bridge = vkr::platform::Bridge::start({}, vkr::shell::make_command_handler(commands, env));
    if (!bridge) {
        state.SkipWithError("bridge did not start");
        return;
    }
    httplib::Client client("127.0.0.1", (*bridge)->port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    std::string cookie;
    const std::string url = (*bridge)->launch_url();
    if (auto res = client.Get(url.substr(url.find("/?code=")))) {
        const std::string set_cookie = res->get_header_value("Set-Cookie");
        cookie = set_cookie.substr(0, set_cookie.find(';'));
    }
    const httplib::Headers headers{{"Cookie", cookie}};
    std::vector<double> micros;
    unsigned next = 1;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < 200; ++i, ++next) {
            const std::string body = R"({"action":"append","data":{"note":"","event":)" +
                                     vkr::json::compact_json_text(rf::feedback_event_to_value(bench_event(next))) +
                                     "}}";
            const auto start = std::chrono::steady_clock::now();
            auto res = client.Post("/__vkr/invoke/repair_feedback_action", headers, body, "application/json");
            const auto end = std::chrono::steady_clock::now();
            if (!res || res->body != R"({"ok":true,"value":{"inserted":true}})") {
                state.SkipWithError(res ? res->body.c_str() : "no reply");
                break;
            }
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        }
    }
    bridge->reset();
    runtime.stop();
    if (!micros.empty()) record_latencies(state, micros);
}
BENCHMARK(BM_FeedbackAppendThroughBridge)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
