#pragma once
// Recovery passes: when the first readings of a screenshot miss the panic header or the
// device fields, a few more recognitions aimed at where those usually stand. They only
// append passes to the run's list; a recovery pass that fails is dropped, and a search that
// meets a pass without the members it needs ends without passes.
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "input_ocr/ocr_pass_request.h"
#include "input_ocr/pass_pool.h"
#include "json/value.h"
#include "ocr_observation/observation_cache.h"

namespace vkr::input_ocr {

// Pictures whose long side is below this get the fixed-band field recovery; larger ones
// the metadata recovery (and no x3 pass in the runner).
inline constexpr std::uint64_t kLargePictureLongSide = 1400;

// A header line names the panic and the CPU: its text holds "dorer" (or the "panic" a
// report writes) and "cpu", anywhere, in any order and ASCII letter case.
bool is_header_line(std::string_view text);

// One or two digits, a dot, one or two digits, and optionally a dot and one or two digits
// more ("17.4.1", "9.3"); nothing else.
bool is_version_number(std::string_view word);

// Two passes at scale 4 (colour, then Otsu) over a full-width band around the first header
// line found in the upper part of a whole-picture pass. Called when no pass so far
// recognised a panic family. The passes of one step run at the same time where the pool has
// helpers.
void run_header_band_search(json::Array& passes, PassPool& pool);

// Called when no pass read all three device fields. Below kLargePictureLongSide: two
// field-recovery passes (scale 3, then 4) over the fixed header band. From it up: when the
// passes agree on one model identifier and miss an iOS field, two metadata-strip passes,
// and when the field is still missing, two passes around an "OS" word and its version.
// Fails only on a fault of the observations.
Status run_field_recovery(json::Array& passes, ocr::ObservationCache& memo, PassPool& pool, std::uint64_t long_side);

}  // namespace vkr::input_ocr
