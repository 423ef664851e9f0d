#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/strings.h"

// Joining the texts of many OCR items into line texts.
static void BM_JoinStrings(benchmark::State& state) {
    std::vector<std::string> parts(static_cast<size_t>(state.range(0)), std::string("word"));
    for (auto _ : state) {
        auto joined = vkr::join_strings(std::span<const std::string>(parts), " ");
        benchmark::DoNotOptimize(joined);
    }
}
BENCHMARK(BM_JoinStrings)->Arg(16)->Arg(4096);
