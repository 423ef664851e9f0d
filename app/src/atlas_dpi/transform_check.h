#pragma once
// The two computations behind the display-scaling checks: one sample (where the page drew a
// marker against where its stored position projects to) and the verdict over a whole run.
// Pure apart from the sample's timestamp, which the caller hands in.
//
// Codes: "DPI_POINT", "DPI_NUMBER", "DPI_SOURCE_COORDINATE", "DPI_IMAGE_SIZE",
// "DPI_MATRIX", "DPI_SINGULAR_MATRIX", "DPI_SCALE", "DPI_ROTATION".
#include <string>
#include <utility>

#include "base/error.h"
#include "json/value.h"

namespace vkr::atlas_dpi {

// Every number read here is finite and below this in magnitude.
inline constexpr double kNumberBound = 1e9;

Result<double> dpi_finite_number(const json::Value* value);
Result<std::pair<double, double>> read_dpi_point(const json::Value* value);

// The sample of one marker: `source` built from the store, `view` sent by the page,
// `native` the system's own scaling; `at` is the sample's RFC 3339 time.
Result<json::Value> check_dpi_transform(const json::Value& source, const json::Value& view,
                                        const json::Value& native, std::string at);

// Sets the run's `summary` to the verdict over its samples. Never fails.
void dpi_accuracy_summary(json::Value& run);

}  // namespace vkr::atlas_dpi
