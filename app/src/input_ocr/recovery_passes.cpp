/*
 * Decides which extra recognition passes a picture needs, runs them through the pool and appends
 * the successful ones to the shared `passes` array. One entry point looks for a header line and
 * reads the band around it again; the other tries to recover device fields, by a method chosen
 * from the picture's long side. Positions found in a pass are divided by its scale to get view
 * units, then by the view size to get the fractions a region is made of. Pointers into `passes`
 * must not be used after an append.
 */
#include "input_ocr/recovery_passes.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "input_ocr/pass_observations.h"
#include "json/value_ops.h"
#include "text/report_wording.h"
#include "text/utf8.h"

namespace vkr::input_ocr {
namespace {

std::optional<double> number_member(const json::Value& object, std::string_view key) {
    const json::Value* value = object.get(key);
    return value ? value->get_f64() : std::nullopt;
}

std::string_view string_member(const json::Value& object, std::string_view key) {
    const json::Value* value = object.get(key);
    return value && value->is_string() ? std::string_view(*value->if_string()) : std::string_view();
}

// What a search reads of a whole-picture pass; none when a member is missing or mistyped.
struct PassFrame {
    double scale = 0;
    double view_width = 0;
    double view_height = 0;
    // Borrowed from the pass, so the frame is valid only while that pass stays in place.
    const json::Array* lines = nullptr;
};

std::optional<PassFrame> pass_frame(const json::Value& pass) {
    const auto scale = number_member(pass, "scale");
    const auto view_width = number_member(pass, "view_width");
    const auto view_height = number_member(pass, "view_height");
    const json::Value* lines = pass.get("lines");
    if (!scale || !view_width || !view_height || lines == nullptr || !lines->is_array()) return std::nullopt;
    return PassFrame{*scale, *view_width, *view_height, lines->if_array()};
}

// The rect of a word; none when `y`, `height` or (when asked) `x` is not a number.
struct WordRect {
    double x = 0, y = 0, height = 0;
};
std::optional<WordRect> word_rect(const json::Value& word, bool needs_x) {
    const json::Value* rect = word.get("rect");
    if (rect == nullptr) return std::nullopt;
    const auto x = number_member(*rect, "x");
    const auto y = number_member(*rect, "y");
    const auto height = number_member(*rect, "height");
    if ((needs_x && !x) || !y || !height) return std::nullopt;
    // A missing x reads as 0, which only a caller that passed `needs_x` as false can meet.
    return WordRect{x.value_or(0), *y, *height};
}

// Appends the passes that succeed, each marked with the fields the observations may take
// from it when `allowed` is given.
void run_and_append(json::Array& passes, PassPool& pool, std::initializer_list<OcrPassRequest> requests,
                    const std::vector<std::string_view>* allowed = nullptr) {
    for (Result<json::Value>& pass : pool.run_all(std::span(requests.begin(), requests.size()))) {
        // A failed pass is dropped without an error, so the other requests of the same batch still
        // count.
        if (!pass) continue;
        if (allowed) pass->as_object().insert("allowed_recovery_fields", json::json_array_from_strs(*allowed));
        passes.push_back(std::move(*pass));
    }
}

// The fields of `fields` that no pass's observation has read.
Result<std::vector<std::string_view>> fields_missing_everywhere(const json::Array& passes, ocr::ObservationCache& memo,
                                                                const std::vector<std::string_view>& fields) {
    // Starts from the full list and strikes out whatever any pass has read; the order of `fields`
    // is kept.
    std::vector<std::string_view> missing = fields;
    for (const json::Value& pass : passes) {
        const json::Value* observation = VKR_TRY(observe_pass(memo, pass));
        std::erase_if(missing, [&](std::string_view field) { return has_device_field(*observation, field); });
    }
    return missing;
}

// NotHere lets the caller try the next pass, while Abandoned, given for malformed words, ends the
// search over all passes.
enum class Search { Found, NotHere, Abandoned };

// The band around an "OS" word followed by a version number, in the upper part of one
// whole-picture pass.
Search find_version_region(const PassFrame& frame, OcrRegion& region) {
    for (const json::Value& line : *frame.lines) {
        const json::Value* words_value = line.get("words");
        if (words_value == nullptr || !words_value->is_array()) return Search::Abandoned;
        const json::Array& words = words_value->as_array();
        // Written as `i + 1 < size` because `size - 1` would wrap around for an empty word list.
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            const std::string_view os = string_member(words[i], "text");
            if (!text::equals_ascii_ci(os, "os") ||
                !is_version_number(string_member(words[i + 1], "text"))) {
                continue;
            }
            const auto rect = word_rect(words[i], true);
            if (!rect) return Search::Abandoned;
            const double x = rect->x / frame.scale, y = rect->y / frame.scale, h = rect->height / frame.scale;
            // A pair too far down is skipped, and the search goes on with the words after it.
            if (y > 0.45 * frame.view_height) continue;
            // With a view of 1000 by 2000 and the word at x 300, y 400, height 20, the band runs
            // from 0 to 750 across and from 364 to 490 down, which gives the region 0, 0.182,
            // 0.75, 0.063. The clamps keep it inside the view.
            const double left = std::max(x - 0.5 * frame.view_width, 0.0);
            const double top = std::max(y - 1.8 * h, 0.0);
            const double right = std::min(x + 0.45 * frame.view_width, frame.view_width);
            const double bottom = std::min(y + 4.5 * h, frame.view_height);
            region = OcrRegion{left / frame.view_width, top / frame.view_height, (right - left) / frame.view_width,
                               (bottom - top) / frame.view_height};
            return Search::Found;
        }
    }
    return Search::NotHere;
}

// Works in two rounds: first the strip requests without a region, then, if a field is still
// missing, the same requests on a region located through an "OS" word.
Status run_metadata_recovery(json::Array& passes, ocr::ObservationCache& memo, PassPool& pool) {
    std::set<std::string> models;
    for (const json::Value& pass : passes) {
        const json::Value* observation = VKR_TRY(observe_pass(memo, pass));
        if (auto model = device_field(*observation, kModelIdentifier)) models.emplace(*model);
    }
    const std::vector<std::string_view> missing = VKR_TRY(fields_missing_everywhere(passes, memo, {kIosVersion, kIosBuild}));
    // Passes that agree on the model count once in the set. With no model read, or with two
    // different ones, nothing more is run.
    if (models.size() != 1 || missing.empty()) return ok();

    OcrPassRequest strip{.scale = 3, .field_recovery = true, .metadata_strip = true};
    OcrPassRequest strip_x4 = strip;
    strip_x4.scale = 4;
    // The new passes are marked with the missing fields only: if just the build is missing, they
    // are not allowed to supply a version.
    run_and_append(passes, pool, {strip, strip_x4}, &missing);

    // Asked again because the strips were appended to `passes`; the second round is then marked
    // with the shorter list.
    const std::vector<std::string_view> still_missing = VKR_TRY(fields_missing_everywhere(passes, memo, missing));
    if (still_missing.empty()) return ok();

    for (const json::Value& pass : passes) {
        if (!reads_whole_picture(pass)) continue;
        const auto frame = pass_frame(pass);
        // Giving up is not an error: the passes gathered so far stay and the status is ok.
        if (!frame) return ok();
        OcrRegion region;
        const Search search = find_version_region(*frame, region);
        if (search == Search::Abandoned) return ok();
        if (search == Search::NotHere) continue;
        // Only the region is changed, so both requests keep their own scale and the strip setting.
        strip.region = strip_x4.region = region;
        break;
    }
    // The region is set only when the search found one. Appending waits until the loop is over,
    // since it can move the passes being iterated.
    if (strip.region) run_and_append(passes, pool, {strip, strip_x4}, &still_missing);
    return ok();
}

}  // namespace

bool is_header_line(std::string_view text) {
    using text::LetterCase;
    // Both pieces must occur in the line, in either order.
    return text::find_report_literal(text, "dorer", 0, LetterCase::ascii_folded) != std::string_view::npos &&
           text::find_ascii_ci(text, "cpu") != std::string_view::npos;
}

bool is_version_number(std::string_view word) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    int groups = 0;
    std::size_t at = 0;
    while (true) {
        const std::size_t group_start = at;
        while (at < word.size() && is_digit(word[at])) ++at;
        // Each group needs one or two digits, so an empty word, "17." and "100.1" all fail here.
        if (at - group_start < 1 || at - group_start > 2) return false;
        ++groups;
        if (at == word.size()) return groups >= 2;
        if (word[at] != '.' || groups == 3) return false;
        ++at;
    }
}

void run_header_band_search(json::Array& passes, PassPool& pool) {
    const std::size_t searched = passes.size();  // passes appended here are never searched
    for (std::size_t p = 0; p < searched; ++p) {
        if (!reads_whole_picture(passes[p])) continue;
        const auto frame = pass_frame(passes[p]);
        if (!frame) return;
        for (const json::Value& line : *frame->lines) {
            if (!is_header_line(string_member(line, "text"))) continue;
            const json::Value* words = line.get("words");
            // A header line without usable words ends the whole search, whereas one that sits too
            // low only moves it on to the next line.
            if (words == nullptr || !words->is_array() || words->as_array().empty()) return;
            // The x is not asked for because the band spans the full width.
            const auto rect = word_rect(words->as_array().front(), false);
            if (!rect) return;
            const double y = rect->y / frame->scale;
            if (y > 0.6 * frame->view_height) continue;
            const double h = rect->height / frame->scale;
            const double top = std::max(y - 1.2 * h, 0.0);
            // With a view height of 2000, y 300 and h 20, the band runs from 276 to 300 + 180 =
            // 480. With h 10 the 8 percent floor takes over and it reaches 300 + 160 = 460.
            const double bottom = std::min(y + std::max(9 * h, 0.08 * frame->view_height), frame->view_height);
            OcrPassRequest band{.scale = 4,
                                .region = OcrRegion{0, top / frame->view_height, 1, (bottom - top) / frame->view_height}};
            OcrPassRequest band_otsu = band;
            band_otsu.grayscale_otsu = true;
            run_and_append(passes, pool, {band, band_otsu});
            // Stops at the first band, and must: the append may have moved the passes that `frame`
            // and `line` point into.
            return;
        }
    }
}

Status run_field_recovery(json::Array& passes, ocr::ObservationCache& memo, PassPool& pool, std::uint64_t long_side) {
    if (long_side >= kLargePictureLongSide) return run_metadata_recovery(passes, memo, pool);
    // Below the threshold both passes run without checking what is missing, and they carry no list
    // of allowed fields.
    run_and_append(passes, pool,
                   {OcrPassRequest{.scale = 3, .field_recovery = true}, OcrPassRequest{.scale = 4, .field_recovery = true}});
    return ok();
}

}  // namespace vkr::input_ocr
