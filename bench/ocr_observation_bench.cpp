// The literal observation of a pasted or OCR text, and the observation of one photographed
// report from nine OCR passes. A 100 KB report and a 2 MiB text of report-like lines show
// how the text observation scales (every pattern runs under the JIT over a text validated
// once, so 2 MiB should cost about twenty times 100 KB); the pass observation shows what the
// per-call cache saves when passes repeat texts.
#include <benchmark/benchmark.h>

#include <string>

#include "json/value.h"
#include "ocr_observation/pass_observation.h"
#include "ocr_observation/text_observation.h"

namespace {

const vkr::recognition_db::PackSource& kPacks = vkr::recognition_db::PackSource::compiled_in_only();

constexpr std::string_view kHeader =
    R"x({"bug_type":"210","timestamp":"2024-05-02 10:11:12.00 +0700","os_version":"iPhone OS 17.4.1 (21E236)",)x"
    R"("incident_id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9"})"
    "\n\"product\" : \"iPhone12,1\"\n"
    "panic(cpu 1 caller 0xfffffff0270a1b2c): SMC PANIC - ASSERTION FAILED: target.cpp:77\n"
    "S. sensor array 0-3 is 0x40, 0x0, 7, Ox1F\n";

// Report-like filler: kext lines, addresses, model-looking words, after the first section.
std::string report_of_size(std::size_t size) {
    std::string text(kHeader);
    text += "Debugger message: panic\nLoaded kexts:\n";
    const std::string line = "com.apple.driver.AppleSMC 3.1.9 iPhone12,1 iPhoneOS 0xfffffff0270a1b2c Ox12 kernel: x\n";
    while (text.size() < size) text += line;
    text.resize(size);
    return text;
}

void BM_TextObservation(benchmark::State& state) {
    const std::string text = report_of_size(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::ocr_dorer_observation(text, kPacks));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextObservation)->Arg(100 * 1024)->Arg(2 * 1024 * 1024)->Unit(benchmark::kMillisecond);

// One line packed with model-looking tokens and no label: the glyph reading of the model
// must stay linear in the line's length (doubling the size should double the time).
void BM_TextObservationPackedTokenLine(benchmark::State& state) {
    std::string text = "x";
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += " iPhone1";
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::ocr_dorer_observation(text, kPacks));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextObservationPackedTokenLine)->Arg(256 * 1024)->Arg(512 * 1024)->Arg(1024 * 1024)->Arg(2 * 1024 * 1024)->Unit(benchmark::kMillisecond);

// Lines whose field label is followed by a long blank run and then something else: every
// label pattern fails on each of them, which must cost time linear in the run.
void BM_TextObservationBlankRunLabels(benchmark::State& state) {
    const std::string line = "product" + std::string(200, ' ') + "iPhone1l,1\niOS" + std::string(3000, ' ') +
                             "x , : . iPhone\nBuild" + std::string(2000, ' ') + "x , : iPhone\n";
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) text += line;
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::ocr_dorer_observation(text, kPacks));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextObservationBlankRunLabels)->Arg(1024 * 1024)->Arg(2 * 1024 * 1024)->Unit(benchmark::kMillisecond);

// One 20 KB screenshot text read by nine passes: three distinct readings (colour, grayscale
// and a thresholded copy that lost a full stop), three times each at different scales.
void BM_PassObservationNinePasses(benchmark::State& state) {
    const std::string text = report_of_size(20 * 1024);
    std::string thresholded = text;
    thresholded.replace(thresholded.find("17.4.1"), 6, "17.41");
    std::string grayscale = text;
    grayscale.replace(grayscale.find("iPhone12,1"), 10, "WiPhone12.1");
    vkr::json::Array passes;
    for (std::uint64_t i = 0; i < 9; ++i) {
        const std::string& layout = i % 3 == 0 ? text : (i % 3 == 1 ? grayscale : thresholded);
        passes.emplace_back(vkr::json::Object{{"engine", "Windows.Media.Ocr"},
                                              {"layout_text", layout},
                                              {"preprocessing", i % 3 == 2 ? "GRAYSCALE_OTSU_DERIVATIVE_ONLY" : "COLOR"},
                                              {"timing", vkr::json::Object{{"trace_sequence", i}}}});
    }
    const vkr::json::Value ocr =
        vkr::json::Array{vkr::json::Object{{"layout_text", text}, {"passes", vkr::json::Value(std::move(passes))}}};
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::ocr_observe_passes(text, ocr, kPacks));
}
BENCHMARK(BM_PassObservationNinePasses)->Unit(benchmark::kMillisecond);

// One pass whose layout reads a version on every line and whose list of allowed recovery
// fields is long: the list is read once per pass, not once per reading.
void BM_PassObservationLongAllowedList(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    std::string layout;
    while (layout.size() < size) layout += "iOS 1.1\n";
    vkr::json::Array allowed(size / 8, vkr::json::Value("x"));
    allowed.emplace_back("ios_version");
    const vkr::json::Value ocr = vkr::json::Array{vkr::json::Object{
        {"layout_text", layout},
        {"passes", vkr::json::Array{vkr::json::Object{{"allowed_recovery_fields", vkr::json::Value(std::move(allowed))},
                                                      {"engine", "Windows.Media.Ocr"},
                                                      {"layout_text", layout}}}}}};
    for (auto _ : state) benchmark::DoNotOptimize(vkr::ocr::ocr_observe_passes(layout, ocr, kPacks));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * layout.size()));
}
BENCHMARK(BM_PassObservationLongAllowedList)->Arg(128 * 1024)->Arg(256 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
