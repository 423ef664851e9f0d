// The OCR field table: every report form rendered as phone screenshots (both themes, a
// proportional sans-serif face and a monospace face, 1170 x 2532 and 1290 x 2796, half of
// them re-compressed as JPEG at quality 70), each read by a whole OCR run and observed as
// parse_ocr observes it, scored per field against what a perfect reading of the same
// picture gives. Then one job's time beside one `tesseract` command-line pass on the same
// picture, interleaved in the same run.
//
//   build/release/bench-ocr/vkr_ocr_bench --field-table [--filter TEXT] [--jobs N] [--runs N]
//                                                      [--no-timing] [--no-table]
#include "field_table.h"

#include <fcntl.h>
#include <leptonica/allheaders.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "base/file_io.h"
#include "input_ocr/pass_runner.h"
#include "input_ocr/worker_process.h"
#include "ocr_observation/pass_observation.h"
#include "ocr_observation/text_observation.h"
#include "platform/ocr/leptonica_imaging.h"
#include "platform/ocr/tesseract_engine.h"
#include "reader_analysis/reader_dorer_text.h"
#include "text/base64.h"

extern char** environ;

namespace vkr::ocr_bench {
namespace {

namespace fs = std::filesystem;
using namespace vkr::input_ocr;

constexpr int kJpegQuality = 70;
constexpr std::size_t kPanicPrefix = 80;

// The fields a technician needs from a screenshot, as parse_ocr's observation gives them.
constexpr const char* kFieldNames[] = {"model", "ios", "build", "incident", "panic80", "caller"};
constexpr std::size_t kFieldCount = std::size(kFieldNames);
using Fields = std::array<std::string, kFieldCount>;

std::string string_at(const json::Value& object, std::string_view outer, std::string_view inner) {
    const json::Value* o = object.get(outer);
    const json::Value* v = o ? o->get(inner) : nullptr;
    return v && v->is_string() ? *v->if_string() : "";
}

// The caller address of the panic line: the word after "caller" up to the closing
// parenthesis, as read (so "Oxfff..." stays wrong).
std::string caller_of(std::string_view panic) {
    const std::size_t at = panic.find("caller");
    if (at == std::string_view::npos) return "";
    std::string_view rest = panic.substr(at + 6);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    return std::string(rest.substr(0, rest.find_first_of(") \n")));
}

Fields fields_of(const json::Value& observation) {
    const std::string panic = string_at(observation, "parsed", "dorer_string");
    return {string_at(observation, "device_info", "model_identifier"),
            string_at(observation, "device_info", "ios_version"),
            string_at(observation, "device_info", "ios_build"),
            string_at(observation, "metadata", "incident_id"),
            panic.substr(0, std::min(panic.size(), kPanicPrefix)),
            caller_of(panic)};
}

const recognition_db::PackSource& packs() {
    static const recognition_db::PackSource source = recognition_db::PackSource::compiled_in_only();
    return source;
}

// What parse_ocr falls back on where a text holds no panic header: the reader's reading.
const dorer::ReaderDorerText& reader() {
    static const dorer::ReaderDorerText instance(packs());
    return instance;
}

Fields fields_of_text(const std::string& text) {
    return fields_of(ocr::ocr_dorer_observation(text, packs(), &reader()).value());
}

std::string jpeg_copy(const std::string& png) {
    PIX* pix = pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size());
    l_uint8* data = nullptr;
    size_t size = 0;
    pixWriteMemJpeg(&data, &size, pix, kJpegQuality, 0);
    std::string jpeg(reinterpret_cast<const char*>(data), size);
    lept_free(data);
    pixDestroy(&pix);
    return jpeg;
}

struct Render {
    std::string name;    // <report>-<theme>-<face>-<width>
    std::string report;  // the report's file stem
    std::string theme, face, width;
    bool jpeg = false;
    std::string picture;  // file bytes as the job gets them
    Fields truth;         // what a perfect reading of the picture gives
    Fields report_truth;  // what the report itself gives
};

struct Reading {
    Fields read;
    // How the model identifier reached the technician: the glyph rules' reconciliation when
    // they gave it, and their single-reading candidate when no value was taken.
    std::string model_rule, model_candidate;
    double seconds = 0;
    std::size_t passes = 0;
    std::string error;
};

// A field value on one line of the table's log.
std::string shown(std::string text) {
    for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "\\n");
    return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1) {
        parts.push_back(text.substr(start, at - start));
    }
    parts.push_back(text.substr(start));
    return parts;
}

std::vector<Render> load_renders(const Options& options) {
    std::vector<std::string> names;
    if (!fs::is_directory(options.render_dir)) {
        std::fprintf(stderr, "no renders in %s: build the target vkr_ocr_table_screenshots first\n",
                     options.render_dir.c_str());
        return {};
    }
    for (const auto& entry : fs::directory_iterator(options.render_dir)) {
        if (entry.path().extension() == ".png") names.push_back(entry.path().stem());
    }
    std::sort(names.begin(), names.end());
    std::map<std::string, std::string> report_files;
    for (const std::string& dir : split(options.report_dirs, ':')) {
        for (const auto& entry : fs::directory_iterator(dir)) report_files[entry.path().stem()] = entry.path();
    }
    std::map<std::string, int> report_index;
    std::vector<Render> renders;
    for (const std::string& name : names) {
        const std::vector<std::string> parts = split(name, '-');
        if (parts.size() != 4) continue;
        Render render{name, parts[0], parts[1], parts[2], parts[3]};
        const int report = report_index.try_emplace(render.report, static_cast<int>(report_index.size())).first->second;
        // Half of the renders as JPEG, spread so that every face, theme, size and report has both.
        render.jpeg = (report + (render.theme == "dark") + (render.face == "mono") + (render.width == "1290")) % 2 == 1;
        const std::string full = render.name + (render.jpeg ? "-q70" : "");
        if (!options.filter.empty() && full.find(options.filter) == std::string::npos) continue;
        const fs::path base = fs::path(options.render_dir) / name;
        const std::string png = read_file_bytes(base.string() + ".png").value();
        render.picture = render.jpeg ? jpeg_copy(png) : png;
        render.truth = fields_of_text(read_file_bytes(base.string() + ".txt").value());
        render.report_truth = fields_of_text(read_file_bytes(report_files.at(render.report)).value());
        renders.push_back(std::move(render));
    }
    return renders;
}

Reading read_render(const Render& render, const platform::TesseractOptions& options) {
    Reading reading;
    const auto t0 = std::chrono::steady_clock::now();
    const platform::LeptonicaImaging imaging;
    platform::TesseractOcrEngine engine(options);
    std::atomic<std::uint64_t> sequence{0};
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(render.picture.data()),
                                              render.picture.size());
    const auto result = ocr_run_passes(PassPlatform{imaging, engine, sequence, packs()}, bytes, 0);
    reading.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!result) {
        reading.error = result.error().code;
        return reading;
    }
    reading.passes = result->get("passes")->as_array().size();
    const json::Value* text = result->get("layout_text");
    // As parse_ocr observes it: the selected pass's text, with every pass of the image.
    Result<json::Value> observed =
        ocr::ocr_observe_passes(text && text->is_string() ? *text->if_string() : "", json::Array{*result}, packs(), &reader());
    const json::Value observation = std::move(observed).value();
    reading.read = fields_of(observation);
    const json::Value* device = observation.get("device_info");
    const json::Value* reconciliation = device ? device->get("model_reconciliation") : nullptr;
    if (reconciliation && reconciliation->is_object()) reading.model_rule = string_at(*device, "model_reconciliation", "rule");
    reading.model_candidate = device ? string_at(*device, "model_candidate", "value") : "";
    return reading;
}

std::string load_text() {
    const std::string load = read_file_bytes("/proc/loadavg").value_or("?");
    return load.substr(0, load.find(' ', load.find(' ', load.find(' ') + 1) + 1));
}

struct Tally {
    int right = 0, total = 0;
    void add(bool ok) {
        right += ok;
        ++total;
    }
    std::string text() const {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%d/%d %5.1f%%", right, total, total ? 100.0 * right / total : 0.0);
        return buffer;
    }
};

void run_table(const Options& options) {
    std::vector<Render> renders = load_renders(options);
    const char* layouts[] = {"automatic", "single column", "single block"};
    std::printf("OCR field table: %zu renders, %d at a time, engine limit M %u, model %s, layout %s, word lists %s, "
                "report patterns %s; load %s\n",
                renders.size(), options.jobs, options.engine.max_image_dimension, options.engine.model.c_str(),
                layouts[static_cast<int>(options.engine.layout)], options.engine.word_lists ? "on" : "off",
                options.engine.report_patterns ? "on" : "off", load_text().c_str());
    std::vector<Reading> readings(renders.size());
    std::atomic<std::size_t> next{0};
    std::mutex print;
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < renders.size();) {
            readings[i] = read_render(renders[i], options.engine);
            const std::lock_guard lock(print);
            const Render& r = renders[i];
            std::string misses;
            for (std::size_t f = 0; f < kFieldCount; ++f) {
                if (readings[i].read[f] == r.truth[f]) continue;
                misses += std::string(" ") + kFieldNames[f] + "='" + shown(readings[i].read[f]) + "'(want '" +
                          shown(r.truth[f]) + "')";
            }
            if (!readings[i].model_rule.empty()) misses += " (model by " + readings[i].model_rule + ")";
            if (!readings[i].model_candidate.empty()) misses += " (model candidate '" + readings[i].model_candidate + "')";
            std::printf("  %-40s %5.1fs %2zu passes%s%s\n", (r.name + (r.jpeg ? "-q70" : "")).c_str(),
                        readings[i].seconds, readings[i].passes, readings[i].error.c_str(),
                        misses.empty() ? " all right" : misses.c_str());
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < options.jobs; ++t) threads.emplace_back(worker);
    for (auto& thread : threads) thread.join();

    // Per field, by face, and overall; by size, theme and encoding.
    std::map<std::string, std::array<Tally, kFieldCount + 1>> by_group;
    int hidden = 0;
    for (std::size_t i = 0; i < renders.size(); ++i) {
        const Render& r = renders[i];
        const std::string groups[] = {"all", "face " + r.face, "size " + r.width, "theme " + r.theme,
                                      std::string("encoding ") + (r.jpeg ? "jpeg q70" : "png")};
        for (std::size_t f = 0; f < kFieldCount; ++f) {
            const bool ok = readings[i].read[f] == r.truth[f];
            for (const std::string& group : groups) {
                by_group[group][f].add(ok);
                by_group[group][kFieldCount].add(ok);
            }
            if (r.truth[f] != r.report_truth[f]) ++hidden;
        }
    }
    std::printf("\n| group | ");
    for (const char* name : kFieldNames) std::printf("%s | ", name);
    std::printf("all fields |\n|---|");
    for (std::size_t f = 0; f <= kFieldCount; ++f) std::printf("---|");
    std::printf("\n");
    for (const auto& [group, tallies] : by_group) {
        std::printf("| %s | ", group.c_str());
        for (const Tally& tally : tallies) std::printf("%s | ", tally.text().c_str());
        std::printf("\n");
    }
    // The model as the glyph rules gave it: taken as the value (corroborated by two readings,
    // counted in the table above), or offered only as a single-reading candidate (not counted).
    Tally by_rule, candidates;
    for (std::size_t i = 0; i < renders.size(); ++i) {
        if (!readings[i].model_rule.empty()) by_rule.add(readings[i].read[0] == renders[i].truth[0]);
        if (readings[i].read[0].empty() && !readings[i].model_candidate.empty()) {
            candidates.add(readings[i].model_candidate == renders[i].truth[0]);
        }
    }
    std::printf("model taken through a reconciliation rule (right/taken): %s; offered only as a single-reading "
                "candidate, not counted above (right/offered): %s\n",
                by_rule.text().c_str(), candidates.text().c_str());
    std::printf("(%d field readings where the screen itself does not show the report's value, e.g. an identifier "
                "wrapped over two rows; scored against what the screen shows)\nload after the table: %s\n",
                hidden, load_text().c_str());
    std::fflush(stdout);
}

// ---- time: one job beside one command-line pass ---------------------------------------------

// One `tesseract PICTURE stdout` with OpenMP held to one thread, as our worker runs: with
// its default of every processor, its spinning threads made one pass take 20 minutes on a
// loaded 8-core machine.
double run_command_line(const std::string& path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).starts_with("OMP_THREAD_LIMIT=")) continue;
        env_strings.emplace_back(*e);
    }
    env_strings.emplace_back("OMP_THREAD_LIMIT=1");
    std::vector<char*> envp;
    for (auto& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = "tesseract", out = "stdout";
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), out.data(), nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "tesseract", &actions, nullptr, argv, envp.data()) != 0) return -1;
    posix_spawn_file_actions_destroy(&actions);
    ::waitpid(pid, nullptr, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Series {
    std::vector<double> seconds;
    void add(double s) { seconds.push_back(s); }
    std::string text() {
        std::sort(seconds.begin(), seconds.end());
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "min %.2f s, median %.2f s", seconds.front(), seconds[seconds.size() / 2]);
        return buffer;
    }
    double median() const { return seconds[seconds.size() / 2]; }
};

// Processor seconds (user and system) of the children reaped so far: a job's worker or a
// command-line pass, each measured by the difference around it. Less swayed by a loaded
// machine than the wall time, which is what a technician waits.
double children_cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void run_timing(const Options& options) {
    for (const char* width : {"1170", "1290"}) {
        const std::string path = options.render_dir + "/watchdog_thermal-light-sans-" + width + ".png";
        const auto file = read_file_bytes(path);
        if (!file) {
            std::fprintf(stderr, "no render %s\n", path.c_str());
            return;
        }
        const std::string& picture = *file;
        const json::Value request = json::Object{{"base64", text::base64_encode(picture)}, {"rotation", 0u}};
        WorkerLaunch launch;
        launch.program = options.worker;
        // The benchmark measures a job however long it takes: on a loaded machine the
        // program's own 30 s limit cut jobs off, and a cut-off time is no time.
        launch.time_limit = std::chrono::minutes(10);
        // The same worker on three processors runs its passes one after the other, as every
        // run did before passes ran at the same time: the before beside the after.
        WorkerLaunch in_sequence = launch;
        in_sequence.program = "/usr/bin/taskset";
        in_sequence.arguments = {"-c", "0-2", options.worker, "--vkr-ocr-worker"};
        WorkerLaunch reference = launch;
        reference.program = options.reference_worker;
        const std::atomic<bool> no_cancel{false};
        Series job, cli, job_cpu, cli_cpu, sequential, reference_job, reference_cpu;
        std::string loads;
        for (int run = 0; run < options.runs; ++run) {
            loads += load_text() + "; ";
            if (!options.reference_worker.empty()) {
                const auto r0 = std::chrono::steady_clock::now();
                const double cpu = children_cpu_seconds();
                const auto before = run_ocr_worker(request, no_cancel, reference);
                reference_job.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count());
                reference_cpu.add(children_cpu_seconds() - cpu);
                if (!before) std::printf("  reference job failed: %s\n", before.error().code.c_str());
            }
            const auto t0 = std::chrono::steady_clock::now();
            double cpu0 = children_cpu_seconds();
            const auto result = run_ocr_worker(request, no_cancel, launch);
            job.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
            job_cpu.add(children_cpu_seconds() - cpu0);
            if (!result) std::printf("  job failed: %s\n", result.error().code.c_str());
            cpu0 = children_cpu_seconds();
            cli.add(run_command_line(path));
            cli_cpu.add(children_cpu_seconds() - cpu0);
            const auto t1 = std::chrono::steady_clock::now();
            const auto one_by_one = run_ocr_worker(request, no_cancel, in_sequence);
            sequential.add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count());
            if (!one_by_one) std::printf("  job in sequence failed: %s\n", one_by_one.error().code.c_str());
        }
        std::printf("\nwatchdog_thermal-light-sans-%s.png, %d interleaved runs (load at each run: %s)\n", width,
                    options.runs, loads.c_str());
        std::printf("  OCR job (worker process)      %s\n", job.text().c_str());
        std::printf("  tesseract CLI, one pass       %s\n", cli.text().c_str());
        std::printf("  OCR job, passes in sequence   %s\n", sequential.text().c_str());
        std::printf("  job / CLI pass (medians)      %.2fx\n", job.median() / cli.median());
        std::printf("  processor time: job %s; CLI pass %s\n", job_cpu.text().c_str(), cli_cpu.text().c_str());
        if (!options.reference_worker.empty()) {
            std::printf("  reference job (%s)  %s; processor time %s\n", options.reference_worker.c_str(),
                        reference_job.text().c_str(), reference_cpu.text().c_str());
            std::printf("  reference job / CLI pass (medians) %.2fx; job / reference job %.2fx\n",
                        reference_job.median() / cli.median(), job.median() / reference_job.median());
        }
        std::fflush(stdout);
    }
}

}  // namespace

int run_field_table(const Options& options) {
    if (options.table) run_table(options);
    if (options.timing) run_timing(options);
    return 0;
}

}  // namespace vkr::ocr_bench
