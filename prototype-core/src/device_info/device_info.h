#pragma once
// Which iPhone model, iOS version and iOS build a report comes from. No source is
// preferred over another: a fact is given only when every place that mentions it agrees,
// and a disagreement is listed instead of resolved.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dorer_core/dorer_log.h"
#include "json/value.h"
#include "record_lists/capped_list.h"

namespace vkr::dorer {

struct CutJsonReport;

// Values of one fact past this many are not listed, in `observed_values` or in a conflict's
// `values` (`<list>_limit_reached` beside the list says so); the fact is still decided on
// all of them. A real report names one value per fact, a few where its sources disagree; a
// text of one distinct device line after another would otherwise list every line twice.
inline constexpr std::size_t kMaxListedDeviceValues = 32;

// The first kMaxListedDeviceValues of `values`, in the order given, under `key`, with the
// flag beside them when there were more.
template <typename Texts>
void insert_listed_device_values(json::Object& object, std::string_view key, const Texts& values) {
    records::insert_capped_texts(object, key, values, kMaxListedDeviceValues);
}

struct DeviceConflict {
    std::string field;                // "model_identifier", "ios_version" or "ios_build"
    std::vector<std::string> values;  // every candidate, byte order
};

struct DeviceInfo {
    std::optional<std::string> model_identifier;
    std::optional<std::string> ios_version;
    std::optional<std::string> ios_build;
    std::optional<std::string> commercial_model_name;
    std::vector<DeviceConflict> conflicts;
    std::vector<std::string> observed_model_identifiers;  // byte order
    std::vector<std::string> observed_ios_versions;
    std::vector<std::string> observed_ios_builds;
    std::string catalog_version;
    std::string catalog_source;
};

// `raw_text` is the report exactly as received (valid UTF-8); of `parsed`, the record made
// from it, only the device identifier and the OS version are read.
DeviceInfo resolve_device_info(std::string_view raw_text, const ParsedDorerLog& parsed);

// The object that travels as `device_info` (keys in byte order; `board_revision` is null).
json::Value device_info_to_json_value(const DeviceInfo& info);

// The same object straight from the report, without the record in between: what the
// reader analysis stores. A report of many distinct device lines is held once, as views.
//
// `pre_read` may hand over the JSON values the parser already read from `raw_text` and the
// offset it read them from; they are used when that is where this reading starts too.
// `cut`, when given, is the cut reading of the text already made for an unsupported record.
struct PreReadValues {
    std::span<const json::Value> values;
    size_t start = 0;
    const std::optional<CutJsonReport>* cut = nullptr;
};
// `raw_text` ends where its report ends (what stands below a report is the document's, and the
// caller leaves it out); `report_begin` is where the report starts in it: the lines above are
// the document's too, and name no phone.
json::Value resolve_device_info_value(std::string_view raw_text, const ParsedDorerLog& parsed,
                                      std::optional<PreReadValues> pre_read = std::nullopt,
                                      size_t report_begin = 0);

}  // namespace vkr::dorer
