// The input side's heavy calls: storing and reading back a maximal draft (six screenshots,
// 20 MiB decoded, two 2 MiB texts), decoding 2 MiB of UTF-16LE, and classifying a 2 MiB
// report.
//
// VKR_INPUT_BENCH_INPUTS=<folder> writes the draft (draft.json) and the UTF-16LE file
// (utf16le.txt) there once, so that bench/input_ratio.py can time python3 and iconv on the
// same inputs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "input_runtime/classification.h"
#include "input_runtime/input_store.h"
#include "input_runtime/input_text.h"
#include "input_runtime/limits.h"
#include "json/writer.h"
#include "scratch_folder.h"
#include "shell/record_read.h"
#include "text/base64.h"

namespace {

using namespace vkr;

const recognition_db::PackSource& kPacks = recognition_db::PackSource::compiled_in_only();

// A two-object report whose panic string carries backtrace lines up to 2 MiB.
std::string report_of_two_mib() {
    // The raw strings keep \n as two characters, a JSON escape, so the report is one object on the
    // first line and a second on the next. That second object is left open inside panicString, and
    // the loop below goes on filling the same string value.
    std::string text =
        R"r({"bug_type":"210","timestamp":"2024-03-11 09:14:52.00 +0700","os_version":"iPhone OS 16.1.1 (20B101)","incident_id":"5E0A6B8C-3F2D-4D1E-9A7B-2C4E6F8A0B1D"})r"
        "\n"
        R"r({"build":"iPhone OS 16.1.1 (20B101)","product":"iPhone14,2","panicString":"panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful checkins from thermalmonitord in 180 seconds\nDebugger message: panic\n)r";
    // The doubled backslashes put JSON escapes in the text, not real tabs and newlines, which a
    // JSON string may not hold. One frame is 54 bytes.
    const std::string frame = "\\t\\t  lr: 0xfffffff02352a5c8  fp: 0xffffffeb4493b650\\n";
    // Its length counts in the loop's test, so the closed report never exceeds kMaxTextBytes and
    // falls short of it by less than one frame.
    const std::string end = "\"}\n";
    while (text.size() + frame.size() + end.size() <= input::kMaxTextBytes) text += frame;
    return text + end;
}

// Bytes that do not repeat, as a screenshot's would not.
std::string screenshot_bytes(std::size_t size, std::uint32_t seed) {
    // The eight-byte PNG signature comes first and counts towards size; what follows is filler,
    // not a decodable picture.
    std::string bytes = "\x89PNG\r\n\x1A\n";
    bytes.reserve(size);
    // Multiplying by an odd number keeps different seeds apart modulo 2^32, so the six pictures
    // differ. Seed 0 starts from state 1.
    std::uint32_t state = seed * 2654435761u + 1;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator have short cycles: its
        // lowest byte repeats every 256 steps.
        bytes.push_back(static_cast<char>(state >> 24));
    }
    return bytes;
}

const json::Value& maximal_draft() {
    // Built on the first call and then shared by reference, so both draft benchmarks store the
    // same content.
    static const json::Value draft = [] {
        const std::string corrected = report_of_two_mib();
        std::string original = corrected;
        // Turns "180 seconds" into "980 seconds", so the original and corrected texts differ in
        // one byte and keep the same length. The phrase must stay in report_of_two_mib, because
        // the result of find is used as an index unchecked.
        original[original.find("180 seconds")] = '9';
        json::Array artifacts;
        json::Array ocr;
        // Rounds down so that the six pictures together stay within the limit: 20971520 / 6 gives
        // 3495253, and six of those make 20971518 bytes, two below it. The limit counts decoded
        // bytes; the base64 text is about a third longer.
        const std::size_t each = input::kMaxDraftDecodedBytes / 6;
        for (std::uint32_t i = 0; i < 6; ++i) {
            artifacts.push_back(json::Object{{"name", "screen-" + std::to_string(i) + ".png"},
                                             {"mime", "image/png"},
                                             {"base64", text::base64_encode(screenshot_bytes(each, i))},
                                             {"rotation", 0}});
            // One reading is added per picture in the same pass, so both arrays have six entries
            // in the same order.
            ocr.push_back(json::Object{{"raw_text", "Product: iPhone14,2\nOS Version: iPhone OS 16.1.1 (20B101)"},
                                       {"layout_text", "Product: iPhone14,2"},
                                       {"selected_pass", 0},
                                       {"duration_ms", 1234.5}});
        }
        return json::Value(json::Object{{"method", "IMAGE"},
                                        {"original_text", original},
                                        {"corrected_text", corrected},
                                        {"artifacts", std::move(artifacts)},
                                        {"ocr", std::move(ocr)},
                                        {"same_case_confirmed", true},
                                        {"reviewed", true}});
    }();
    return draft;
}

// 2 MiB with the mark: report lines with some Vietnamese, as Windows tools save them.
std::string utf16le_text() {
    // The little-endian byte order mark, which counts towards the size limit in the loop below.
    std::string bytes = "\xFF\xFE";
    const std::u16string line = u"panic(cpu 0 caller 0xfffffff0): Ph\u1ea7n c\u1ee9ng \u0111\u00e3 d\u1eebng\r\n";
    // Each UTF-16 unit takes two bytes, hence the doubled length. Only whole lines are added, so
    // the text never ends inside a character.
    while (bytes.size() + 2 * line.size() <= input::kMaxTextBytes) {
        for (char16_t unit : line) {
            // Low byte first: U+1EA7 is written as A7 1E.
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>(unit >> 8));
        }
    }
    return bytes;
}

// The static's initialiser runs once per process, however many benchmarks call this or how often
// the library re-enters them. Without the variable set, nothing is written.
void write_inputs_once() {
    static const bool written = [] {
        if (const char* folder = std::getenv("VKR_INPUT_BENCH_INPUTS")) {
            // The folder must already exist, since ofstream creates files but not directories. The
            // temporary stream closes at the end of the statement, which flushes the file.
            std::ofstream(std::filesystem::path(folder) / "draft.json", std::ios::binary)
                << json::compact_json_text(maximal_draft());
            std::ofstream(std::filesystem::path(folder) / "utf16le.txt", std::ios::binary) << utf16le_text();
        }
        return true;
    }();
    (void)written;
}

void BM_InputSaveMaximalDraft(benchmark::State& state) {
    write_inputs_once();
    const vkr::bench::ScratchFolder folder("vkr-input-bench");
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round gets a new file name, so no write meets a store left by an earlier round.
        // Building the name is kept out of the timing.
        const std::filesystem::path store = folder / ("inputs-" + std::to_string(round++) + ".sqlite");
        state.ResumeTiming();
        // Converting the JSON value into a Draft is part of the measured time. It is repeated each
        // round because the next line moves the draft away.
        auto draft = shell::read_record<input::Draft>(maximal_draft());
        auto bundle = input::write_input_bundle(store, std::move(*draft), kPacks);
        if (!bundle) state.SkipWithError(bundle.error().code.c_str());
        benchmark::DoNotOptimize(bundle);
    }
}
// Wall time is reported because processor time would leave out waiting for the disk.
BENCHMARK(BM_InputSaveMaximalDraft)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InputGetMaximalBundle(benchmark::State& state) {
    const vkr::bench::ScratchFolder folder("vkr-input-bench");
    const std::filesystem::path store = folder / "inputs.sqlite";
    // The bundle is saved once, before the loop, so only reading it back is timed.
    auto saved = input::write_input_bundle(store, *shell::read_record<input::Draft>(maximal_draft()), kPacks);
    if (!saved) {
        state.SkipWithError(saved.error().code.c_str());
        // Leaves before the id is taken, as a failed save holds no bundle to take it from.
        return;
    }
    const std::string id(saved->get("id")->as_string());
    for (auto _ : state) {
        auto bundle = input::read_input_bundle(store, id);
        if (!bundle) state.SkipWithError(bundle.error().code.c_str());
        benchmark::DoNotOptimize(bundle);
    }
}
BENCHMARK(BM_InputGetMaximalBundle)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InputDecodeUtf16Le2MiB(benchmark::State& state) {
    write_inputs_once();
    const std::string bytes = utf16le_text();
    for (auto _ : state) {
        auto decoded = input::decode_input_text(bytes);
        if (!decoded) state.SkipWithError(decoded.error().code.c_str());
        benchmark::DoNotOptimize(decoded);
    }
    // Throughput is counted in UTF-16LE input bytes, not in the size of the decoded text.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_InputDecodeUtf16Le2MiB)->Unit(benchmark::kMillisecond);

void BM_InputValidate2MiBReport(benchmark::State& state) {
    // Built before the loop, so the figure covers classification alone.
    const std::string report = report_of_two_mib();
    for (auto _ : state) {
        auto classified = input::classify_log_input(report, "PASTE", kPacks);
        benchmark::DoNotOptimize(classified);
    }
}
BENCHMARK(BM_InputValidate2MiBReport)->Unit(benchmark::kMillisecond);

}  // namespace
