#include <benchmark/benchmark.h>

#include <string>

#include "text/regex.h"

namespace {

// Report-like text of at least `bytes`: kernel log lines with a caller line now and then,
// in both wordings, the way pasted reports mix a report body with our own notes.
std::string report_like_text(size_t bytes) {
    std::string text;
    text.reserve(bytes + 256);
    for (size_t line = 0; text.size() < bytes; ++line) {
        if (line % 40 == 0) {
            text += (line % 80 == 0 ? "panic" : "Dorer");
            text += "(cpu " + std::to_string(line % 6) + " caller 0xfffffff0" + std::to_string(10000000 + line) +
                    "): \"AppleARMPE: SMC PANIC - ASSERTION FAILED\" @AppleSMC.cpp:" + std::to_string(line) + "\n";
        } else {
            text += "0xffffffe0" + std::to_string(20000000 + line) +
                    " kext com.apple.driver.AppleEmbeddedNVMe(1.0.1)[UUID-" + std::to_string(line) +
                    "]@0xfffffff01234->0xfffffff05678 dependency: com.apple.iokit.IOStorageFamily\n";
        }
    }
    return text;
}

const std::string& report_text(size_t kib) {
    static const std::string one = report_like_text(1024 * 1024);
    static const std::string two = report_like_text(2 * 1024 * 1024);
    return kib == 1024 ? one : two;
}

constexpr std::string_view kCallerPattern = R"((?i)dorer\(cpu (\d+) caller (0x[0-9a-f]+)\))";

// Every caller line of a report, captures included. Arguments: KiB of text, JIT on or off.
void BM_RegexFindAllCallerLines(benchmark::State& state) {
    const std::string& text = report_text(static_cast<size_t>(state.range(0)));
    const bool jit = state.range(1) != 0;
    auto regex = vkr::text::Regex::compile(kCallerPattern, {.jit = jit, .report_wording = true});
    auto subject = vkr::text::Subject::from(text);
    if (!regex || !subject) {
        state.SkipWithError("setup failed");
        return;
    }
    size_t matches = 0;
    for (auto _ : state) {
        auto all = regex->find_all(*subject);
        if (!all) {
            state.SkipWithError(all.error().code.c_str());
            return;
        }
        matches = all->size();
        benchmark::DoNotOptimize(all);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegexFindAllCallerLines)
    ->ArgNames({"KiB", "jit"})
    ->Args({1024, 1})
    ->Args({2048, 1})
    ->Args({1024, 0})
    ->Args({2048, 0})
    ->Unit(benchmark::kMillisecond);

// The one UTF-8 check a text gets before any number of matches.
void BM_SubjectCheck(benchmark::State& state) {
    const std::string& text = report_text(2048);
    for (auto _ : state) {
        auto subject = vkr::text::Subject::from(text);
        benchmark::DoNotOptimize(subject);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SubjectCheck)->Unit(benchmark::kMillisecond);

}  // namespace
