/*
 * Blanks the facts of a parsed record in place, or builds an empty set of device facts as a JSON
 * value, without looking at any report text. The two functions share no state and can be called in
 * either order.
 */
#include "device_info/several_reports.h"

#include <algorithm>
#include <string>

#include "device_info/device_catalog.h"
#include "device_info/device_info.h"
#include "dorer_core/parse_warnings.h"

namespace vkr::dorer {

void read_as_none_of_several(ParsedDorerLog& record) {
    record.incident_id.reset();
    record.timestamp.reset();
    record.device_model.reset();
    record.device_identifier.reset();
    record.os_version.reset();
    record.dorer_string.clear();
    record.dorer_family.reset();
    record.loaded_kexts.clear();
    record.loaded_kexts_limit_reached = false;
    record.crash_reporter_key.reset();
    if (std::ranges::find(record.parse_warnings, kWarnReportsNotMerged) == record.parse_warnings.end()) {
        record.parse_warnings.emplace_back(kWarnReportsNotMerged);
    }
}

json::Value no_device_facts() {
    const DeviceNameCatalog& catalog = device_name_catalog();
    // The facts stay at their defaults; the catalog's version and source are filled in, so a reply
    // still tells which catalog was in use.
    DeviceInfo none;
    none.catalog_version = catalog.version;
    none.catalog_source = catalog.source;
    return device_info_to_json_value(none);
}

}  // namespace vkr::dorer
