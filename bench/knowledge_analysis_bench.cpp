#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "dorer_core/rule_evidence.h"
#include "dorer_core/rule_matcher.h"
#include "knowledge/knowledge_summary.h"
#include "knowledge/log_analysis.h"

namespace {

// A panic text of at least `bytes`: a panic line, then kernel lines up to the size.
std::string panic_text(size_t bytes) {
    std::string text = "panic(cpu 0 caller 0xfffffff01234): SMC PANIC - ASSERTION FAILED on I2C bus\n";
    for (size_t line = 0; text.size() < bytes; ++line) {
        text += "0xffffffe0" + std::to_string(20000000 + line) +
                " kext com.apple.driver.AppleEmbeddedNVMe(1.0.1) dependency: com.apple.iokit.IOStorageFamily\n";
    }
    return text;
}

std::string ips_report(size_t bytes, size_t seed) {
    std::string body = panic_text(bytes - 300);
    std::string escaped;
    for (char c : body) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return R"({"bug_type":"210","timestamp":"2024-05-01 10:00:00.00 +0700","incident_id":"I)" + std::to_string(seed) +
           "\"}\n" + R"({"product":"iPhone14,2","crashReporterKey":"k)" + std::to_string(seed % 4) +
           R"(","panicString":")" + escaped.substr(0, bytes - 400) + "\"}";
}

// 500 reviewed rules, each with two items that miss (so every item scans the whole text),
// one in four a regular expression. The figure per row is the time divided by 500.
void BM_MatchDorerRules500RowsOver2MiB(benchmark::State& state) {
    vkr::dorer::ParsedDorerLog log;
    log.dorer_string = panic_text(2 * 1024 * 1024);
    log.loaded_kexts = {"com.apple.driver.AppleSMC", "com.apple.driver.AppleEmbeddedNVMe"};
    std::vector<vkr::dorer::SignatureRow> rows(500);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].id = "rule-" + std::to_string(i);
        rows[i].status = "verified";
        rows[i].score = 0.9;
        const std::string type = i % 4 == 0 ? "regex" : "substring";
        rows[i].rule_json = R"({"schema_version":1,"fault_domain":"thermal","required":[{"pattern":"smc panic"},)"
                            R"({"pattern":"absent word )" + std::to_string(i) + R"(","pattern_type":")" + type +
                            R"(","field":"any"}]})";
    }
    for (auto _ : state) benchmark::DoNotOptimize(vkr::dorer::match_dorer_rules(log, rows));
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_MatchDorerRules500RowsOver2MiB)->Unit(benchmark::kMillisecond);

// One rule regex that fails in linear time at every start position, over a run of words
// (a full stop every 4 KiB) of 1 and 2 MiB: the whole search ends when it has spent its
// budget, which grows with the text, so the time is linear in the size.
std::string words_text(size_t bytes) {
    std::string words;
    while (words.size() < bytes) {
        words += "alpha beta gamma delta epsilon zeta eta theta iota kappa\n";
        if (words.size() % 4096 < 60) words += ".\n";
    }
    return words;
}

void BM_RunawayRuleRegex(benchmark::State& state) {
    const std::string text = words_text(static_cast<size_t>(state.range(0)) * 1024 * 1024);
    bool warned = false;
    for (auto _ : state) {
        auto result = vkr::dorer::match_rule_evidence(R"((?:[a-z]+\s)+timeout \d)", "regex", text);
        warned = !result && result.error().code.ends_with("match limit reached (REGEX_LIMIT)");
    }
    state.counters["warned"] = warned ? 1 : 0;
}
BENCHMARK(BM_RunawayRuleRegex)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// An ordinary rule regex whose only hit is at the end of 2 MiB.
void BM_BenignRuleRegexHitAtTheEndOf2MiB(benchmark::State& state) {
    const std::string text = words_text(2 * 1024 * 1024) + "watchdog timeout 7";
    bool found = false;
    for (auto _ : state) {
        auto result = vkr::dorer::match_rule_evidence(R"(\w+ timeout \d)", "regex", text);
        found = result && result->has_value();
    }
    state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(BM_BenignRuleRegexHitAtTheEndOf2MiB)->Unit(benchmark::kMillisecond);

void BM_LegacyAnalyzeLog2MiB(benchmark::State& state) {
    const vkr::knowledge::LogInput input{"big.ips", ips_report(2 * 1024 * 1024 - 16, 1)};
    for (auto _ : state) benchmark::DoNotOptimize(vkr::knowledge::legacy_analyze_log(input));
}
BENCHMARK(BM_LegacyAnalyzeLog2MiB)->Unit(benchmark::kMillisecond);

void BM_KnowledgeSummary32x512KiB(benchmark::State& state) {
    std::vector<vkr::knowledge::LogInput> inputs;
    for (size_t i = 0; i < 32; ++i) inputs.push_back({"r" + std::to_string(i) + ".ips", ips_report(512 * 1024, i)});
    for (auto _ : state) benchmark::DoNotOptimize(vkr::knowledge::knowledge_summary(inputs));
}
BENCHMARK(BM_KnowledgeSummary32x512KiB)->Unit(benchmark::kMillisecond);

}  // namespace
