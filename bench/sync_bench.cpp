// Case sync: intake of a full call, the identifier scan over large texts (typical and
// built to be hard), the status over a long queue, and the export of a full outbox list.
// The stores live in a scratch folder under TMPDIR (else /tmp), on the disk as a user's do.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "json/reader.h"
#include "json/writer.h"
#include "online_sync/consent.h"
#include "online_sync/identifier_scan.h"
#include "online_sync/intake.h"
#include "online_sync/outbox.h"
#include "online_sync/sync_store.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace vkr;
using namespace vkr::online_sync;

// A data directory of its own for one benchmark, named in the environment the store reads.
class BenchDataDir {
public:
    BenchDataDir() { ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", (folder_ / "data").c_str(), 1); }
    void exec(std::string_view sql) const {
        auto done = with_sync_store([&](store::Connection& db) { return db.exec(sql); });
        if (!done) std::abort();
    }

private:
    vkr::bench::ScratchFolder folder_{"vkr-sync-bench"};
};

std::string event_id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// A CASE event of about `bytes` bytes: the payload's members as the page fills them, with
// long component and group texts to reach the size.
json::Value case_event(int n, std::size_t bytes) {
    std::string text = R"({"event_id":")" + event_id(n) +
                       R"(","case_id":"0f8fad5b-d9cb-469f-a165-70867728950e","type":"CASE","at":"2026-12-01T10:00:00.000Z",)"
                       R"("app_version":"1.0.2","knowledge_version":"unknown","payload":{"model":"iPhone14,3",)"
                       R"("model_source":"DORER","ios":"17.4.1","family":"SMC","signatures":["smc-panic-assert"],)"
                       R"("codes":[{"hex":"0x2a","dec":42}],"match_ids":["cc-17"],"components":[)";
    std::string component = "Charging flex / Tristar U2 check path and board connector J6400 reseat then recheck";
    for (int i = 0; text.size() < bytes - 200; ++i) text += (i ? ",\"" : "\"") + component + "\"";
    text += R"(],"groups":[],"state":"CARD","flags":{"unknown_model":false},"timing_ms":812,"text_policy":"NONE"}})";
    return json::json_value_from_str(text).value();
}

void BM_SyncIntake200EventsOf32KiB(benchmark::State& state) {
    BenchDataDir data;
    data.exec(R"(INSERT INTO os_state(k,v) VALUES('consent','{"at":1,"scopes":["DIAG"],"version":"2026-12-01"}'))");
    json::Array events;
    for (int i = 0; i < 200; ++i) events.push_back(case_event(i, 32'000));
    std::size_t body_bytes = 0;
    for (const json::Value& event : events) body_bytes += json::compact_json_text(event).size();
    for (auto _ : state) {
        state.PauseTiming();
        data.exec("DELETE FROM os_outbox");
        state.ResumeTiming();
        auto reply = enqueue_sync_event(events, 1'800'000'000);
        if (!reply || reply->get("queued")->get_i64() != 200) state.SkipWithError("not all queued");
    }
    state.counters["body_bytes_per_call"] = static_cast<double>(body_bytes);
}
BENCHMARK(BM_SyncIntake200EventsOf32KiB)->Unit(benchmark::kMillisecond);

// Report-like JSON text with numbers, hex, UUIDs, words and the build host's address.
std::string typical_text(std::size_t bytes) {
    std::string text;
    for (int line = 0; text.size() < bytes; ++line) {
        text += R"({"line":)" + std::to_string(line) + R"(,"text":"0xfffffff0)" + std::to_string(10000000 + line) +
                R"( kext com.apple.driver.AppleSMC(1.0.1) caller 0x12ab34cd root@xnu-build.apple.com",)"
                R"("uuid":"0f8fad5b-d9cb-469f-a165-70867728950e","sensor":)" + std::to_string(1000 + line % 900) +
                R"(,"note":"serial port test ok"})" + "\n";
    }
    text.resize(bytes);
    return text;
}

// Texts built against each rule: runs of address characters before an "@", "@"s without
// addresses, a label with long blank runs, long digit runs, long hex runs.
std::string adversarial_text(std::size_t bytes, int kind) {
    std::string unit;
    switch (kind) {
        case 0: unit = std::string(100'000, 'a') + "@"; break;
        case 1: unit = "a@b."; break;
        case 2: unit = "serial" + std::string(50'000, ' '); break;
        case 3: unit = std::string(14, '7') + " "; break;
        default: unit = std::string(39, 'f') + "-"; break;
    }
    std::string text;
    while (text.size() < bytes) text += unit;
    text.resize(bytes);
    return text;
}

void BM_IdentifierScanTypical(benchmark::State& state) {
    const std::string text = typical_text(static_cast<std::size_t>(state.range(0)) << 20);
    for (auto _ : state) benchmark::DoNotOptimize(scan_sync_identifiers(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IdentifierScanTypical)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_IdentifierScanAdversarial(benchmark::State& state) {
    const std::string text = adversarial_text(static_cast<std::size_t>(state.range(0)) << 20,
                                              static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(scan_sync_identifiers(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_IdentifierScanAdversarial)
    ->ArgsProduct({{1, 2}, {0, 1, 2, 3, 4}})
    ->ArgNames({"MiB", "kind"})
    ->Unit(benchmark::kMillisecond);

void fill_outbox(const BenchDataDir& data, int rows, int pad) {
    data.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<" + std::to_string(rows) +
              ") INSERT INTO os_outbox(event_id,scope,body,bytes,created_at) SELECT 'e'||i, "
              "CASE i%3 WHEN 0 THEN 'DIAG' WHEN 1 THEN 'OUTCOME' ELSE 'PERF' END, "
              "'{\"event_id\":\"e'||i||'\",\"payload\":{\"pad\":\"'||printf('%." + std::to_string(pad) +
              "c','x')||'\"},\"type\":\"CASE\"}', " + std::to_string(pad + 50) + ", i FROM n");
}

void BM_SyncStatusOver10000Rows(benchmark::State& state) {
    BenchDataDir data;
    fill_outbox(data, 10'000, 100);
    for (auto _ : state) {
        auto status = sync_status_report(true);
        if (!status) state.SkipWithError("status failed");
    }
}
BENCHMARK(BM_SyncStatusOver10000Rows)->Unit(benchmark::kMillisecond);

// The peak resident size (KiB) of a child process that runs `work` once: a child starts
// with its parent's pages, so the difference to a child that does nothing is what the work
// added at its peak.
template <typename Work>
long child_peak_kib(Work&& work) {
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(child, &status, 0, &usage);
    return usage.ru_maxrss;
}

void BM_SyncExportPending2000RowsOf32KiB(benchmark::State& state) {
    BenchDataDir data;
    fill_outbox(data, 2'000, 32'000);
    std::size_t reply_bytes = 0;
    for (auto _ : state) {
        auto listed = list_sync_outbox();
        if (!listed) state.SkipWithError("export failed");
        state.PauseTiming();
        reply_bytes = json::compact_json_text(*listed).size();
        state.ResumeTiming();
    }
    // Freed heap pages still resident would let the child grow without new pages.
    ::malloc_trim(0);
    const long idle_kib = child_peak_kib([] {});
    const long export_kib = child_peak_kib([] { benchmark::DoNotOptimize(list_sync_outbox()); });
    state.counters["reply_MiB"] = static_cast<double>(reply_bytes) / (1 << 20);
    state.counters["peak_added_MiB"] = static_cast<double>(export_kib - idle_kib) / 1024;
}
BENCHMARK(BM_SyncExportPending2000RowsOf32KiB)->Unit(benchmark::kMillisecond);

}  // namespace
