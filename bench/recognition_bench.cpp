// Signature recognition: one report against the compiled-in pack, the one-time load of
// that pack, and the cost of a call while a pack folder (read and checked at every call)
// is in force.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "recognition_db/pack_in_force.h"
#include "recognition_db/signature_matching.h"
#include "scratch_folder.h"
#include "text/sha256.h"

namespace {

using namespace vkr::recognition_db;
namespace json = vkr::json;

// A panic report of about `bytes`: the panic message with an SMC assertion and sensor
// arrays, then the usual sections (debugger message, backtrace, kext lists) that make up
// most of a real report and lie beyond the preamble.
std::string typical_report(std::size_t bytes) {
    std::string text =
        "panic(cpu 4 caller 0xfffffff02e1a2b3c): SMC PANIC - ASSERTION FAILED: (result == kSMCSuccess) "
        "@smc/d421Vtarget.cpp:1123\nsensor array 0 is 0x3F, 0x00, 12\nMissing sensor(s): TG0B\n"
        "i2c3::_checkBusStatus SCL is stuck low for device tps65\n"
        "Debugger message: panic\nMemory ID: 0x6\nOS release type: User\nOS version: 21B80\n"
        "Kernel version: Darwin Kernel Version 23.1.0\nKernelCache UUID: 1234\nPanicked task 0xffffffe: 0 pages\n"
        "Kernel Extensions in backtrace:\n";
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += "0xfffffff0" + std::to_string(20000000 + line) + " com.apple.driver.AppleSMC(1.0)[UUID-" +
                std::to_string(line) + "]@0xfffffff01234->0xfffffff05678\n";
    }
    return text;
}

// Report-like text with no section marker at all, so the whole of it is the preamble and
// every pattern runs over every byte.
std::string marker_free_text(std::size_t bytes) {
    std::string text;
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        text += "0xffffffe0" + std::to_string(20000000 + line) +
                " com.apple.driver.AppleEmbeddedNVMe(1.0.1) dependency com.apple.iokit.IOStorageFamily ok\n";
    }
    return text;
}

const RecognitionPack& compiled_in() {
    static const RecognitionPackHandle pack = *active_recognition_pack(PackSource::compiled_in_only());
    return *pack;
}

void BM_RecognizeTypical50KReport(benchmark::State& state) {
    const std::string report = typical_report(50 * 1024);
    const json::Value device = json::Object{{"model_identifier", "iPhone14,2"}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognize_dorer(compiled_in(), report, std::nullopt, device, std::nullopt));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_RecognizeTypical50KReport)->Unit(benchmark::kMicrosecond);

void BM_RecognizeMarkerFree2MiB(benchmark::State& state) {
    const std::string text = marker_free_text(2 * 1024 * 1024);
    const json::Value device = json::Object{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(recognize_dorer(compiled_in(), text, std::nullopt, device, std::nullopt));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecognizeMarkerFree2MiB)->Unit(benchmark::kMillisecond);

// What the first caller of a process pays: every check, the digests and compiling the
// 59 patterns.
void BM_ColdLoadOfCompiledInPack(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(load_recognition_pack(compiled_in_pack_texts()));
}
BENCHMARK(BM_ColdLoadOfCompiledInPack)->Unit(benchmark::kMillisecond);

// The compiled-in signatures, repeated with new ids until `count`, in the array form (a
// repeat's pattern differs by a regex comment only, so the fingerprints stay unique).
std::string signatures_of(std::size_t count) {
    const json::Value file = *json::json_value_from_str(compiled_in_pack_texts().signatures);
    const json::Array& originals = file.get("signatures")->as_array();
    json::Array signatures;
    for (std::size_t i = 0; i < count; ++i) {
        json::Value signature = originals[i % originals.size()];
        if (i >= originals.size()) {
            json::Object& members = signature.as_object();
            members.insert("id", "SIG-BENCH-" + std::to_string(i));
            members.insert("pattern", members.find("pattern")->as_string() + "(?#" + std::to_string(i) + ")");
            members.insert("technical_meaning", json::Object{{"en", ""}, {"vi", ""}});
        }
        json::Array positional;
        for (std::string_view name : json::record_table<Signature>.names) positional.push_back(*signature.get(name));
        signatures.emplace_back(std::move(positional));
    }
    return json::compact_json_text(json::Object{{"schema_version", 1}, {"signatures", std::move(signatures)}});
}

class PackFolder {
public:
    explicit PackFolder(std::size_t signatures) {
        const std::filesystem::path folder = beside_ / kPackFolderName;
        std::filesystem::create_directory(folder);
        const std::string sources(compiled_in_pack_texts().sources);
        const std::string signatures_text = signatures_of(signatures);
        const std::string manifest =
            R"({"schema_version":1,"pack_version":"bench","purpose":"RECOGNITION_ONLY_NO_HARDWARE","files":{"sources.json":")" +
            vkr::text::sha256_hex(sources) + R"(","signatures.json":")" + vkr::text::sha256_hex(signatures_text) +
            R"("},"hardware_mappings":0,"verified_repair_outcomes":0})";
        write(folder / "manifest.json", manifest);
        write(folder / "sources.json", sources);
        write(folder / "signatures.json", signatures_text);
    }
    const std::filesystem::path& beside() const { return beside_.path(); }

private:
    static void write(const std::filesystem::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    vkr::bench::ScratchFolder beside_{"vkr-recognition-bench"};
};

// One call with a pack folder in force: read, check and compile the folder, then match a
// typical report. Argument: signatures in the folder.
void BM_RecognizeWithPackFolder(benchmark::State& state) {
    const PackFolder folder(static_cast<std::size_t>(state.range(0)));
    CompiledInPackCell unused(compiled_in_pack_texts());
    const std::string report = typical_report(50 * 1024);
    const json::Value device = json::Object{{"model_identifier", "iPhone14,2"}};
    for (auto _ : state) {
        const vkr::Result<RecognitionPackHandle> pack = recognition_pack_in_force(folder.beside(), unused);
        if (!pack) {
            state.SkipWithError(pack.error().code.c_str());
            break;
        }
        benchmark::DoNotOptimize(recognize_dorer(**pack, report, std::nullopt, device, std::nullopt));
    }
}
BENCHMARK(BM_RecognizeWithPackFolder)->Arg(59)->Arg(512)->Unit(benchmark::kMillisecond);

}  // namespace
