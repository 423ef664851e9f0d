// The local analysis of one report: a typical 100 KB two-object report, the same cut off (as
// chat apps pass reports on) at 100 KB and at 2 MiB, and 2 MiB texts
// built to stress each reading step (value counting, nesting, one long line, repeated
// statements and markers, distinct device and incident lines, look-alike literals, JSON of
// nothing but numbers or keys) and each list that grows with its input.
//
// VKR_READER_BENCH_INPUTS=<folder> writes each input there once (bench/reader_ratio.sh
// times jq on the same files). The "once" benchmarks run a single analysis and report
// the memory it added at its peak, as a counter; run each in a process of its own (the
// script does) so that the peak belongs to it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "json/value.h"
#include "ocr_observation/text_observation.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reader_dorer_text.h"
#include "recognition_db/pack_in_force.h"
#include "typical_report.h"

namespace {

constexpr size_t kTwoMiB = 2 * 1024 * 1024;

std::string repeat_to(std::string head, std::string_view unit, size_t size = kTwoMiB) {
    head.reserve(size);
    while (head.size() + unit.size() <= size) head += unit;
    return head;
}

// One distinct incident identifier after another, inside a report whose body is cut off.
std::string distinct_incident_lines() {
    std::string text = "{\"bug_type\":\"210\"}\n{\"x\":\"panic(cpu 0 caller 0x1): ";
    text.reserve(kTwoMiB);
    char line[64];
    for (unsigned i = 0; text.size() < kTwoMiB - 64; ++i) {
        std::snprintf(line, sizeof line, "\\\"incident\\\":\\\"%08x-0000-0000-0000-000000000000\\\", ", i);
        text += line;
    }
    return text;
}

// Many distinct keys that mention the panic, each with a short text.
std::string distinct_panic_keys() {
    std::string text = "{";
    text.reserve(kTwoMiB);
    for (unsigned i = 0; text.size() < kTwoMiB - 32; ++i) text += "\"panic" + std::to_string(i) + "\":\"\",";
    text += "\"x\":0}";
    return text;
}

std::string distinct_device_lines() {
    std::string text;
    text.reserve(kTwoMiB);
    for (int i = 0; text.size() < kTwoMiB - 40; ++i) text += "Product: iPhone" + std::to_string(i) + ",1\n";
    return text;
}

// A typical report as a chat app passes it on: cut off at `size` bytes, in its process table,
// so that the panic text stands whole before the cut.
std::string cut_report(size_t size) {
    std::string text = typical_report_of_size(size + size / 8);
    text.resize(size);
    return text;
}

// A helpdesk's log exported as JSON Lines, a `panic_log` member in every line up to 2 MiB: each
// line a panic of its own, or a customer's sentence that says panic; with or without one whole
// report among them.
std::string panic_log_row(size_t i, std::string_view said) {
    std::string row = "{\"ts\":\"2024-06-03T03:41:12.118Z\",\"device\":\"A" + std::to_string(i) + "\",\"panic_log\":\"";
    for (const char c : said) {
        if (c == '\n') {
            row += "\\n";
            continue;
        }
        if (c == '"' || c == '\\') row += '\\';
        row += c;
    }
    return row + "\"}\n";
}

std::string panic_log_rows(bool panic_lines, bool one_report_among_them) {
    std::string text;
    text.reserve(kTwoMiB);
    char line[128];
    for (size_t i = 0; text.size() < kTwoMiB - 256; ++i) {
        if (one_report_among_them && i == 100) {
            text += panic_log_row(i, typical_report());
        } else if (panic_lines) {
            std::snprintf(line, sizeof line, "panic(cpu %zu caller 0xfffffff0%08zx): Kernel data abort. at pc 0x%zx",
                          i % 6, i * 4096 + 0x1a4e3d80, i);
            text += panic_log_row(i, line);
        } else {
            text += panic_log_row(i, "Máy bị kernel panic hoài, thay pin rồi vẫn panic");
        }
    }
    return text;
}

struct Input {
    const char* name;
    std::function<std::string()> make;
};

const Input kInputs[] = {
    {"typical_100k.ips", typical_report},
    {"tiny_values.txt", [] { return repeat_to("", "1 "); }},
    {"deep_nesting.txt", [] { return std::string(kTwoMiB / 2, '[') + std::string(kTwoMiB / 2, ']'); }},
    {"one_line.txt", [] { return repeat_to("panic(cpu 0 caller 0x1): userspace watchdog timeout ", "a"); }},
    {"sensor_markers.txt", [] { return repeat_to("panic(cpu 0 caller 0x1): userspace watchdog timeout ",
                                                 "Missing sensor(s): TG0B "); }},
    {"checkin_statements.txt", [] { return repeat_to("panic(cpu 0 caller 0x1): userspace watchdog timeout ",
                                                     "no successful checkins from a (2 induced crashes) in 9 seconds "); }},
    {"device_lines.txt", distinct_device_lines},
    {"glyph_literals.txt", [] { return repeat_to("panic(cpu 0 caller 0x1): ", "i2cOl| TA0O AOP PANIC x "); }},
    {"kext_array.json", [] { return repeat_to("{\"kexts\":[\"a\"", ",\"a\"", kTwoMiB - 2) + "]}"; }},
    {"big_panic_string.json", [] { return repeat_to("{\"panicString\":\"panic(cpu 0 caller 0x1): ", "x\\n", kTwoMiB - 2) + "\"}"; }},
    // Look-alike model tokens and damaged hex codes: each is listed as an ambiguous field,
    // so the reply grows with the input.
    {"model_tokens.txt", [] { return repeat_to("garbage\n", "iPhone. "); }},
    // SMC sensor-array labels glued into one token, and plain sensor-array lines.
    {"smc_glued_labels.txt", [] { return repeat_to("panic(cpu 0 caller 0x1): ", "S.sensor1is0."); }},
    {"smc_lines.txt", [] { return repeat_to("panic(cpu 0 caller 0x1): SMC PANIC\n", "S. sensor array 0-3 is 0x40, 0x0, 7, Ox1F\n"); }},
    // One blank run after "Missing sensor" that ends in no colon.
    {"sensor_marker_blanks.txt", [] {
         return repeat_to("panic(cpu 0 caller 0x1): userspace watchdog timeout Missing sensor", " ", kTwoMiB - 2) + "x:";
     }},
    // Recognition patterns meet one long blank run between their words.
    {"signature_blanks.txt", [] {
         return repeat_to("panic(cpu 0 caller 0x1): AOP PANIC", " ", kTwoMiB - 12) + "x NMI POWER";
     }},
    {"blank_lines.txt", [] { return std::string(kTwoMiB, '\n'); }},
    {"fragment_codes.txt", [] { return repeat_to("{\"bug_type\":\"210\"}\n{\"x\":\"panic(cpu 0 caller 0x1): ", "Ox1l "); }},
    {"incident_lines.txt", distinct_incident_lines},
    {"number_array.json", [] { return repeat_to("[0", ",0", kTwoMiB - 1) + "]"; }},
    {"object_keys.json", [] {
         std::string text = "{";
         for (unsigned i = 0; text.size() < kTwoMiB - 32; ++i) text += "\"k" + std::to_string(i) + "\":0,";
         return text + "\"x\":0}";
     }},
    {"panic_keys.json", distinct_panic_keys},
    // Cut reports, read as text fragments: the same size as the typical report, and 2 MiB.
    {"typical_cut_100k.ips", [] { return cut_report(typical_report().size()); }},
    {"typical_cut_2m.ips", [] { return cut_report(kTwoMiB); }},
    // Documents whose every string is looked at for a report: one-letter strings, and lines
    // whose every string says "panic".
    {"string_array.json", [] { return repeat_to("[\"a\"", ",\"a\"", kTwoMiB - 1) + "]"; }},
    {"panic_rows.jsonl", [] { return repeat_to("", "{\"level\":\"warn\",\"msg\":\"panic\"}\n"); }},
    {"panic_log_rows.jsonl", [] { return panic_log_rows(true, false); }},
    {"panic_log_rows_one_report.jsonl", [] { return panic_log_rows(true, true); }},
    {"panic_log_sentences_one_report.jsonl", [] { return panic_log_rows(false, true); }},
};

const std::string& input_text(size_t index) {
    static std::string texts[std::size(kInputs)];
    static bool made[std::size(kInputs)] = {};
    if (!made[index]) {
        texts[index] = kInputs[index].make();
        made[index] = true;
        if (const char* folder = std::getenv("VKR_READER_BENCH_INPUTS")) {
            std::ofstream(std::string(folder) + "/" + kInputs[index].name, std::ios::binary) << texts[index];
        }
    }
    return texts[index];
}

void BM_ReaderAnalyze(benchmark::State& state) {
    const size_t index = static_cast<size_t>(state.range(0));
    const std::string& text = input_text(index);
    state.SetLabel(kInputs[index].name);
    for (auto _ : state) {
        vkr::json::Value result = vkr::dorer::reader_analyze(text, kInputs[index].name);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

long resident_kib() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The process's peak resident size from here on: Linux starts it again at the resident size
// now when asked through clear_refs, so that what the input's own making took is no part of
// it. False where that cannot be asked.
bool restart_peak() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (refs == nullptr) return false;
    const bool written = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && written;
}

long peak_resident_kib() {
    long peak = -1;
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
        }
        std::fclose(status);
    }
    return peak;
}

// One reading of `text` by `read`; the peak memory it added, against the input's size.
// Meaningful when it is the only benchmark of its process.
template <typename Read>
void peak_of_one_reading(benchmark::State& state, const std::string& text, Read&& read) {
    // Patterns, the device catalog and the case tables are set up once per process on first
    // use; a small reading first keeps that out of the figure.
    benchmark::DoNotOptimize(read(
        "{\"product\":\"iPhone14,2\"}\n{\"panicString\":\"panic(cpu 0 caller 0x1): userspace watchdog timeout: "
        "no successful checkins from a in 9 seconds Missing sensor(s): TG0B\"}"));
    const bool peak_restarted = restart_peak();
    const long before_kib = resident_kib();
    for (auto _ : state) {
        vkr::json::Value result = read(text);
        benchmark::DoNotOptimize(result);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peak_kib = peak_restarted ? peak_resident_kib() : usage.ru_maxrss;
    const double added_kib = static_cast<double>(peak_kib - before_kib);
    state.counters["peak_added_KiB"] = added_kib;
    state.counters["peak_added_per_input_byte"] = added_kib * 1024.0 / static_cast<double>(text.size());
}

void BM_ReaderAnalyzeOnce(benchmark::State& state) {
    const size_t index = static_cast<size_t>(state.range(0));
    state.SetLabel(kInputs[index].name);
    peak_of_one_reading(state, input_text(index), [&](std::string_view text) {
        return vkr::dorer::reader_analyze(text, kInputs[index].name);
    });
}

// The same text read as a photo's text is (the observation, the reader behind it).
void BM_PhotoReadingOnce(benchmark::State& state) {
    const size_t index = static_cast<size_t>(state.range(0));
    state.SetLabel(kInputs[index].name);
    const auto& packs = vkr::recognition_db::PackSource::compiled_in_only();
    const vkr::dorer::ReaderDorerText reader(packs);
    peak_of_one_reading(state, input_text(index), [&](std::string_view text) {
        return vkr::ocr::ocr_dorer_observation(text, packs, &reader).value();
    });
}

}  // namespace

BENCHMARK(BM_ReaderAnalyze)->DenseRange(0, static_cast<int>(std::size(kInputs)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReaderAnalyzeOnce)
    ->DenseRange(0, static_cast<int>(std::size(kInputs)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoReadingOnce)
    ->DenseRange(0, static_cast<int>(std::size(kInputs)) - 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
