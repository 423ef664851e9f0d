#pragma once
// What the latency benchmarks report beside their times: percentiles of a set of times, and
// the machine's load while they ran.
#include <algorithm>
#include <cstddef>
#include <fstream>
#include <vector>

namespace vkr::bench {

// The machine's load average over the last minute (what `uptime` shows first): the other
// work that the program's threads share the processors with.
inline double machine_load() {
    std::ifstream loadavg("/proc/loadavg");
    double one_minute = 0;
    loadavg >> one_minute;
    return one_minute;
}

// The value below which `p` percent of `values` lie (0 for none).
inline double percentile(std::vector<double> values, int p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(p) / 100)];
}

}  // namespace vkr::bench
