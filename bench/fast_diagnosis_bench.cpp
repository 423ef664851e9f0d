// The fast flow on one report, beside the local analysis of the same text in the same run:
// the preview (the intake alone) and the view of a stored session (the intake again, the
// session's own facts and its notes), on a typical 100 KB report and on 2 MiB. Then the
// session list over 100 sessions of 10 revisions each with 100 KB texts, and the input
// checks before and after a fast action with a pasted-text bundle and with the largest
// screenshot bundle.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "diagnostic/diagnostic_action.h"
#include "diagnostic/journal_store.h"
#include "fast_diagnosis/fast_dispatch.h"
#include "fast_diagnosis/fast_intake.h"
#include "fast_diagnosis/fast_store.h"
#include "input_runtime/input_store.h"
#include "input_runtime/records.h"
#include "input_runtime/session_input_links.h"
#include "json/reader.h"
#include "reader_analysis/reader_analysis.h"
#include "scratch_folder.h"
#include "shell/record_read.h"
#include "text/base64.h"
#include "typical_report.h"

namespace {

using namespace vkr;

// The benchmarks pick a size by index: 0 is 102,400 bytes and 1 is 2,095,104, which is 2 KiB under
// 2 MiB. A size added here runs only if the DenseRange calls at the end are widened too.
constexpr std::size_t kSizes[] = {100 * 1024, 2'097'152 - 2048};

// A fresh folder for one benchmark's stores, gone when the benchmark ends.
vkr::bench::ScratchFolder bench_dir(std::string_view name) {
    return vkr::bench::ScratchFolder("vkr-fast-bench-" + std::string(name));
}

// Opens nothing itself: it names the database path inside the folder, and open_fast_store does the
// opening. The preview benchmark uses the context without a store. The folder must outlive
// whatever is opened from the context.
fast::FastContext bench_context(const std::filesystem::path& dir) {
    fast::FastKnowledge pack;
    pack.pack_version = "1.0.0";
    pack.manifest_sha256 = std::string(64, 'a');
    pack.summary = json::Object{{"pack_version", "1.0.0"}};
    return {dir / "fast-diagnosis-vkr14.sqlite", std::make_shared<const fast::FastKnowledge>(std::move(pack)),
            recognition_db::PackSource::compiled_in_only()};
}

json::Value intake_data(const std::string& report) {
    return json::Object{{"raw_text", report}, {"source_type", "RAW_DORER_LOG"}, {"symptom", "RESTART"}, {"danger", false}};
}

void BM_AnalyzeDorerLocal(benchmark::State& state) {
    const std::string report = typical_report_of_size(kSizes[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(dorer::reader_analyze(report));
    state.SetLabel(std::to_string(report.size()) + " B");
}

void BM_FastPreview(benchmark::State& state) {
    const std::string report = typical_report_of_size(kSizes[state.range(0)]);
    const vkr::bench::ScratchFolder dir = bench_dir("preview");
    const fast::FastContext context = bench_context(dir.path());
    // The JSON is turned into an intake once, outside the loop, so only fast_intake is timed.
    const diagnostic::Intake intake = *diagnostic::intake_from_json_value(intake_data(report));
    for (auto _ : state) benchmark::DoNotOptimize(fast::fast_intake(*context.knowledge, intake, context.recognition));
    state.SetLabel(std::to_string(report.size()) + " B");
}

void BM_FastGet(benchmark::State& state) {
    const std::string report = typical_report_of_size(kSizes[state.range(0)]);
    const vkr::bench::ScratchFolder dir = bench_dir("get");
    // Declared after the folder, so the store is destroyed before the folder is removed. The other
    // benchmarks that open a store keep the same order.
    auto store = *fast::open_fast_store(bench_context(dir.path()));
    const json::Value view = *fast::fast_action_dispatch(*store, "fast_start", intake_data(report), false);
    const json::Value request = json::Object{{"session_id", *view.get("session_id")}};
    for (auto _ : state) benchmark::DoNotOptimize(fast::fast_action_dispatch(*store, "fast_get", request, false));
    state.SetLabel(std::to_string(report.size()) + " B");
}

// 100 sessions of 10 revisions each (start, then suspend and resume in turn).
void BM_FastList(benchmark::State& state) {
    const std::string report = typical_report();
    const vkr::bench::ScratchFolder dir = bench_dir("list");
    auto store = *fast::open_fast_store(bench_context(dir.path()));
    for (int s = 0; s < 100; ++s) {
        json::Value view = *fast::fast_action_dispatch(*store, "fast_start", intake_data(report), false);
        for (int r = 1; r < 10; ++r) {
            // Each reply replaces the view, so the expected revision is the one the last action
            // returned; a request built from the first view would carry an old revision. Odd steps
            // suspend and even ones resume, so after r = 9 every session has its start plus nine
            // actions and ends on a suspend.
            const json::Value request = json::Object{{"session_id", *view.get("session_id")},
                                                     {"expected_revision", *view.get("revision")}};
            view = *diagnostic::diagnostic_action(store->journal(), r % 2 ? "diagnostic_suspend" : "diagnostic_resume",
                                                  request);
        }
    }
    for (auto _ : state) {
        const json::Value listed = *fast::fast_action_dispatch(*store, "fast_list", json::Value(), false);
        if (listed.get("sessions")->as_array().size() != 100) state.SkipWithError("not 100 sessions");
    }
}

// Resolve before and link after one start of a session from a saved bundle.
void resolve_and_link(benchmark::State& state, input::Draft draft) {
    const vkr::bench::ScratchFolder folder = bench_dir("links");
    const std::filesystem::path& dir = folder.path();
    const std::filesystem::path store_path = dir / "dorer-inputs-v1.sqlite";
    // Copied now because the draft is moved into the bundle in the next statement, and the session
    // must start from the same text.
    const std::string text = draft.corrected_text;
    const json::Value bundle =
        *input::write_input_bundle(store_path, std::move(draft), recognition_db::PackSource::compiled_in_only());
    const std::string id = bundle.get("id")->as_string();
    ::setenv("VKR_DORER_PROTOTYPE_DATA_DIR", dir.c_str(), 1);
    // The calls to resolve and link below take no store path. The data directory variable set just
    // above points at this folder, where the bundle was written and where the fast store is opened
    // as well.
    auto fast_store = *fast::open_fast_store(bench_context(dir));
    json::Value data = intake_data(text);
    data.as_object().insert("input_bundle_id", id);
    json::Value start_data = data;
    // Runs before the start is dispatched, on the same object, so the dispatch sees the data as
    // this call leaves it. A start has no earlier session to look up, so the loader is empty. The
    // reference is kept for the linking in the loop.
    auto reference = *input::resolve_session_input_reference("fast_start", start_data, {});
    const json::Value started = *fast::fast_action_dispatch(*fast_store, "fast_start", start_data, false);
    // Ignores the path it is given and reads through the journal already open, so opening a
    // database for the load is not timed. It holds the store by reference and must not outlive
    // this function.
    const input::SessionLoader load = [&](const std::filesystem::path&, std::string_view session_id) {
        return diagnostic::load_session_journal(fast_store->journal(), session_id);
    };
    const json::Value get = json::Object{{"session_id", *started.get("session_id")},
                                         {"expected_revision", *started.get("revision")}};
    for (auto _ : state) {
        // The request and the reply are copied afresh so that each round begins from the same
        // input; the copying is part of the time. The link is asked for the same session and
        // reference each round.
        json::Value request = get;
        benchmark::DoNotOptimize(input::resolve_session_input_reference("fast_issue", request, load));
        json::Value reply = started;
        benchmark::DoNotOptimize(input::link_session_input_bundle(reply, "fast_get", reference));
    }
}

void BM_ResolveAndLinkPasted(benchmark::State& state) {
    const std::string report = typical_report();
    input::Draft draft{.method = "PASTE", .original_text = report, .corrected_text = report};
    resolve_and_link(state, std::move(draft));
}

// Six screenshots at the largest size a draft takes, with their readings.
void BM_ResolveAndLinkScreenshots(benchmark::State& state) {
    const std::string report = typical_report();
    json::Array artifacts;
    json::Array ocr;
    for (int i = 0; i < 6; ++i) {
        std::string png = "\x89PNG\r\n\x1A\n" + std::to_string(i);
        // Sized so that the base64 form comes just under 3,495,253 characters: 3,495,253 / 4 * 3 -
        // 16 is 2,621,423 bytes in whole-number division, which encodes to 3,495,232. The digit
        // after the signature makes the six images differ.
        png.resize(3'495'253 / 4 * 3 - 16, 'x');
        artifacts.emplace_back(json::Object{{"name", "shot" + std::to_string(i) + ".png"},
                                            {"mime", "image/png"},
                                            {"base64", text::base64_encode(png)}});
        // One reading per image, added in the same order as the artifacts.
        ocr.emplace_back(json::Object{{"raw_text", report}, {"layout_text", report}, {"passes", json::Array{}},
                                      {"selected_pass", 0}});
    }
    json::Value value = json::Object{{"method", "IMAGE"}, {"original_text", report}, {"corrected_text", report},
                                     {"artifacts", std::move(artifacts)}, {"ocr", std::move(ocr)},
                                     {"same_case_confirmed", true}, {"reviewed", true}};
    // The draft is read from JSON rather than filled in directly, so the record reader can refuse
    // it; the benchmark then reports the error code and stops before any store is made.
    Result<input::Draft> draft = shell::read_record<input::Draft>(value);
    if (!draft) {
        state.SkipWithError(draft.error().code.c_str());
        return;
    }
    resolve_and_link(state, std::move(*draft));
}

}  // namespace

// The arguments 0 and 1 are indexes into kSizes, not sizes; the label set in each benchmark shows
// the real byte count.
BENCHMARK(BM_AnalyzeDorerLocal)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastPreview)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FastGet)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
// With a fixed count the library does not call the function again to find a suitable number of
// rounds, so the 1,000 revisions of setup are written once per run. The screenshot benchmark gains
// in the same way from its large bundle being built once.
BENCHMARK(BM_FastList)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResolveAndLinkPasted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveAndLinkScreenshots)->Unit(benchmark::kMillisecond)->Iterations(3);
