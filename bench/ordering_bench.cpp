#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "base/ordering.h"

namespace {

std::vector<double> shuffled_floats(std::size_t n) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> value(-1e6, 1e6);
    std::vector<double> values(n);
    for (double& v : values) v = value(random);
    return values;
}

bool total_less(double a, double b) { return vkr::float_total_less(a, b); }

// OCR items of a page are a few hundred; backup manifests and rule lists reach thousands.
void BM_StableSortBy(benchmark::State& state) {
    const auto input = shuffled_floats(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto values = input;
        vkr::stable_sort_by(values, total_less);
        benchmark::DoNotOptimize(values.data());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StableSortBy)->Arg(20)->Arg(300)->Arg(10'000)->Arg(1'000'000)->Complexity();

// The library's sort, for scale (it is not safe with a comparator that is not an order).
void BM_StdStableSort(benchmark::State& state) {
    const auto input = shuffled_floats(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto values = input;
        std::stable_sort(values.begin(), values.end(), total_less);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_StdStableSort)->Arg(20)->Arg(300)->Arg(10'000)->Arg(1'000'000);

}  // namespace
