/*
 * Compares where a page drew a marker with where its stored position projects to, first for one
 * sample and then over a whole run. check_dpi_transform reads the source, the view and the system
 * scale in a fixed order, stops at the first unusable value with a code, and otherwise returns a
 * JSON sample with the measured errors and two statuses. dpi_accuracy_summary later reads those
 * statuses, along with the copied source, native and view members, from samples that may have come
 * back from a file. The two share no state, only the member names and the table of checked scales,
 * so a renamed member has to change in both.
 */
#include "atlas_dpi/transform_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

namespace vkr::atlas_dpi {
namespace {

// This limit is inclusive and applies twice, to the miss in CSS pixels and to the same miss in
// photo pixels.
constexpr double kMaxErrorPx = 0.5;
constexpr double kSingularBelow = 1e-12;
// The gap leaves room for rounding only: a client point off by 1e-7 already counts as stale.
constexpr double kStaleAbove = 1e-10;
constexpr double kContextTolerance = 0.03;
// The positions in this table and the next one form the index into Group::combinations. Adding an
// entry means changing that array's size and, for zooms, the factor 3 in combination_index.
constexpr std::uint64_t kCheckedScales[] = {100, 125, 150};
constexpr std::int64_t kCheckedZooms[] = {100, 200, 400};
constexpr double kRotations[] = {0, 90, 180, 270};

// An absent key gives null, and the readers below turn null into their own codes, so a missing
// member is refused like a malformed one.
const json::Value* member(const json::Value& object, std::string_view key) { return object.get(key); }

json::Value number_pair(double first, double second) {
    return json::Value(json::Array{json::Value(first), json::Value(second)});
}

// The system's scaling counts only as a non-negative JSON integer.
std::optional<std::uint64_t> native_integer(const json::Value& native, std::string_view key) {
    const json::Value* value = native.get(key);
    if (value == nullptr || !value->is_unsigned()) return std::nullopt;
    return value->unsigned_value();
}

bool is_checked_scale(std::uint64_t scale) {
    return std::ranges::find(kCheckedScales, scale) != std::end(kCheckedScales);
}

// Both system values must agree with the page's ratio. With 150 percent and 144 dpi both come to
// 1.5, so a ratio of 1.5 holds and 1.25 does not. A scale outside the table, such as 175, is not
// consistent even when the ratio matches it.
bool context_consistent(const json::Value& native, double dpr) {
    const auto scale = native_integer(native, "monitor_scale_percent");
    const auto dpi = native_integer(native, "window_dpi");
    if (!scale || !dpi || !is_checked_scale(*scale)) return false;
    return std::abs(static_cast<double>(*dpi) / 96.0 - dpr) < kContextTolerance &&
           std::abs(static_cast<double>(*scale) / 100.0 - dpr) < kContextTolerance;
}

}  // namespace

Result<double> dpi_finite_number(const json::Value* value) {
    if (value == nullptr || !value->is_number()) return fail("DPI_NUMBER");
    const double number = *value->get_f64();
    // The finite check is needed beside the bound because a NaN compares false with everything.
    // The bound itself is refused: 1e9 fails.
    if (!std::isfinite(number) || std::abs(number) >= kNumberBound) return fail("DPI_NUMBER");
    return number;
}

Result<std::pair<double, double>> read_dpi_point(const json::Value* value) {
    const json::Array* elements = value ? value->if_array() : nullptr;
    // A wrong shape is "DPI_POINT", while a bad element in a proper pair is "DPI_NUMBER", so [1]
    // and [null, 100] get different codes.
    if (elements == nullptr || elements->size() != 2) return fail("DPI_POINT");
    const double first = VKR_TRY(dpi_finite_number(&(*elements)[0]));
    const double second = VKR_TRY(dpi_finite_number(&(*elements)[1]));
    return std::pair{first, second};
}

Result<json::Value> check_dpi_transform(const json::Value& source, const json::Value& view,
                                        const json::Value& native, std::string at) {
    const auto [u, v] = VKR_TRY(read_dpi_point(member(source, "normalized")));
    // Both ends are allowed, so markers on the photo's edges and corners pass.
    if (u < 0 || u > 1 || v < 0 || v > 1) return fail("DPI_SOURCE_COORDINATE");
    const auto [width, height] = VKR_TRY(read_dpi_point(member(source, "image_size")));
    if (width < 1 || width > 16'000 || height < 1 || height > 16'000) return fail("DPI_IMAGE_SIZE");

    const json::Value* matrix_value = member(view, "matrix");
    const json::Array* matrix = matrix_value ? matrix_value->if_array() : nullptr;
    if (matrix == nullptr || matrix->size() != 6) return fail("DPI_MATRIX");
    std::array<double, 6> m{};
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = VKR_TRY(dpi_finite_number(&(*matrix)[i]));
    const auto [a, b, c, d, e, f] = m;
    const double det = a * d - b * c;
    // This must stay ahead of the division by det further down.
    if (std::abs(det) < kSingularBelow) return fail("DPI_SINGULAR_MATRIX");

    const double sx = u * width, sy = v * height;
    // The six numbers are in CSS matrix order: a and b form the first column, c and d the second,
    // e and f the shift. With [2,0,0,2,-100,-50] the photo point (100, 50) lands on x = 2 * 100 -
    // 100 = 100 and y = 2 * 50 - 50 = 50.
    const double px = a * sx + c * sy + e, py = b * sx + d * sy + f;
    const auto [ox, oy] = VKR_TRY(read_dpi_point(member(view, "anchor_center_css")));
    const double dx = ox - px, dy = oy - py;
    const double error_css = std::hypot(dx, dy);
    // The error carried back through the inverse of the linear part, into photo pixels.
    const double ex = (dx * d - dy * c) / det, ey = (dy * a - dx * b) / det;
    // Zoom decides which of the two errors is stricter. A miss of 0.5 CSS pixels is 0.25 photo
    // pixels at zoom 2, but 1 photo pixel at zoom 0.5, which fails.
    const double error_source = std::hypot(ex, ey);

    const double dpr = VKR_TRY(dpi_finite_number(member(view, "device_pixel_ratio")));
    const double zoom = VKR_TRY(dpi_finite_number(member(view, "zoom")));
    // Both numbers are read before either range is tested, so a ratio that is no number is
    // reported ahead of a zoom out of range.
    if (dpr < 0.25 || dpr > 8 || zoom < 0.01 || zoom > 8) return fail("DPI_SCALE");
    const auto [pan_x, pan_y] = VKR_TRY(read_dpi_point(member(view, "pan_css")));
    // The crop only has to be a valid number; it takes no part in the projection and stays in the
    // copied view.
    VKR_TRY(dpi_finite_number(member(view, "crop_percent")));
    const double rotation = VKR_TRY(dpi_finite_number(member(view, "rotation")));
    if (std::ranges::find(kRotations, rotation) == std::end(kRotations)) return fail("DPI_ROTATION");
    const auto [cu, cv] = VKR_TRY(read_dpi_point(member(view, "client_normalized")));

    const bool stale_source = std::abs(u - cu) > kStaleAbove || std::abs(v - cv) > kStaleAbove;
    // Both columns of the matrix must scale as the view says it zooms.
    const double tolerance = 0.005 * std::max(zoom, 1.0);
    // The length of each column is its scale, which a rotation does not change: [0,2,-2,0] still
    // measures 2. At zoom 2 the tolerance is 0.01, so a column of 2.011 fails; below zoom 1 it
    // stays at 0.005.
    const bool zoom_consistent =
        std::abs(std::hypot(a, b) - zoom) < tolerance && std::abs(std::hypot(c, d) - zoom) < tolerance;
    const bool dpi_consistent = context_consistent(native, dpr);
    // The system scale is left out here. A sample without one can still pass as a transform and is
    // held back only in the accuracy status.
    const bool transform_passes = error_css <= kMaxErrorPx && error_source <= kMaxErrorPx && !stale_source &&
                                  zoom_consistent;
    const json::Value* visible = member(view, "anchor_visible");
    // Only a JSON true counts; a missing member or the number 1 means not visible.
    const bool anchor_visible = visible != nullptr && visible->get_bool() == true;
    std::string_view accuracy = !transform_passes                   ? "FAIL"
                                : dpi_consistent && anchor_visible ? "PASS_SAMPLE_ONLY"
                                                                    : "INSUFFICIENT_EVIDENCE";
    // Source, native and view are copied whole, because the summary regroups and recounts samples
    // from these copies alone.
    return json::Value(json::Object{
        {"accuracy_status", json::Value(accuracy)},
        {"at", json::Value(std::move(at))},
        {"delta_css", number_pair(dx, dy)},
        {"dpi_context_consistent", dpi_consistent},
        {"error_css_px", error_css},
        {"error_source_px", error_source},
        {"estimated_error_device_px", error_css * dpr},
        {"native", native},
        {"observed_anchor_css", number_pair(ox, oy)},
        {"os_scale_evidence", "GetScaleFactorForMonitor + GetDpiForWindow; DPR alone is not OS scale proof"},
        {"pan_css", number_pair(pan_x, pan_y)},
        {"physical_pad_ground_truth", "NOT_MEASURED"},
        {"predicted_anchor_css", number_pair(px, py)},
        {"source", source},
        {"stale_source", stale_source},
        {"thresholds", json::Value(json::Object{{"css_px", kMaxErrorPx}, {"original_px", kMaxErrorPx}})},
        {"transform_status", transform_passes ? "PASS" : "FAIL"},
        {"view", view},
        {"view_zoom_consistent", zoom_consistent},
    });
}

namespace {

// One marker, unchanged: the samples of the same case, photo and marker.
struct Group {
    json::Value case_ref, asset_sha256, marker_id;
    json::Value reference;  // the first sample's stored position
    // One flag for each scale and zoom pair, at the index from combination_index.
    std::array<bool, 9> combinations{};
};

// A missing object and a missing key both give JSON null, so samples without a source fall into
// one common group instead of stopping the summary.
json::Value member_or_null(const json::Value* object, std::string_view key) {
    const json::Value* value = object ? object->get(key) : nullptr;
    return value ? *value : json::Value();
}

// The zoom in whole percent, halves away from zero; below zero counts as zero. A stored run
// is read back from a file, so its zoom may be any number: far ones match no percent.
std::int64_t zoom_percent(double zoom) {
    const double percent = std::round(zoom * 100);
    // The negated comparison also catches NaN. The -1 matches no entry in the zoom table.
    if (!(percent < 1e6)) return -1;
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(percent));
}

std::optional<std::size_t> combination_index(std::uint64_t scale, std::int64_t zoom) {
    const auto s = std::ranges::find(kCheckedScales, scale);
    const auto z = std::ranges::find(kCheckedZooms, zoom);
    if (s == std::end(kCheckedScales) || z == std::end(kCheckedZooms)) return std::nullopt;
    // Scale picks the row and zoom the column: 125 percent at zoom 200 is 1 * 3 + 1 = 4, and 150
    // at 400 is 8, the last slot.
    return static_cast<std::size_t>((s - std::begin(kCheckedScales)) * 3 + (z - std::begin(kCheckedZooms)));
}

}  // namespace

void dpi_accuracy_summary(json::Value& run) {
    static const json::Array kNoSamples;
    const json::Value* samples_value = run.get("samples");
    const json::Array& samples = samples_value && samples_value->is_array() ? samples_value->as_array() : kNoSamples;
    std::vector<Group> groups;
    bool any_fail = false, coordinate_changed = false;
    for (const json::Value& sample : samples) {
        const json::Value* source = sample.get("source");
        json::Value case_ref = member_or_null(source, "case_ref");
        json::Value asset_sha256 = member_or_null(source, "asset_sha256");
        json::Value marker_id = member_or_null(source, "marker_id");
        json::Value normalized = member_or_null(source, "normalized");
        auto group = std::ranges::find_if(groups, [&](const Group& g) {
            return g.case_ref == case_ref && g.asset_sha256 == asset_sha256 && g.marker_id == marker_id;
        });
        if (group == groups.end()) {
            groups.push_back({std::move(case_ref), std::move(asset_sha256), std::move(marker_id), normalized, {}});
            // push_back may move the vector's storage, so the iterator is taken again.
            group = groups.end() - 1;
        } else if (!(group->reference == normalized)) {
            // The positions are compared as JSON values, so [1,0] and [1.0,0] count as a change.
            // Samples that did not pass are compared too.
            coordinate_changed = true;
        }
        const json::Value* transform = sample.get("transform_status");
        if (transform && transform->get_string() == "FAIL") any_fail = true;
        const json::Value* accuracy = sample.get("accuracy_status");
        // Only passing samples fill a combination. The failure and position checks have to come
        // before this skip, or failed samples would go unnoticed.
        if (!accuracy || accuracy->get_string() != "PASS_SAMPLE_ONLY") continue;
        const json::Value* native = sample.get("native");
        const json::Value* scale = native ? native->get("monitor_scale_percent") : nullptr;
        const json::Value* view = sample.get("view");
        const json::Value* zoom = view ? view->get("zoom") : nullptr;
        if (!scale || !scale->is_unsigned() || !zoom || !zoom->is_number()) continue;
        if (auto index = combination_index(scale->unsigned_value(), zoom_percent(*zoom->get_f64()))) {
            group->combinations[*index] = true;
        }
    }
    // One group must hold all nine by itself; combinations spread over two markers do not add up.
    const bool complete = std::ranges::any_of(groups, [](const Group& g) {
        return std::ranges::all_of(g.combinations, [](bool seen) { return seen; });
    });
    // A failure or a moved marker outweighs a complete set, so further good samples cannot turn
    // such a run into a pass.
    std::string_view verdict = any_fail || coordinate_changed ? "FAIL" : complete ? "PASS" : "INSUFFICIENT_EVIDENCE";
    json::Value summary(json::Object{
        {"DPI_COORDINATE_ACCURACY", json::Value(verdict)},
        {"MULTI_MONITOR_DPI", "NOT_TESTED"},
        {"interpretation",
         "Projection/anchor consistency with authoritative stored coordinates. Does not verify a real component "
         "location or all multi-monitor transitions."},
        {"knowledge_updated", false},
        {"required_matrix",
         "same existing marker, native monitor scales100/125/150 x zoom100/200/400; no emulation substitutes"},
        {"samples", static_cast<std::uint64_t>(samples.size())},
        {"source_coordinate_changed", coordinate_changed},
        {"verified_promoted", false},
    });
    // This comes last because samples refers into the run that is changed here. A run that is not
    // an object gets no summary.
    if (json::Object* object = run.if_object()) object->insert("summary", std::move(summary));
}

}  // namespace vkr::atlas_dpi
