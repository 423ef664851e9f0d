// Opening a research pack of 1,000 raw records, each preserving a 64 KiB report (all of them
// read, hashed and parsed), beside `sha256sum` over the same 1,000 files in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "knowledge/pack_opening.h"
#include "scratch_folder.h"
#include "text/sha256.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 1000;
constexpr size_t kReportBytes = 64 * 1024;

std::string report(int seed) {
    // The seed appears only here, and it is what gives every report a different digest. The
    // doubled backslash leaves a JSON escape in the text.
    std::string panic = "panic(cpu 0 caller 0xfffffff0" + std::to_string(seed) + "): SMC PANIC - ASSERTION FAILED\\n";
    // The 300 bytes held back cover the last line's overshoot and the JSON around the panic text,
    // so a report ends just under 64 KiB.
    while (panic.size() < kReportBytes - 300) {
        panic += "0xffffffe0" + std::to_string(20000000 + panic.size()) + " com.apple.driver.AppleSMC(1.0)\\n";
    }
    return R"({"bug_type":"210","timestamp":"2024-05-01 10:00:00.00 +0700"})"
           "\n"
           R"({"product":"iPhone14,2","panicString":")" +
           panic + "\"}";
}

// The pack folder, written once per run and removed at exit.
struct PackOnDisk {
    // Must stay declared before root, which is initialised from it; members are initialised in
    // declaration order.
    vkr::bench::ScratchFolder folder{"vkr-pack-bench"};
    fs::path root = folder.path();
    std::string file_list;
    PackOnDisk() {
        fs::create_directories(root / "reports");
        std::string sources;
        std::string records;
        for (int i = 0; i < kRecords; ++i) {
            const std::string name = "reports/r" + std::to_string(i) + ".ips";
            const std::string bytes = report(i);
            std::ofstream(root / name, std::ios::binary) << bytes;
            // Hashes the same bytes that were just written, and both the source and the record
            // carry this digest, so a change to report() keeps the manifest consistent.
            const std::string digest = vkr::text::sha256_hex(bytes);
            const std::string sep = i ? "," : "";
            // Sources and records are paired by index: record r7 names source s7, and both point
            // to reports/r7.ips.
            sources += sep + R"({"id":"s)" + std::to_string(i) +
                       R"(","url":"https://source-unavailable.invalid/","availability":"LOCAL_SNAPSHOT","snapshot_path":")" +
                       name + R"(","sha256":")" + digest + R"(","rights":"synthetic"})";
            records += sep + R"({"id":"r)" + std::to_string(i) + R"(","kind":"DORER_SIGNATURE_EXTRACTION","source_id":"s)" +
                       std::to_string(i) + R"(","evidence_level":"RAW_FACT","model":"iPhone14,2","artifact_path":")" +
                       name + R"(","artifact_sha256":")" + digest +
                       R"(","original_record":{"source_class":"OWNED_RAW_LOG"}})";
            // The leading space lets the list follow the command name directly. Paths are not
            // quoted, so the folder's path must hold no spaces or shell characters.
            file_list += " " + (root / name).string();
        }
        std::ofstream(root / "manifest.json", std::ios::binary)
            << R"({"schema_version":1,"pack_version":"1.0.0","sources":[)" << sources << R"(],"records":[)" << records
            << "]}";
    }
};

PackOnDisk& pack_on_disk() {
    static PackOnDisk pack;
    return pack;
}

void BM_OpenKnowledgePack1000x64KiB(benchmark::State& state) {
    // The first call writes the whole pack, so it has to come before the timed loop.
    const fs::path root = pack_on_disk().root;
    size_t facts = 0;
    for (auto _ : state) {
        auto loaded = vkr::knowledge::open_knowledge_pack(root);
        // A failed opening shows up as a raw_facts counter of 0.
        facts = loaded ? loaded->raw_fact_extractions.size() : 0;
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["raw_facts"] = static_cast<double>(facts);
}
BENCHMARK(BM_OpenKnowledgePack1000x64KiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 1,000 files through the system's own digest tool, as the floor to compare with.
void BM_Sha256sumSameFiles(benchmark::State& state) {
    // The shell receives the command as one argument, which Linux limits to 128 KiB, so a much
    // larger kRecords would not fit.
    const std::string command = "sha256sum" + pack_on_disk().file_list + " > /dev/null";
    int status = 0;
    for (auto _ : state) status = std::system(command.c_str());
    // This is the raw status from std::system, so on Linux an exit code of 1 appears as 256.
    state.counters["exit"] = status;
}
// The hashing happens in a child process, whose work this process's own processor time does not
// include, so wall time is needed.
BENCHMARK(BM_Sha256sumSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
