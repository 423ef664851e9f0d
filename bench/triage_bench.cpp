// The literal observations and the repair triage of one report: a typical 100 KB
// two-object report with an SMC sensor-array panic, and texts of 1 MiB and 2 MiB built to
// stress the metadata keys and the sensor-array grammar. Every pattern runs under the JIT
// over a text validated once, so the 2 MiB text should cost about twice the 1 MiB one.
#include <benchmark/benchmark.h>

#include <string>

#include "dorer_core/dorer_log.h"
#include "json/value.h"
#include "ocr_observation/literal_metadata.h"
#include "recognition_db/active_recognition.h"
#include "repair_triage/triage_builder.h"
#include "smc_observation/smc_observation.h"

namespace {

constexpr std::size_t kOneMiB = 1024 * 1024;

const std::string kSmcPanic =
    "panic(cpu 1 caller 0xfffffff0270a1b2c): SMC PANIC - ASSERTION FAILED: target.cpp:77\n"
    "S. sensor array 0-3 is 0x40, 0x0, 7\nF. sensor array 4 is 1\nDebugger message: panic\n";

std::string typical_report() {
    std::string report =
        R"j({"bug_type":"210","timestamp":"2024-05-02 10:11:12.00 +0700","os_version":"iPhone OS 17.4.1 (21E236)",)j"
        R"("incident_id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"})"
        "\n{\"build\":\"iPhone OS 17.4.1 (21E236)\",\"product\":\"iPhone12,1\",\"kernel\":\"Darwin Kernel Version "
        "23.4.0: Fri Mar  8 23:30:58 PST 2024; root:xnu-10063.102.14~67/RELEASE_ARM64_T8101\",\"incident\":"
        "\"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9\",\"date\":\"2024-05-02 10:10:54.34 +0700\",\"panicString\":\""
        "panic(cpu 1 caller 0xfffffff0270a1b2c): SMC PANIC - ASSERTION FAILED: target.cpp:77\\n"
        "S. sensor array 0-3 is 0x40, 0x0, 7\\nF. sensor array 4 is 1\\nDebugger message: panic\\n\",\"processByPid\":{";
    for (int pid = 0; report.size() < 100 * 1024; ++pid) {
        if (pid > 0) report += ',';
        report += "\"" + std::to_string(pid) + "\":{\"id\":" + std::to_string(pid) + ",\"name\":\"process" +
                  std::to_string(pid) + "\",\"threadById\":{\"" + std::to_string(1000 + pid) +
                  "\":{\"state\":[\"TH_WAIT\"],\"userFrames\":[[0,12345],[1,34567]],\"kernelFrames\":[[0,98765]]}}}";
    }
    return report + "}}\n";
}

// Near-misses of every metadata key and of the sensor-array grammar, repeated: keys whose
// values run long or break late, digits that never reach "is", labels with 64+ values.
std::string adversarial_text(std::size_t size) {
    const std::string pieces[] = {
        "\"bug_type\"" + std::string(200, ' ') + ": 123456 ",
        "timestamp: 2024-01-31 12:34:56" + std::string(100, '0') + " ",
        "kernel: Darwin Kernel Version " + std::string(400, 'x') + "\n",
        "incident: 01234567-89ab-cdef-0123-456789abcdeX ",
        "S. sensor array " + std::string(300, '1') + " x ",
        "S. sensor 0 1 is " + std::string(100, 'O') + ", ",
        [] {
            std::string list = "F. sensor array 0-9 is ";
            for (int i = 0; i < 80; ++i) list += "0x1F. ";
            return list + "\n";
        }(),
        "\\nS.sensor\\tarray 1-2 is: 1,\n2;",
    };
    std::string text;
    text.reserve(size + 1024);
    while (text.size() < size) {
        for (const std::string& piece : pieces) text += piece;
    }
    text.resize(size);
    return text;
}

const std::string& typical() {
    static const std::string text = typical_report();
    return text;
}

const std::string& adversarial(std::size_t size) {
    static const std::string one = adversarial_text(kOneMiB);
    static const std::string two = adversarial_text(2 * kOneMiB);
    return size == kOneMiB ? one : two;
}

void BM_LiteralMetadataTypical(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::literal_metadata_observations(typical()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * typical().size()));
}
BENCHMARK(BM_LiteralMetadataTypical)->Unit(benchmark::kMicrosecond);

void BM_LiteralMetadataAdversarial(benchmark::State& state) {
    const std::string& text = adversarial(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::literal_metadata_observations(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LiteralMetadataAdversarial)->Arg(kOneMiB)->Arg(2 * kOneMiB)->Unit(benchmark::kMillisecond);

void BM_SmcObserveAdversarial(benchmark::State& state) {
    const std::string& text = adversarial(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vkr::smc::smc_numeric_observe(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SmcObserveAdversarial)->Arg(kOneMiB)->Arg(2 * kOneMiB)->Unit(benchmark::kMillisecond);

// The triage of the typical SMC report, from its recognition result.
void BM_TriageTypical(benchmark::State& state) {
    const vkr::json::Value device = vkr::json::Object{{"conflicts", vkr::json::Array{}}, {"model_identifier", "iPhone12,1"}};
    const auto recognition = vkr::recognition_db::recognize_with_active_pack(
        vkr::recognition_db::PackSource::compiled_in_only(), kSmcPanic, device);
    const vkr::json::Value result = recognition ? *recognition : vkr::json::Value();
    for (auto _ : state) {
        benchmark::DoNotOptimize(vkr::repair_triage::build_repair_triage(device, result, vkr::json::Value(), "RAW_IPS"));
    }
}
BENCHMARK(BM_TriageTypical)->Unit(benchmark::kMicrosecond);

// The triage when the SMC observation and the literal details of a whole adversarial text
// are handed to it.
void BM_TriageAdversarial(benchmark::State& state) {
    const std::string& text = adversarial(static_cast<std::size_t>(state.range(0)));
    const vkr::json::Value device = vkr::json::Object{{"conflicts", vkr::json::Array{}}, {"model_identifier", "iPhone14,5"}};
    // An AOP lead on an iPhone14,5 makes the triage search the literal details for i2cscm0.
    const vkr::json::Value aop_match = vkr::json::Object{
        {"context", "DORER_PREAMBLE"},
        {"evidence", vkr::json::Object{{"relative_to", vkr::dorer::kRelativeToDorerString}}},
        {"family", "AOP"},
        {"verification_status", "RECOGNITION_ONLY_REVIEWED"}};
    const vkr::json::Value result = vkr::json::Object{{"literal_details", vkr::json::Object{{"raw", text}}},
                                                      {"matches", vkr::json::Array{aop_match}},
                                                      {"primary_family", "AOP"},
                                                      {"smc_observation", vkr::smc::smc_numeric_observe(text)}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(vkr::repair_triage::build_repair_triage(device, result, vkr::json::Value(), "RAW_IPS"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TriageAdversarial)->Arg(kOneMiB)->Arg(2 * kOneMiB)->Unit(benchmark::kMillisecond);

}  // namespace
