// A text read by how many reports it holds: many distinct panics one after the other (a log
// file, a forum thread), one whole report pasted again and again, one large report, two long
// panic lines whose messages differ, one long missing-sensor list followed by lists of its
// first 1, 2, 3 ... names, one panic line pasted again and again on one line, and a chat
// exported as JSON with a panic in every message, a JSON array of one-letter strings, a
// log of JSON lines whose every string says "panic", a ticket read from a screenshot (its
// report JSON-escaped in a string, every line wrapped at the screen's width), and one large
// report with an iOS version typed below it (read to where the report ends, not beyond), at
// 100 KB,
// 256 KiB, 1 MiB and 2 MiB; through the local analysis of a pasted text and the observation
// of a photo's text. Telling how many reports a text holds, and finding a report a document
// holds, is linear in the text, so each shape costs about what one report of the same size
// costs.
//
// The rows to hold side by side, in one run:
//   vkr_bench --benchmark_filter='BM_ReportCount(Pasted|Photo)/(0|2|4|5|6|7|8|9)/(262144|1048576|2097152)'
//   vkr_bench --benchmark_filter='BM_ReportCount(Pasted|Photo)/(2|11|12)/(262144|1048576|2097152)'
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "json/value.h"
#include "json/writer.h"
#include "ocr_observation/pass_observation.h"
#include "reader_analysis/reader_analysis.h"
#include "reader_analysis/reader_dorer_text.h"
#include "recognition_db/pack_in_force.h"
#include "typical_report.h"

namespace {

const vkr::recognition_db::PackSource& kPacks = vkr::recognition_db::PackSource::compiled_in_only();

enum Shape : int {
    kManyPanics,
    kOneRepeated,
    kOneLarge,
    kTwoLongPanicLines,
    kSensorListParts,
    kJoinedPanicLines,
    kChatExport,
    kOneLetterStrings,
    kPanicRows,
    kScreenedTicket,
    kOneLargeTypedBelow,
    kCommaVLine,
    kConsoleObject
};
constexpr const char* kShapeNames[] = {"many distinct panics",
                                       "one report repeated",
                                       "one large report",
                                       "two long panic lines that differ",
                                       "a long sensor list, then lists of its first names",
                                       "one panic line again and again on one line",
                                       "a chat export, a panic in every message",
                                       "a JSON array of one-letter strings",
                                       "JSON lines whose every string says panic",
                                       "a ticket read from a screenshot, its report escaped",
                                       "one large report, an iOS version typed below it",
                                       "quotes, commas and Vs on one line, an escaped key at its end",
                                       "a JS object copied from a console, an escaped key at its end"};

// The `index`th of many distinct panics as a log file or a forum thread quotes them: each
// its own cpu, caller, time-out, crash count, sensors, boot session, slide and backtrace,
// about 4 KB with its kexts, a blank line after it.
std::string distinct_panic(unsigned index) {
    static constexpr const char* kSensors[] = {"mic2", "TG0B TG1B", "mic1 Prs0", "TG0V", "Prs0"};
    unsigned state = index * 2654435761u + 12345u;
    const auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    char line[256];
    std::string text;
    const auto add = [&](int length) { text.append(line, static_cast<size_t>(std::max(length, 0))); };
    add(std::snprintf(line, sizeof line,
                      "panic(cpu %u caller 0xfffffff0%08x): userspace watchdog timeout: no successful checkins from "
                      "thermalmonitord in %u seconds\n",
                      index % 6, next(), 120 + index % 3 * 60));
    add(std::snprintf(line, sizeof line, "service: thermalmonitord (%u induced crashes)\nMissing sensor(s): %s\n",
                      1 + index % 9, kSensors[index % 5]));
    text += "Debugger message: panic\nMemory ID: 0x6\nOS release type: User\nOS version: 20B101\n"
            "Kernel version: Darwin Kernel Version 22.1.0: Thu Oct  6 19:34:16 PDT 2022; "
            "root:xnu-8792.42.7~1/RELEASE_ARM64_T8110\n";
    add(std::snprintf(line, sizeof line, "Boot session UUID: %08X%08X%08X%08X\nKernel slide:      0x0000000%09x\n",
                      next(), next(), next(), next(), next() & 0xfffffff));
    for (int i = 0; i < 40; ++i) {
        add(std::snprintf(line, sizeof line, "\t\t  lr: 0xfffffff0%08x  fp: 0xffffffeb%08x\n", next(), next()));
    }
    text += "loaded kexts:\n";
    for (int i = 0; i < 30; ++i) add(std::snprintf(line, sizeof line, "com.apple.driver.AppleDriver%d\t1.0.%d\n", i, i));
    return text + "\n";
}

// A whole report, as its file holds it.
std::string whole_report() {
    return "{\"bug_type\":\"210\",\"timestamp\":\"2026-03-03 10:00:00.00 +0700\",\"os_version\":\"iPhone OS 17.2 "
           "(21C62)\",\"incident_id\":\"1A2B3C4D-0000-4000-8000-000000000021\"}\n{\n  \"build\": \"iPhone OS 17.2 "
           "(21C62)\",\n  \"product\": \"iPhone12,1\",\n  \"incident\": \"1A2B3C4D-0000-4000-8000-000000000021\",\n  "
           "\"panicString\": \"panic(cpu 3 caller 0xfffffff02a1c3f58): userspace watchdog timeout: no successful "
           "checkins from thermalmonitord in 180 seconds\\nservice: thermalmonitord (2 induced crashes)\\nMissing "
           "sensor(s): mic2\\nDebugger message: panic\\n\"\n}\n";
}

std::string text_of_shape(Shape shape, size_t size) {
    std::string text;
    text.reserve(size + 2048);
    if (shape == kOneLarge) return typical_report_of_size(size);
    if (shape == kOneLargeTypedBelow) return typical_report_of_size(size - 16) + "iOS 17.4\n";
    if (shape == kTwoLongPanicLines) {
        // One phone's panic line twice, their messages differing at their first glyph and
        // running on for half the text each: compared glyph by glyph, as an overlap's may be.
        for (const char first : {'x', 'y'}) {
            text += "panic(cpu 0 caller 0xfffffff012345678): ";
            text += first;
            text.append(size / 2 - 64, 'a');
            text += '\n';
        }
        return text;
    }
    if (shape == kSensorListParts) {
        // Half the text one list of names, then lists of its first 1, 2, 3 ... names: each a
        // part of the long one.
        std::string names;
        for (unsigned i = 0; names.size() < size / 2; ++i) names += " Ts" + std::to_string(i);
        text = "Missing sensor(s):" + names + "\n";
        for (size_t end = names.find(' ', 1);; end = names.find(' ', end + 1)) {
            const std::string line = "Missing sensor(s):" + names.substr(0, end) + "\n";
            if (end == std::string::npos || text.size() + line.size() > size) return text;
            text += line;
        }
    }
    if (shape == kJoinedPanicLines) {
        const std::string line = "panic(cpu 2 caller 0xfffffff0291c7e34): userspace watchdog timeout: no successful "
                                 "checkins from com.apple.thermalmonitord in 180 seconds ";
        while (text.size() + line.size() < size) text += line;
        return text + "\n";
    }
    if (shape == kChatExport) {
        // A chat exported as JSON whose every message holds a panic of its own, escaped: each
        // string is looked at for a report, and the count then reads them all.
        text = "{\"name\":\"Khách\",\"type\":\"personal_chat\",\"messages\":[";
        for (unsigned i = 0;; ++i) {
            std::string said;
            for (const char c : distinct_panic(i)) {
                if (c == '\n') {
                    said += "\\n";
                } else if (c == '\t') {
                    said += "\\t";
                } else {
                    said += c;
                }
            }
            const std::string message = std::string(i == 0 ? "" : ",") + "{\"id\":" + std::to_string(i) +
                                        ",\"date\":\"2024-03-11T21:52:07\",\"text\":\"" + said + "\"}";
            if (text.size() + message.size() + 3 > size) return text + "]}\n";
            text += message;
        }
    }
    if (shape == kOneLetterStrings) {
        // Every string of a document is looked at for a report: here each is one letter.
        text = "[\"a\"";
        while (text.size() + 5 < size) text += ",\"a\"";
        return text + "]";
    }
    if (shape == kPanicRows) {
        // Each string says "panic" and none holds what identifies a report.
        for (unsigned i = 0;; ++i) {
            const std::string row = "{\"id\":" + std::to_string(i) + ",\"level\":\"warn\",\"msg\":\"panic\"}\n";
            if (text.size() + row.size() > size) return text;
            text += row;
        }
    }
    if (shape == kScreenedTicket) {
        // The whole text one ticket whose description holds a large report, escaped; the screen
        // wrapped every 48 glyphs, inside the string too, so that it reads as JSON no longer.
        std::string ticket = "{\"ticket\":10293,\"status\":\"open\",\"description\":";
        vkr::json::json_write_string(ticket, typical_report_of_size(size * 7 / 8));
        ticket += "}\n";
        for (size_t at = 0; at < ticket.size() && text.size() + 49 < size; at += 48) text += ticket.substr(at, 48) + "\n";
        return text;
    }
    if (shape == kCommaVLine || shape == kConsoleObject) {
        const std::string_view unit = shape == kCommaVLine ? R"("a",Vx)" : R"(id1:1,sku:"A1",Vendor:"Apple",)";
        const std::string_view escaped_key = R"("x":"{\"incident\":\"1\"}")";
        while (text.size() + unit.size() + escaped_key.size() <= size) text += unit;
        return text + std::string(escaped_key);
    }
    const std::string repeated = whole_report();
    // Whole pieces only, up to the size (what a pasted text may hold at most, at 2 MiB).
    for (unsigned i = 0;; ++i) {
        const std::string piece = shape == kManyPanics ? distinct_panic(i) : repeated;
        if (text.size() + piece.size() > size) return text;
        text += piece;
    }
}

const std::string& input(Shape shape, size_t size) {
    static std::map<std::pair<int, size_t>, std::string> texts;
    auto [at, made] = texts.try_emplace({shape, size});
    if (made) at->second = text_of_shape(shape, size);
    return at->second;
}

void label(benchmark::State& state, const std::string& text) {
    state.SetLabel(kShapeNames[state.range(0)]);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ReportCountPasted(benchmark::State& state) {
    const std::string& text = input(static_cast<Shape>(state.range(0)), static_cast<size_t>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(vkr::dorer::reader_analyze_checked(text, std::nullopt, kPacks));
    label(state, text);
}

void BM_ReportCountPhoto(benchmark::State& state) {
    const std::string& text = input(static_cast<Shape>(state.range(0)), static_cast<size_t>(state.range(1)));
    const vkr::dorer::ReaderDorerText reader(kPacks);
    const vkr::json::Value no_passes = vkr::json::Value::empty_array();
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::ocr_observe_passes(text, no_passes, kPacks, &reader));
    label(state, text);
}

void sizes_and_shapes(benchmark::internal::Benchmark* bench) {
    for (int shape : {kManyPanics, kOneRepeated, kOneLarge, kTwoLongPanicLines, kSensorListParts, kJoinedPanicLines,
                      kChatExport, kOneLetterStrings, kPanicRows, kScreenedTicket, kOneLargeTypedBelow, kCommaVLine,
                      kConsoleObject}) {
        for (int64_t size : {100 * 1024, 256 * 1024, 1024 * 1024, 2 * 1024 * 1024}) bench->Args({shape, size});
    }
}

}  // namespace

BENCHMARK(BM_ReportCountPasted)->Apply(sizes_and_shapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportCountPhoto)->Apply(sizes_and_shapes)->Unit(benchmark::kMillisecond);
