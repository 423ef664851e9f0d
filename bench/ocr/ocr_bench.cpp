// The OCR benchmark. Run it on a quiet machine (recognition is CPU-bound; figures under load
// say little):
//   build/release/bench-ocr/vkr_ocr_bench --field-table    the field table and a job's time
//     beside one tesseract command-line pass (field_table.cpp; its options there)
//   build/release/bench-ocr/vkr_ocr_bench                  everything else (a few minutes)
//   build/release/bench-ocr/vkr_ocr_bench --benchmark_filter=PeakRss   alone, so that the
//     children's peak memory is the 24-megapixel worker's own
//
// Targets: a whole job on a phone screenshot at most 12 s on this 8-core machine (the
// worker's limit is 30 s); the worker's peak RSS on a 24 MP picture about 600 MB at most;
// Otsu on 10 MP at most 100 ms; the reading order of 5,000 words at most 10 ms.
#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "base/file_io.h"
#include "field_table.h"
#include "input_ocr/ocr_pass.h"
#include "input_ocr/openmp_limit_for_tests.h"
#include "input_ocr/pass_preprocessing.h"
#include "input_ocr/pass_runner.h"
#include "input_ocr/reading_order.h"
#include "input_ocr/worker_process.h"
#include "ocr_observation/pass_observation.h"
#include "ocr_observation/text_observation.h"
#include "platform/ocr/leptonica_imaging.h"
#include "platform/ocr/tesseract_engine.h"
#include "reader_analysis/reader_dorer_text.h"
#include "text/base64.h"

extern char** environ;

namespace {

using namespace vkr;
using namespace vkr::input_ocr;
namespace fs = std::filesystem;

constexpr const char* kPhoneScreenshot = "watchdog_thermal-light.png";
constexpr const char* kEveryRecoveryPass = "recovery_every_pass-light.png";

std::string screenshot_path(std::string_view name) { return std::string(VKR_OCR_SCREENSHOT_DIR) + "/" + std::string(name); }
std::string screenshot(std::string_view name) { return read_file_bytes(screenshot_path(name)).value(); }
std::span<const std::uint8_t> bytes_of(const std::string& file) {
    return {reinterpret_cast<const std::uint8_t*>(file.data()), file.size()};
}
json::Value request_for(const std::string& image, std::uint32_t rotation = 0) {
    return json::Object{{"base64", text::base64_encode(image)}, {"rotation", rotation}};
}

// Turned screenshots read upright after three more quarter turns.
std::uint32_t rotation_for(std::string_view name) { return name.find("-turned") != std::string_view::npos ? 3 : 0; }

void report_passes(benchmark::State& state, const json::Value& result) {
    const json::Array& passes = result.get("passes")->as_array();
    state.counters["passes"] = static_cast<double>(passes.size());
    for (std::size_t i = 0; i < passes.size(); ++i) {
        const json::Value* total = passes[i].get("timing") ? passes[i].get("timing")->get("pass_total_ms") : nullptr;
        state.counters["pass" + std::to_string(i) + "_ms"] = total ? total->get_f64().value_or(0) : 0;
    }
    const json::Value& timing = *result.get("worker_timing");
    state.counters["worker_total_ms"] = timing.get("worker_total_ms")->get_f64().value_or(0);
    state.counters["pair_wall_ms"] = timing.get("initial_pair_wall_ms")->get_f64().value_or(0);
}

// A whole `ocr` job: the request checked, the worker process started, fed and drained.
void BM_OcrJob(benchmark::State& state, const char* name, const char* openmp_limit) {
    const json::Value request = request_for(screenshot(name));
    WorkerLaunch launch;
    launch.program = VKR_OCR_WORKER;
    launch.environment_overrides = {std::string("OMP_THREAD_LIMIT=") + openmp_limit};
    const std::atomic<bool> no_cancel{false};
    json::Value result;
    for (auto _ : state) {
        auto job = run_ocr_worker(request, no_cancel, launch);
        if (!job) {
            state.SkipWithError(job.error().code.c_str());
            return;
        }
        result = std::move(*job);
    }
    report_passes(state, result);
    state.counters["duration_ms"] = static_cast<double>(result.get("duration_ms")->get_u64().value_or(0));
}
BENCHMARK_CAPTURE(BM_OcrJob, phone_screenshot, kPhoneScreenshot, "1")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_OcrJob, every_recovery_pass, kEveryRecoveryPass, "1")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_OcrJob, phone_screenshot_openmp_8_threads, kPhoneScreenshot, "8")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_OcrJob, every_recovery_pass_openmp_8_threads, kEveryRecoveryPass, "8")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The fields parse_ocr reads from a run's result, and the same from the report itself.
struct Fields {
    std::string model, version, build, panic_line;
};

std::string string_or_empty(const json::Value* value) { return value && value->is_string() ? *value->if_string() : ""; }

// The panic line as far as a screenshot shows it on its first screen line: the call that
// opens it, "panic(cpu N caller ADDRESS):".
std::string panic_line_of(std::string_view panic) {
    panic = panic.substr(0, panic.find('\n'));
    const std::size_t call_end = panic.find("):");
    return std::string(call_end == std::string_view::npos ? panic : panic.substr(0, call_end + 2));
}

Fields fields_of(const json::Value& observation) {
    const json::Value* device = observation.get("device_info");
    const json::Value* parsed = observation.get("parsed");
    return {string_or_empty(device ? device->get("model_identifier") : nullptr),
            string_or_empty(device ? device->get("ios_version") : nullptr),
            string_or_empty(device ? device->get("ios_build") : nullptr),
            panic_line_of(string_or_empty(parsed ? parsed->get("dorer_string") : nullptr))};
}

// Edits (insertions, deletions, substitutions of bytes) from `truth` to `read`, per byte of
// `truth`: 0 is a perfect reading.
double character_error_rate(std::string_view truth, std::string_view read) {
    std::vector<std::size_t> previous(read.size() + 1), current(read.size() + 1);
    for (std::size_t j = 0; j <= read.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= truth.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= read.size(); ++j) {
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (truth[i - 1] != read[j - 1])});
        }
        std::swap(previous, current);
    }
    return truth.empty() ? 0.0 : static_cast<double>(previous[read.size()]) / static_cast<double>(truth.size());
}

std::string report_text_for(std::string_view screenshot_name) {
    const std::string stem(screenshot_name.substr(0, screenshot_name.rfind('-')));
    std::stringstream dirs(VKR_OCR_REPORT_DIRS);
    for (std::string dir; std::getline(dirs, dir, ':');) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            if (entry.path().stem() == stem) return read_file_bytes(entry.path()).value();
        }
    }
    return {};
}

// Runs in this process with the given engine limit, the way the worker runs.
Result<json::Value> run_in_process(const std::string& image, std::uint32_t rotation, std::uint32_t limit) {
    const platform::LeptonicaImaging imaging;
    platform::TesseractOcrEngine engine(platform::TesseractOptions{.max_image_dimension = limit});
    std::atomic<std::uint64_t> sequence{0};
    return ocr_run_passes(PassPlatform{imaging, engine, sequence, recognition_db::PackSource::compiled_in_only()}, bytes_of(image), rotation);
}

// Whether the screenshot's reading gives parse_ocr the report's own model, iOS version,
// build and first panic line (1 each when it does).
void BM_FieldAccuracy(benchmark::State& state, std::string name, std::uint32_t limit) {
    const std::string image = screenshot(name);
    const recognition_db::PackSource& packs = recognition_db::PackSource::compiled_in_only();
    // Observed as parse_ocr observes a text: the reader's reading where no panic header stands.
    const dorer::ReaderDorerText reader(packs);
    const Fields truth = fields_of(ocr::ocr_dorer_observation(report_text_for(name), packs, &reader).value());
    json::Value result;
    for (auto _ : state) result = run_in_process(image, rotation_for(name), limit).value();
    const json::Value* text = result.get("layout_text");
    const Fields read =
        fields_of(ocr::ocr_observe_passes(text ? *text->if_string() : "", json::Array{result}, packs, &reader).value());
    state.counters["model"] = read.model == truth.model;
    state.counters["ios"] = read.version == truth.version;
    state.counters["build"] = read.build == truth.build;
    state.counters["panic_line"] = read.panic_line == truth.panic_line;
    state.counters["panic_line_cer"] = character_error_rate(truth.panic_line, read.panic_line);
    state.counters["passes"] = static_cast<double>(result.get("passes")->as_array().size());
    state.SetLabel(read.model + " " + read.version + " " + read.build + " | " + read.panic_line + " | " + truth.panic_line);
}

// One pass at scale 1 over a whole screenshot, against the tesseract command line reading the
// same PNG (both with OpenMP held to one thread; the command line loads its model each time,
// as our worker does once per job).
void BM_OnePassAgainstCommandLine(benchmark::State& state) {
    const std::string path = screenshot_path(kPhoneScreenshot);
    const std::string image = screenshot(kPhoneScreenshot);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const platform::LeptonicaImaging imaging;
        platform::TesseractOcrEngine engine;
        std::atomic<std::uint64_t> sequence{0};
        benchmark::DoNotOptimize(ocr_recognize_image(PassPlatform{imaging, engine, sequence, recognition_db::PackSource::compiled_in_only()}, bytes_of(image), 0, {}));
        const auto t1 = std::chrono::steady_clock::now();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = "tesseract", out = "stdout";
        char* argv[] = {program.data(), const_cast<char*>(path.c_str()), out.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "tesseract", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("the tesseract command line is not installed (Debian tesseract-ocr)");
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::waitpid(pid, nullptr, 0);
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
        theirs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["ours_ms"] = ours / state.iterations();
    state.counters["tesseract_cli_ms"] = theirs / state.iterations();
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_OnePassAgainstCommandLine)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A 4000 x 6000 picture (24,000,000 pixels, the most a pass reads): the screenshot enlarged,
// as a JPEG well under the 10 MiB image limit.
std::string picture_of_24_megapixels() {
    const std::string image = screenshot(kPhoneScreenshot);
    PIX* small = pixReadMem(reinterpret_cast<const l_uint8*>(image.data()), image.size());
    PIX* large = pixScaleToSize(small, 4000, 6000);
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemJpeg(&data, &size, large, 85, 0);
    std::string jpeg(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    pixDestroy(&large);
    pixDestroy(&small);
    return jpeg;
}

void BM_OcrJob24MegapixelPeakRss(benchmark::State& state) {
    const std::string jpeg = picture_of_24_megapixels();
    const json::Value request = request_for(jpeg);
    WorkerLaunch launch;
    launch.program = VKR_OCR_WORKER;
    const std::atomic<bool> no_cancel{false};
    json::Value result;
    for (auto _ : state) result = run_ocr_worker(request, no_cancel, launch).value();
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    state.counters["peak_rss_mb"] = static_cast<double>(children.ru_maxrss) / 1024;
    state.counters["jpeg_mb"] = static_cast<double>(jpeg.size()) / (1 << 20);
    report_passes(state, result);
}
BENCHMARK(BM_OcrJob24MegapixelPeakRss)->Name("PeakRss/ocr_job_24_megapixels")->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_Otsu10Megapixels(benchmark::State& state) {
    std::vector<std::uint8_t> source(10'000'000 * 4);
    std::mt19937 random(7);
    for (auto& byte : source) byte = static_cast<std::uint8_t>(random());
    std::vector<std::uint8_t> pixels;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = source;
        state.ResumeTiming();
        benchmark::DoNotOptimize(clean_up_pixels(pixels, PixelCleanup::OtsuBlackWhite));
    }
}
BENCHMARK(BM_Otsu10Megapixels)->Unit(benchmark::kMillisecond);

void BM_ReadingOrder5000Words(benchmark::State& state) {
    // 100 lines of 50 words, the lines in shuffled order, each word slightly off its row.
    std::mt19937 random(11);
    std::vector<json::Value> lines;
    for (int row = 0; row < 100; ++row) {
        json::Array words;
        for (int column = 0; column < 50; ++column) {
            words.push_back(json::Object{
                {"text", "w" + std::to_string(column)},
                {"rect", json::Object{{"x", column * 30.0}, {"y", row * 40.0 + random() % 5}, {"width", 28.0},
                                      {"height", 30.0}}}});
        }
        lines.push_back(json::Object{{"text", "line"}, {"words", std::move(words)}});
    }
    std::shuffle(lines.begin(), lines.end(), random);
    const json::Array engine_lines(lines.begin(), lines.end());
    for (auto _ : state) benchmark::DoNotOptimize(build_ocr_layout_text(engine_lines));
}
BENCHMARK(BM_ReadingOrder5000Words)->Unit(benchmark::kMillisecond);

// The engine limit M: whole runs in process on the two screenshots, by limit.
void BM_RunByEngineLimit(benchmark::State& state, const char* name) {
    const std::string image = screenshot(name);
    json::Value result;
    for (auto _ : state) result = run_in_process(image, 0, static_cast<std::uint32_t>(state.range(0))).value();
    report_passes(state, result);
}
BENCHMARK_CAPTURE(BM_RunByEngineLimit, phone_screenshot, kPhoneScreenshot)
    ->Arg(1600)->Arg(2600)->Arg(3600)->Arg(5064)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_RunByEngineLimit, every_recovery_pass, kEveryRecoveryPass)
    ->Arg(1600)->Arg(2600)->Arg(3600)->Arg(5064)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void register_accuracy_benchmarks() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(VKR_OCR_SCREENSHOT_DIR)) {
        const std::string name = entry.path().filename();
        if (name.ends_with(".png") || name.ends_with(".jpg")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    for (std::uint32_t limit : {1600u, 2000u, platform::kTesseractMaxImageDimension, 3600u, 5064u}) {
        for (const std::string& name : names) {
            benchmark::RegisterBenchmark(("FieldAccuracy/M" + std::to_string(limit) + "/" + name).c_str(),
                                         BM_FieldAccuracy, name, limit)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseRealTime();
        }
    }
}

}  // namespace

// The field table's own command line: --field-table [--filter TEXT] [--jobs N] [--runs N]
// [--no-timing] [--no-table] [--worker PROGRAM] (the timing's worker: another build's)
// [--reference-worker PROGRAM] (a before timed beside the after in the same runs), and the engine the table reads with: [--M N]
// [--model eng|Latin] [--tessdata DIR] [--layout auto|column|block] [--word-lists on|off] [--patterns on|off] (the program's own
// settings when not given).
int field_table_main(int argc, char** argv) {
    vkr::ocr_bench::Options options{VKR_OCR_TABLE_DIR, VKR_OCR_REPORT_DIRS, VKR_OCR_WORKER};
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--filter" && has_value) options.filter = argv[++i];
        else if (arg == "--jobs" && has_value) options.jobs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--runs" && has_value) options.runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--M" && has_value) options.engine.max_image_dimension = static_cast<std::uint32_t>(std::atoi(argv[++i]));
        else if (arg == "--layout" && has_value) {
            const std::string_view layout = argv[++i];
            options.engine.layout = layout == "block"    ? vkr::platform::TesseractLayout::SingleBlock
                                    : layout == "column" ? vkr::platform::TesseractLayout::SingleColumn
                                                         : vkr::platform::TesseractLayout::Automatic;
        } else if (arg == "--word-lists" && has_value) options.engine.word_lists = std::string_view(argv[++i]) == "on";
        else if (arg == "--model" && has_value) options.engine.model = argv[++i];
        else if (arg == "--tessdata" && has_value) options.engine.data_path = argv[++i];
        else if (arg == "--patterns" && has_value) options.engine.report_patterns = std::string_view(argv[++i]) == "on";
        else if (arg == "--worker" && has_value) options.worker = argv[++i];
        else if (arg == "--reference-worker" && has_value) options.reference_worker = argv[++i];
        else if (arg == "--no-timing") options.timing = false;
        else if (arg == "--no-table") options.table = false;
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    return vkr::ocr_bench::run_field_table(options);
}

int main(int argc, char** argv) {
    vkr::input_ocr::testing::restart_with_one_openmp_thread(argv);
    if (argc > 1 && std::string_view(argv[1]) == "--field-table") return field_table_main(argc, argv);
    register_accuracy_benchmarks();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
