// Full-data backup and restore on about 200 MB of data - three stores whose rows are all
// still in their write-ahead logs, and about a thousand small files - on the disk of the
// temporary folder, each beside the same folder read by `tar cf - | sha256sum` in the same
// run, the plain cost of reading and digesting every byte once.
//
// Counters: MB_per_s (data bytes over wall time), flush_share (the part of the time spent
// waiting for our own flushes of files and folders; SQLite's syncs of a snapshot being
// written are its own and not part of it). The ratio asked of a backup is MB_per_s of
// CreateFullBackup over MB_per_s of TarSha256Peer.
//
// VKR_BACKUP_BENCH_DIR names the folder to work in (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "data_backup/actions.h"
#include "data_backup/creation.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/pending_restore.h"
#include "data_backup/staging.h"
#include "data_path/file_layer.h"
#include "sync/data_gate.h"

namespace {

namespace fs = std::filesystem;
namespace fixture = vkr::data_backup::fixture;

constexpr int kStores = 3;
constexpr int kRowsPerStore = 15'000;
constexpr std::size_t kRowBytes = 4'000;
constexpr int kSmallFiles = 1'000;
constexpr std::size_t kSmallFileBytes = 20'000;

// The data folder, made once per run and removed at its end.
class BenchData {
public:
    BenchData() {
        const char* base = std::getenv("VKR_BACKUP_BENCH_DIR");
        std::string pattern = (fs::path(base && *base ? base : fs::temp_directory_path().c_str()) / "vkr-backup-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        root_ = pattern;
        data_ = root_ / "parent" / "data";
        for (int s = 0; s < kStores; ++s) {
            if (!fixture::make_wal_store(data_ / ("store-" + std::to_string(s) + ".sqlite"), kRowsPerStore, kRowBytes)) std::abort();
        }
        std::string content(kSmallFileBytes, '\0');
        std::uint32_t state = 2463534242u;
        for (int f = 0; f < kSmallFiles; ++f) {
            for (char& c : content) {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                c = static_cast<char>(state);
            }
            fixture::write_file(data_ / "files" / std::to_string(f / 100) / (std::to_string(f) + ".bin"), content);
        }
        fixture::write_file(data_ / "access" / "sync-credential.dpapi", "credential");
        ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", data_.c_str(), 1);
        ::sync();
    }
    ~BenchData() { fs::remove_all(root_); }

    const fs::path& data() const { return data_; }
    fs::path parent() const { return data_.parent_path(); }
    std::uint64_t bytes() const {
        std::uint64_t total = 0;
        for (const auto& entry : fs::recursive_directory_iterator(data_)) {
            if (entry.is_regular_file()) total += entry.file_size();
        }
        return total;
    }

private:
    fs::path root_;
    fs::path data_;
};

BenchData& bench_data() {
    static BenchData data;
    return data;
}

void report(benchmark::State& state, std::uint64_t bytes, double seconds, std::uint64_t flush_ns) {
    state.counters["MB_per_s"] = static_cast<double>(bytes) / 1e6 / seconds;
    state.counters["flush_share"] = static_cast<double>(flush_ns) / 1e9 / seconds;
    state.counters["data_MB"] = static_cast<double>(bytes) / 1e6;
}

template <class Work>
void timed(benchmark::State& state, Work&& work) {
    const std::uint64_t bytes = bench_data().bytes();
    double seconds = 0;
    std::uint64_t flushes = 0;
    for (auto _ : state) {
        const std::uint64_t flush_before = vkr::files::flush_wait_nanoseconds();
        const auto started = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count());
        seconds += took.count();
        flushes += vkr::files::flush_wait_nanoseconds() - flush_before;
    }
    report(state, bytes, seconds, flushes);
}

void TarSha256Peer(benchmark::State& state) {
    const std::string command = "tar cf - -C '" + bench_data().parent().string() + "' data | sha256sum >/dev/null";
    timed(state, [&] {
        if (std::system(command.c_str()) != 0) state.SkipWithError("tar | sha256sum failed");
    });
}

void CreateFullBackup(benchmark::State& state) {
    timed(state, [&] {
        if (!vkr::data_backup::create_full_backup(bench_data().data(), vkr::json::Value())) state.SkipWithError("backup failed");
    });
}

// Staging a restore of the last backup (validation, the rollback backup, the copy into the
// stage and its digests), then the start-up completion that proves and swaps it in.
void StageRestore(benchmark::State& state) {
    static std::string source;
    if (source.empty()) {
        auto made = vkr::data_backup::create_full_backup(bench_data().data(), vkr::json::Value());
        if (!made) std::abort();
        source = made->get("id")->as_string();
    }
    timed(state, [&] {
        auto gate = vkr::sync::acquire_data_gate_for_backup();
        if (!gate || !vkr::data_backup::stage_restore(bench_data().data(), source, vkr::json::Value(), *gate)) {
            state.SkipWithError("staging failed");
        }
        if (gate) gate->set_restart_required(false);
    });
}

void CompleteRestoreAtStart(benchmark::State& state) {
    timed(state, [&] {
        if (!vkr::complete_pending_restore(bench_data().data())) state.SkipWithError("completion failed");
    });
}

// "list" validates every backup made so far in full.
void ListBackups(benchmark::State& state) {
    std::size_t backups = 0;
    for (const auto& entry : fs::directory_iterator(bench_data().parent() / "vkr15-full-backups")) {
        backups += entry.path().filename().string().find('.') == std::string::npos;
    }
    timed(state, [&] {
        if (!vkr::data_backup::run_backup_action("list", vkr::json::Value())) state.SkipWithError("list failed");
    });
    state.counters["backups"] = static_cast<double>(backups);
}

// One iteration each, in this order, so every step finds what the one before it left.
BENCHMARK(TarSha256Peer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateFullBackup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StageRestore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CompleteRestoreAtStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ListBackups)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
