// Full-data backup and restore on about 200 MB of data - three stores whose rows are all
// still in their write-ahead logs, and about a thousand small files - on the disk of the
// temporary folder, each beside the same folder read by `tar cf - | sha256sum` in the same
// run, the plain cost of reading and digesting every byte once.
//
// BackupBesideTar times the two in turns, seven rounds of each (both on a warm page cache),
// and reports the min and median of each and their ratios (backup over tar): the figure a
// backup is judged by. Counters of the single runs: MB_per_s (data bytes over wall time),
// flush_share (the part of the time spent waiting for our own flushes of files and folders).
//
// ListTenGiBBackups: "list" over ten backups of 1 GiB each (a sparse file apiece, digested
// like any other; the reuse of a proof keys on each file's device, inode, length and
// times, never its blocks), the first list that proves them all, then seven lists that
// reuse the proofs (min and median), and a store write (the data gate taken, one row
// committed to a store of the data folder) timed while the first list hashes, beside the
// same write on an idle program.
//
// EntryLimitBesideFullBackup: a data folder of 10,000 small files refused (one entry over
// the limit with the page state), beside a full backup of 9,999 such files.
//
// VKR_BACKUP_BENCH_DIR names the folder to work in (default: the temporary folder).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data_backup/actions.h"
#include "data_backup/creation.h"
#include "data_backup/fixture_for_tests.h"
#include "data_backup/pending_restore.h"
#include "base/versions.h"
#include "data_backup/places.h"
#include "data_backup/records.h"
#include "data_backup/staging.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "scratch_folder.h"
#include "store/connection.h"
#include "sync/data_gate.h"
#include "text/sha256.h"

namespace {

namespace fs = std::filesystem;
namespace fixture = vkr::data_backup::fixture;

constexpr int kStores = 3;
constexpr int kRowsPerStore = 15'000;
constexpr std::size_t kRowBytes = 4'000;
constexpr int kSmallFiles = 1'000;
constexpr std::size_t kSmallFileBytes = 20'000;

// The folder the benchmarks work in: VKR_BACKUP_BENCH_DIR, else (empty) the temporary folder.
fs::path chosen_folder() {
    const char* base = std::getenv("VKR_BACKUP_BENCH_DIR");
    return base && *base ? fs::path(base) : fs::path();
}

// The data folder, made once per run and removed at its end.
class BenchData {
public:
    BenchData() : root_("vkr-backup-bench", chosen_folder()) {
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
    vkr::bench::ScratchFolder root_;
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

std::string tar_command() {
    return "tar cf - -C '" + bench_data().parent().string() + "' data | sha256sum >/dev/null";
}

void TarSha256Peer(benchmark::State& state) {
    const std::string command = tar_command();
    timed(state, [&] {
        if (std::system(command.c_str()) != 0) state.SkipWithError("tar | sha256sum failed");
    });
}

void CreateFullBackup(benchmark::State& state) {
    timed(state, [&] {
        auto made = vkr::data_backup::create_full_backup(bench_data().data(), vkr::json::Value());
        if (!made) state.SkipWithError(("backup failed: " + made.error().code + " " + made.error().detail).c_str());
    });
}

double seconds_of(const std::function<bool()>& work, bool& failed) {
    const auto started = std::chrono::steady_clock::now();
    failed = !work() || failed;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

double min_of(std::vector<double> values) { return *std::ranges::min_element(values); }
double median_of(std::vector<double> values) {
    std::ranges::sort(values);
    return values[values.size() / 2];
}

// Tar and backup in turns, so both see the same machine; each backup but the last is
// removed again, so the rounds do not fill the disk.
void BackupBesideTar(benchmark::State& state) {
    constexpr int kRounds = 7;
    const std::string command = tar_command();
    const std::uint64_t bytes = bench_data().bytes();
    std::vector<double> tar;
    std::vector<double> backup;
    bool failed = false;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            tar.push_back(seconds_of([&] { return std::system(command.c_str()) == 0; }, failed));
            std::string made;
            backup.push_back(seconds_of(
                [&] {
                    auto reply = vkr::data_backup::create_full_backup(bench_data().data(), vkr::json::Value());
                    if (reply) made = reply->get("path")->as_string();
                    return reply.has_value();
                },
                failed));
            if (round + 1 < kRounds && !made.empty()) fs::remove_all(made);
        }
        state.SetIterationTime(min_of(backup));
    }
    if (failed) state.SkipWithError("a tar or a backup failed");
    state.counters["data_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["tar_min_ms"] = 1000 * min_of(tar);
    state.counters["tar_median_ms"] = 1000 * median_of(tar);
    state.counters["backup_min_ms"] = 1000 * min_of(backup);
    state.counters["backup_median_ms"] = 1000 * median_of(backup);
    state.counters["ratio_min"] = min_of(backup) / min_of(tar);
    state.counters["ratio_median"] = median_of(backup) / median_of(tar);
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
    for (const auto& entry : fs::directory_iterator(bench_data().parent() / "vkr15-of-data" / "vkr15-full-backups")) {
        backups += entry.path().filename().string().find('.') == std::string::npos;
    }
    timed(state, [&] {
        if (!vkr::data_backup::run_backup_action("list", vkr::json::Value())) state.SkipWithError("list failed");
    });
    state.counters["backups"] = static_cast<double>(backups);
}

// Ten backups of a ui-state file and a sparse 1 GiB file each, made by hand beside a data
// folder with one store: their manifests are what a backup writes, digests included.
class TenGiBBackups {
public:
    static constexpr int kBackups = 10;
    static constexpr std::uint64_t kBigBytes = std::uint64_t{1} << 30;

    TenGiBBackups() : root_("vkr-list-bench", chosen_folder()) {
        data_ = root_ / "parent" / "data";
        fs::create_directories(data_);
        auto store = vkr::store::Connection::open((data_ / "probe.sqlite").string());
        if (!store || !store->set_pragma_word("journal_mode", "WAL") ||
            !store->exec("CREATE TABLE IF NOT EXISTS rows(id INTEGER PRIMARY KEY, body TEXT)")) {
            std::abort();
        }
        // The digest of 1 GiB of zeros, once for all ten.
        vkr::text::Sha256 zeros;
        const std::string block(1 << 20, '\0');
        for (std::uint64_t done = 0; done < kBigBytes; done += block.size()) zeros.update(block);
        const std::string big_digest = zeros.finish_hex();
        const std::string ui = R"({"localStorage":{},"draft":{}})";
        for (int b = 0; b < kBackups; ++b) {
            const fs::path backup = root_ / "parent" / "vkr15-of-data" / "vkr15-full-backups" / ("1-" + std::to_string(1000 + b));
            const fs::path files = backup / "files";
            fs::create_directories(files);
            fixture::write_file(files / "ui-state.json", ui);
            fixture::write_file(files / "big.bin", "");
            fs::resize_file(files / "big.bin", kBigBytes);
            vkr::data_backup::Manifest manifest{
                .format = std::string(vkr::data_backup::kManifestFormat),
                .schema = vkr::data_backup::kManifestSchema,
                .application_version = std::string(vkr::kAppVersion),
                .created_at = "2026-12-14T22:00:00.000000000+00:00",
                .files = {{.path = "big.bin", .sha256 = big_digest, .bytes = kBigBytes, .sqlite = false},
                          {.path = "ui-state.json", .sha256 = vkr::text::sha256_hex(ui), .bytes = ui.size(), .sqlite = false}},
                .excluded = {},
            };
            const std::string text = vkr::json::compact_json_text(vkr::json::to_json_value(manifest));
            fixture::write_file(backup / "manifest.json", text);
            fixture::write_file(backup / "manifest.sha256", vkr::text::sha256_hex(text));
        }
    }

    const fs::path& data() const { return data_; }

private:
    vkr::bench::ScratchFolder root_;
    fs::path data_;
};

// One store write as a command makes it: the data gate, then one committed row.
double timed_store_write(const fs::path& data, int n) {
    const auto started = std::chrono::steady_clock::now();
    {
        auto gate = vkr::sync::acquire_data_gate();
        auto store = vkr::store::Connection::open((data / "probe.sqlite").string());
        if (!gate || !store || !store->exec("INSERT INTO rows(body) VALUES ('row " + std::to_string(n) + "')")) return 1e9;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void ListTenGiBBackups(benchmark::State& state) {
    constexpr int kWarmLists = 7;
    const std::string before = std::getenv("VKR_DORER_PROTOTYPE_DATA_DIR");
    std::vector<double> warm;
    std::vector<double> writes_idle;
    std::vector<double> writes_hashing;
    double first = 0;
    bool failed = false;
    std::size_t listed = 0;
    for (auto _ : state) {
        TenGiBBackups backups;
        ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", backups.data().c_str(), 1);
        for (int n = 0; n < 50; ++n) {
            writes_idle.push_back(timed_store_write(backups.data(), n));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::atomic<bool> listing{true};
        std::thread writer([&] {
            for (int n = 0; listing; ++n) {
                writes_hashing.push_back(timed_store_write(backups.data(), 1000 + n));
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
        first = seconds_of(
            [&] {
                auto reply = vkr::data_backup::run_backup_action("list", vkr::json::Value());
                if (!reply) return false;
                for (const auto& item : reply->get("backups")->as_array()) listed += item.get("valid")->get_bool() == true;
                return true;
            },
            failed);
        listing = false;
        writer.join();
        for (int n = 0; n < kWarmLists; ++n) {
            warm.push_back(seconds_of([] { return vkr::data_backup::run_backup_action("list", vkr::json::Value()).has_value(); }, failed));
        }
        state.SetIterationTime(min_of(warm));
    }
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", before.c_str(), 1);
    if (failed || listed != TenGiBBackups::kBackups) state.SkipWithError("a list failed or a backup was not valid");
    state.counters["first_list_s"] = first;
    state.counters["list_min_ms"] = 1000 * min_of(warm);
    state.counters["list_median_ms"] = 1000 * median_of(warm);
    state.counters["write_idle_median_ms"] = median_of(writes_idle);
    state.counters["write_idle_max_ms"] = *std::ranges::max_element(writes_idle);
    state.counters["write_while_hashing_median_ms"] = median_of(writes_hashing);
    state.counters["write_while_hashing_max_ms"] = *std::ranges::max_element(writes_hashing);
    state.counters["writes_while_hashing"] = static_cast<double>(writes_hashing.size());
}

// A data folder one file over the entry limit (10,000 small files: with the page state one
// entry too many) refused, beside a full backup of one just under it (9,999 files): the
// refusal's time is the listing's, not a copy's. Three rounds of each, min and median.
void EntryLimitBesideFullBackup(benchmark::State& state) {
    constexpr int kRounds = 3;
    const auto folder_of = [](const fs::path& data, int files) {
        const std::string content(2'000, 'e');
        for (int f = 0; f < files; ++f) {
            fixture::write_file(data / std::to_string(f / 500) / (std::to_string(f) + ".json"), content);
        }
        ::sync();
    };
    std::vector<double> refused;
    std::vector<double> backed_up;
    bool failed = false;
    for (auto _ : state) {
        vkr::bench::ScratchFolder root("vkr-entry-limit-bench", chosen_folder());
        const fs::path over = root / "over" / "data";
        const fs::path under = root / "under" / "data";
        folder_of(over, 10'000);
        folder_of(under, 9'999);
        for (int round = 0; round < kRounds; ++round) {
            refused.push_back(seconds_of(
                [&] {
                    auto made = vkr::data_backup::create_full_backup(over, vkr::json::Value());
                    return !made && made.error().code == "BACKUP_COUNT_LIMIT";
                },
                failed));
            std::string made_path;
            backed_up.push_back(seconds_of(
                [&] {
                    auto made = vkr::data_backup::create_full_backup(under, vkr::json::Value());
                    if (made) made_path = made->get("path")->as_string();
                    return made.has_value();
                },
                failed));
            if (!made_path.empty()) fs::remove_all(made_path);
        }
        state.SetIterationTime(min_of(refused));
    }
    if (failed) state.SkipWithError("the refusal or the backup did not come as expected");
    state.counters["refused_min_ms"] = 1000 * min_of(refused);
    state.counters["refused_median_ms"] = 1000 * median_of(refused);
    state.counters["backup_min_ms"] = 1000 * min_of(backed_up);
    state.counters["backup_median_ms"] = 1000 * median_of(backed_up);
}

// The side-by-side figures first; then one iteration each, in this order, so every step
// finds what the one before it left.
BENCHMARK(BackupBesideTar)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ListTenGiBBackups)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(EntryLimitBesideFullBackup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TarSha256Peer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateFullBackup)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(StageRestore)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(CompleteRestoreAtStart)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ListBackups)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
