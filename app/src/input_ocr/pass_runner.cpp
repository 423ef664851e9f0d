#include "input_ocr/pass_runner.h"

#include <sched.h>

#include <set>
#include <string>
#include <vector>

#include "input_ocr/ocr_clock.h"
#include "input_ocr/pass_observations.h"
#include "input_ocr/pass_pool.h"
#include "input_ocr/recovery_passes.h"
#include "json/value_ops.h"
#include "ocr_observation/pass_rank.h"
#include "reader_analysis/count_reports.h"

namespace vkr::input_ocr {
namespace {

using ocr::ObservationCache;
using ocr::OcrPassRankKey;

constexpr std::string_view kTimingKeys[] = {"decode_ms", "preprocess_ms", "ocr_ms", "collect_layout_ms", "pass_total_ms"};

const json::Value* timing_member(const json::Value& pass, std::string_view key) {
    const json::Value* timing = pass.get("timing");
    return timing ? timing->get(key) : nullptr;
}

double timing_ms(const json::Value& pass, std::string_view key) {
    const json::Value* value = timing_member(pass, key);
    return value ? value->get_f64().value_or(0) : 0;
}

// Two passes share a trace when their `trace_sequence` values are equal JSON, a missing
// value counting as null: a copy of the first pass shares the first pass's trace.
bool share_trace(const json::Value& a, const json::Value& b) {
    const json::Value* ta = timing_member(a, "trace_sequence");
    const json::Value* tb = timing_member(b, "trace_sequence");
    return json::json_value_eq(ta ? *ta : json::Value(), tb ? *tb : json::Value());
}

std::uint64_t unsigned_member(const json::Value& pass, std::string_view key) {
    const json::Value* value = pass.get(key);
    return value ? value->get_u64().value_or(0) : 0;
}

Result<OcrPassRankKey> rank_of(ObservationCache& memo, const json::Value& pass) {
    const json::Value* observation = VKR_TRY(observe_pass(memo, pass));
    return ocr::ocr_pass_rank_key(pass, *observation);
}

// ---- the first pass and the x2 pair -------------------------------------------------------

// A pass of the pair that fails, or whose thread ended abnormally, is replaced by a copy of
// the first pass; its error goes.
json::Value pass_or_first(Result<json::Value> pass, const json::Value& first) {
    return pass ? std::move(*pass) : first;
}

// ---- raw-text variants ------------------------------------------------------------------

// A copy of each pass that reads its engine-order text as its layout text, kept only when
// that copy ranks strictly higher than its source.
Result<json::Array> raw_text_variants(const json::Array& passes, ObservationCache& memo) {
    json::Array kept;
    for (const json::Value& pass : passes) {
        json::Value copy = pass;
        const json::Value* raw = pass.get("raw_text");
        copy.as_object().insert("layout_text", raw ? *raw : json::Value());
        const json::Value* raw_observation = VKR_TRY(observe_pass(memo, copy));
        const json::Value* layout_observation = VKR_TRY(observe_pass(memo, pass));
        if (ocr::has_complete_smc_sensor_array(*raw_observation) &&
            !ocr::has_complete_smc_sensor_array(*layout_observation)) {
            std::vector<std::string_view> fields;
            for (std::string_view field : kDeviceFields) {
                if (has_device_field(*layout_observation, field)) fields.push_back(field);
            }
            copy.as_object().insert("same_pass_metadata_fields", json::json_array_from_strs(fields));
        }
        const OcrPassRankKey copy_rank = VKR_TRY(ocr::ocr_pass_rank_key(copy, *raw_observation));
        const OcrPassRankKey pass_rank = VKR_TRY(ocr::ocr_pass_rank_key(pass, *layout_observation));
        if (copy_rank > pass_rank) {
            copy.as_object().insert("layout_normalization", kEngineLineOrderNormalization);
            kept.push_back(std::move(copy));
        }
    }
    return kept;
}

// Whether the text of a pass of the whole picture holds more than one report, as the reader
// reads it pasted.
Result<bool> shows_several_reports(const json::Array& passes) {
    for (const json::Value& pass : passes) {
        const json::Value* text = pass.get("layout_text");
        if (!reads_whole_picture(pass) || text == nullptr || !text->is_string()) continue;
        if (VKR_TRY(dorer::text_holds_several_reports(*text->if_string()))) return true;
    }
    return false;
}

// ---- choosing and reporting ---------------------------------------------------------------

Result<std::size_t> best_pass(const json::Array& passes, std::size_t selectable, ObservationCache& memo) {
    std::size_t best = 0;
    std::optional<OcrPassRankKey> best_rank;
    for (std::size_t i = 0; i < selectable && i < passes.size(); ++i) {
        const OcrPassRankKey rank = VKR_TRY(rank_of(memo, passes[i]));
        if (!best_rank || rank > *best_rank) {  // of equal keys the earliest stays
            best = i;
            best_rank = rank;
        }
    }
    return best;
}

Result<json::Value> field_disagreements(const json::Array& passes, ObservationCache& memo) {
    json::Array disagreements;
    for (std::string_view field : kDeviceFields) {
        std::set<std::string> values;
        for (const json::Value& pass : passes) {
            const json::Value* observation = VKR_TRY(observe_pass(memo, pass));
            if (auto value = device_field(*observation, field)) values.emplace(*value);
        }
        if (values.size() >= 2) {
            disagreements.push_back(
                json::Object{{"field", field}, {"values", json::json_array_from_string_set(values)}});
        }
    }
    return json::Value(std::move(disagreements));
}

struct PairTiming {
    bool parallel = false;
    double wall_ms = 0;
    double overlap_ms = 0;
};

json::Value worker_timing(const json::Array& passes, const PairTiming& pair, double worker_total_ms) {
    // Each pass actually run counts once: copies share their source's trace.
    std::set<std::uint64_t> seen;
    double sums[std::size(kTimingKeys)] = {};
    for (const json::Value& pass : passes) {
        const json::Value* trace = timing_member(pass, "trace_sequence");
        const std::optional<std::uint64_t> sequence = trace ? trace->get_u64() : std::nullopt;
        if (!sequence || !seen.insert(*sequence).second) continue;
        for (std::size_t k = 0; k < std::size(kTimingKeys); ++k) sums[k] += timing_ms(pass, kTimingKeys[k]);
    }
    json::Object sum_unique_passes;
    if (!seen.empty()) {
        for (std::size_t k = 0; k < std::size(kTimingKeys); ++k) {
            sum_unique_passes.insert(std::string(kTimingKeys[k]), sums[k]);
        }
    }
    const double pass_total_sum = sums[std::size(kTimingKeys) - 1];
    return json::Object{
        {"initial_pair_overlap_ms", pair.overlap_ms},
        {"initial_pair_parallel", pair.parallel},
        {"initial_pair_wall_ms", pair.wall_ms},
        {"selection_and_analysis_ms", std::max(worker_total_ms + pair.overlap_ms - pass_total_sum, 0.0)},
        {"sum_unique_passes", std::move(sum_unique_passes)},
        {"unique_pass_count", static_cast<std::uint64_t>(seen.size())},
        {"worker_total_ms", worker_total_ms},
    };
}

}  // namespace

std::optional<unsigned> available_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

Result<json::Value> ocr_run_passes(const PassRecognizer& recognize, std::optional<unsigned> processors,
                                   const recognition_db::PackSource& packs, std::function<void()> warm_up) {
    const auto t0 = OcrClock::now();
    ObservationCache memo(packs);
    PassPool pool(recognize, pass_helpers_for(processors), std::move(warm_up));

    // The pair does not depend on the first pass's reading, only on its success. With
    // helpers it starts as soon as the first pass is about to recognise (the picture has
    // decoded and the engine is ready), so the three recognitions run at the same time;
    // a first pass that reports no such moment is followed by the pair once it has
    // succeeded. The pair never runs after a first pass that failed before recognising.
    std::shared_ptr<PassPool::Pending> colour, otsu;
    OcrClock::time_point t1;
    const auto start_pair = [&] {
        if (colour) return;
        t1 = OcrClock::now();
        colour = pool.start(OcrPassRequest{.scale = 2});
        otsu = pool.start(OcrPassRequest{.scale = 2, .grayscale_otsu = true});
    };
    OcrPassRequest first_request{.scale = 1};
    if (pool.has_helpers()) first_request.before_recognition = start_pair;
    Result<json::Value> first_outcome = pool.run(first_request);
    if (!first_outcome) {
        if (colour) {
            pool.discard(colour);
            pool.discard(otsu);
        }
        return std::unexpected(first_outcome.error());
    }
    json::Value first = std::move(*first_outcome);
    start_pair();

    const std::uint64_t long_side = std::max(unsigned_member(first, "width"), unsigned_member(first, "height"));
    const OcrPassRequest x3_request{.scale = 3};
    std::optional<Result<json::Value>> x3;
    // With helpers, the calling thread reads the x3 pass while they read the pair.
    if (long_side < kLargePictureLongSide && pool.has_helpers()) x3 = pool.run(x3_request);
    json::Value pair_colour = pass_or_first(pool.wait(colour), first);
    json::Value pair_otsu = pass_or_first(pool.wait(otsu), first);
    PairTiming pair_timing{pool.has_helpers(), milliseconds_since(t1), 0};
    if (pair_timing.parallel && !share_trace(pair_colour, first) && !share_trace(pair_otsu, first)) {
        pair_timing.overlap_ms = std::max(
            timing_ms(pair_colour, "pass_total_ms") + timing_ms(pair_otsu, "pass_total_ms") - pair_timing.wall_ms, 0.0);
    }
    if (long_side < kLargePictureLongSide && !x3) x3 = pool.run(x3_request);

    json::Array passes;
    passes.push_back(first);
    passes.push_back(std::move(pair_colour));
    passes.push_back(std::move(pair_otsu));
    if (x3 && *x3) passes.push_back(std::move(**x3));

    bool family_known = false;
    for (const json::Value& pass : passes) {
        if (VKR_TRY(rank_of(memo, pass)).family_known) {
            family_known = true;
            break;
        }
    }
    // A band around one report's header would stand for a picture of several reports (a
    // forum post, a customer's message): its text would read as that one report alone.
    if (!family_known && !VKR_TRY(shows_several_reports(passes))) run_header_band_search(passes, pool);

    json::Array variants = VKR_TRY(raw_text_variants(passes, memo));
    for (json::Value& variant : variants) passes.push_back(std::move(variant));
    const std::size_t selectable = passes.size();

    bool complete = false;
    for (const json::Value& pass : passes) {
        if (has_all_device_fields(*VKR_TRY(observe_pass(memo, pass)))) {
            complete = true;
            break;
        }
    }
    if (!complete) VKR_TRY(run_field_recovery(passes, memo, pool, long_side));

    const std::size_t best = VKR_TRY(best_pass(passes, selectable, memo));
    json::Value disagreements = VKR_TRY(field_disagreements(passes, memo));
    const double worker_total_ms = milliseconds_since(t0);

    json::Value result = passes[best];
    json::Object& members = result.as_object();
    members.insert("worker_timing", worker_timing(passes, pair_timing, worker_total_ms));
    members.insert("field_disagreements", std::move(disagreements));
    members.insert("selected_pass", static_cast<std::uint64_t>(best));
    members.insert("selection_policy", kSelectionPolicy);
    members.insert("passes", std::move(passes));
    return result;
}

Result<json::Value> ocr_run_passes(const PassPlatform& platform, std::span<const std::uint8_t> image,
                                   std::uint32_t rotation) {
    SharedPicture picture(platform.imaging, image);
    PassPlatform shared = platform;
    shared.shared = &picture;
    const PassRecognizer recognize = [&](const OcrPassRequest& request) {
        return ocr_recognize_image(shared, image, rotation, request);
    };
    // Each helper makes its engine while the first pass decodes the picture.
    const auto warm_up = [&] { (void)platform.engine.prepare_for_this_thread(); };
    return ocr_run_passes(recognize, available_processor_count(), platform.packs, warm_up);
}

}  // namespace vkr::input_ocr
