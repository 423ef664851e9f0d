/*
 * Measures the text functions that run over whole pasted reports: full lowercasing, white space
 * trimming and UTF-8 validation, each on about 2 MiB. Two builders repeat fixed lines until that
 * size is reached, one mixing scripts and one pure ASCII, and lowercasing runs on both so that the
 * cost of non-ASCII text shows. Inputs are built before the timed loops, and rates use the real
 * text size, which ends slightly above 2 MiB.
 */
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "text/unicode.h"
#include "text/utf8.h"

namespace {

constexpr size_t kTwoMiB = size_t{2} << 20;

// A panic report of 2 MiB: mostly ASCII lines, with Vietnamese notes and some Greek and
// Cyrillic, the mix that technicians paste.
std::string mixed_report_text() {
    // A hex escape swallows all the hex digits that follow it, so a digit or a letter from a to f
    // right after one needs the literal split there. The Greek and Cyrillic pieces have no comma
    // between them and form one line, which makes six.
    const std::string_view lines[] = {
        "panic(cpu 0 caller 0xfffffff01234abcd): userspace watchdog timeout: no successful checkins from thermalmonitord\n",
        "Incident Identifier: 0F8FAD5B-D9CB-469F-A165-70867728950E  Hardware Model: iPhone14,2\n",
        "Ghi ch\xC3\xBA: \xC4\x90I\xE1\xBB\x86N THO\xE1\xBA\xA0I KH\xC3\x94NG KH\xE1\xBB\x9EI \xC4\x90\xE1\xBB\x98NG, l\xE1\xBB\x97i c\xE1\xBA\xA3m bi\xE1\xBA\xBFn\n",
        "Kernel Extensions in backtrace: com.apple.driver.AppleSMC(1.0)[A1B2C3] @0xfffffff0070b4000\n",
        "\xCE\xA3\xCE\xA6\xCE\x91\xCE\x9B\xCE\x9C\xCE\x91 \xCE\x91\xCE\x99\xCE\xA3\xCE\x98\xCE\x97\xCE\xA4\xCE\x97\xCE\xA1\xCE\x91 / "
        "\xD0\x9E\xD0\xA8\xD0\x98\xD0\x91\xD0\x9A\xD0\x90 \xD0\x94\xD0\x90\xD0\xA2\xD0\xA7\xD0\x98\xD0\x9A\xD0\x90\n",
        "Backtrace (CPU 0), panicked thread: 0xfffffe1234567890, Frame : Return Address\n",
    };
    std::string text;
    size_t i = 0;
    while (text.size() < kTwoMiB) text.append(lines[i++ % std::size(lines)]);
    // Whole lines are appended and the end is never cut, so no multi-byte character is split.
    return text;
}

std::string ascii_report_text() {
    std::string text;
    while (text.size() < kTwoMiB)
        text.append("panic(cpu 1 caller 0xfffffff0276a1c44): SEP Panic: :sks /sks : 0x0001cf4d 0x00000000\n");
    return text;
}

void BM_ToLowerFullMixed(benchmark::State& state) {
    const std::string text = mixed_report_text();
    for (auto _ : state) {
        std::string lowered = vkr::text::to_lower_full(text);
        benchmark::DoNotOptimize(lowered);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToLowerFullMixed)->Unit(benchmark::kMillisecond);

void BM_ToLowerFullAscii(benchmark::State& state) {
    const std::string text = ascii_report_text();
    for (auto _ : state) {
        std::string lowered = vkr::text::to_lower_full(text);
        benchmark::DoNotOptimize(lowered);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ToLowerFullAscii)->Unit(benchmark::kMillisecond);

// Trimming walks in from both ends, so the cost is in the white space: 2 MiB of it, mixed
// ASCII and non-ASCII, around a short text.
void BM_TrimWhiteSpace(benchmark::State& state) {
    // The unit is 12 bytes: four ASCII characters and three of two or three bytes. 87,382 repeats
    // pass 1 MiB, giving 1,048,584 bytes on each side.
    std::string padding;
    while (padding.size() < kTwoMiB / 2) padding.append(" \t\xC2\xA0\r\n\xE3\x80\x80\xE2\x80\x83");
    const std::string text = padding + "panic text" + padding;
    for (auto _ : state) {
        std::string_view trimmed = vkr::text::trim_white_space(text);
        benchmark::DoNotOptimize(trimmed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_TrimWhiteSpace)->Unit(benchmark::kMillisecond);

// The text is valid to its last byte, so the check cannot stop early at a bad sequence.
void BM_ValidateUtf8Mixed(benchmark::State& state) {
    const std::string text = mixed_report_text();
    for (auto _ : state) benchmark::DoNotOptimize(vkr::text::is_valid_utf8(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ValidateUtf8Mixed)->Unit(benchmark::kMillisecond);

}  // namespace
