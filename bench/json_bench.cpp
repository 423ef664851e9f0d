/*
 * Times four operations on one JSON text: parsing, compact writing, the two together, and skipping
 * over it as a single value. The text is loaded or generated on the first call of document() and
 * then shared, so all benchmarks work from the same bytes. Each one obtains it before its timed
 * loop, which keeps loading out of the figures. Throughput is based on the input size, except for
 * the write-only benchmark, which counts the bytes it produced.
 */
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "json/reader.h"
#include "json/writer.h"

// Reading and canonically re-writing a document of the size the program's inputs reach
// (reports are capped at 2 MiB). bench/json_compare.sh runs these against python3 and jq
// on one file, handed over in VKR_JSON_BENCH_FILE; without it a similar document is made
// here.

namespace {

std::string generated_document() {
    std::string text = "{\"schema\": \"bench\", \"records\": [\n";
    // There is no end condition here; the size test inside the loop ends it.
    for (int i = 0;; ++i) {
        text += "  {\"id\": \"rec-" + std::to_string(i) + "\", \"sequence\": " + std::to_string(i * 7919) +
                ", \"offset\": -" + std::to_string(i * 31) + ", \"ratio\": " + std::to_string(i) +
                ".0625, \"tiny\": 1.5e-" + std::to_string(i % 12 + 3) +
                ", \"ok\": " + (i % 3 ? "true" : "false") + ", \"note\": null, " +
                "\"text\": \"panic(cpu " + std::to_string(i % 6) +
                " caller 0xfffffff0): userspace watchdog timeout: no successful checkins from "
                "thermalmonitord \\\"v\\u00e9rifi\\u00e9\\\"\\n\\tmissing sensor(s): TG0B\", " +
                "\"kexts\": [\"com.apple.driver.AppleA7IOP\", \"com.apple.iokit.IOSurface\", \"Ph\xE1\xBA\xA7n\"], " +
                "\"nested\": {\"b\": [1, 2.5, -3], \"a\": {\"deep\": [[], {}]}}}";
        // Tested after a record and before its comma, so the last record has no trailing comma. A
        // record is roughly 430 bytes, so the 512 bytes kept back leave room for the last one and
        // the closing brackets under 2 MiB.
        if (text.size() > (2u << 20) - 512) break;
        text += ",\n";
    }
    text += "\n]}\n";
    return text;
}

const std::string& document() {
    static const std::string text = [] {
        // An empty variable counts as unset and leads to the generated text.
        if (const char* path = std::getenv("VKR_JSON_BENCH_FILE"); path && *path) {
            std::ifstream file(path, std::ios::binary);
            std::ostringstream content;
            content << file.rdbuf();
            return content.str();
        }
        return generated_document();
    }();
    return text;
}

void BM_JsonParse(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // The value is destroyed at the end of each round, so freeing it is part of the measured
        // time.
        auto value = vkr::json::json_value_from_str(text);
        if (!value) state.SkipWithError(value.error().code.c_str());
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParse)->Unit(benchmark::kMillisecond);

void BM_JsonWriteCompact(benchmark::State& state) {
    // Parsed once outside the loop, so only writing is timed.
    const vkr::json::Value value = *vkr::json::json_value_from_str(document());
    std::string out;
    for (auto _ : state) {
        // Emptying the string in practice keeps its capacity, so later rounds reuse the buffer
        // instead of growing it again.
        out.clear();
        vkr::json::write_json_compact(value, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_JsonWriteCompact)->Unit(benchmark::kMillisecond);

// The figure compared with python3 and jq: parse, then write the compact text.
void BM_JsonParseAndWriteCompact(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto value = vkr::json::json_value_from_str(text);
        if (!value) state.SkipWithError(value.error().code.c_str());
        std::string out = vkr::json::compact_json_text(*value);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseAndWriteCompact)->Unit(benchmark::kMillisecond);

void BM_JsonSkipValue(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        // A new reader each round starts again at the beginning of the text. The document is one
        // top-level object, so a single skip covers it.
        vkr::json::TextReader reader(text);
        benchmark::DoNotOptimize(reader.skip_value());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonSkipValue)->Unit(benchmark::kMillisecond);

}  // namespace
