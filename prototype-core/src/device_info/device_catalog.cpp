/*
 * Turns device identifiers into names using a JSON catalog built into the program. The first
 * lookup parses the text into a list that later lookups share. Parsing checks every field it reads
 * and aborts the program on the first fault, so callers never see a partial catalog.
 */
#include "device_info/device_catalog.h"

#include <cstdio>
#include <cstdlib>

#include "json/reader.h"

namespace vkr::dorer {

// Without extern, a const at namespace scope would be local to this source file and need its value
// here.
extern const std::string_view kDeviceNameCatalogJson;

namespace {

// The catalog is part of the program; one that does not read is a broken build, not bad
// input, so the program stops rather than name devices from half a catalog.
[[noreturn]] void catalog_fault(std::string_view what) {
    // The length is passed explicitly because a string_view need not end in a null byte.
    std::fprintf(stderr, "reviewed device catalog is unusable: %.*s\n", static_cast<int>(what.size()),
                 what.data());
    std::abort();
}

DeviceNameCatalog parse_catalog() {
    auto parsed = json::json_value_from_str(kDeviceNameCatalogJson);
    if (!parsed) catalog_fault(parsed.error().code);
    const json::Value* version = parsed->get("version");
    const json::Value* source = parsed->get("source");
    const json::Value* models = parsed->get("models");
    // Each null test comes before the type test on the same pointer, so an absent key is reported
    // rather than dereferenced.
    if (version == nullptr || !version->is_string() || source == nullptr || !source->is_string() ||
        models == nullptr || !models->is_array()) {
        catalog_fault("version, source or models missing");
    }
    DeviceNameCatalog catalog{version->as_string(), source->as_string(), {}};
    catalog.models.reserve(models->as_array().size());
    for (const json::Value& model : models->as_array()) {
        const json::Value* identifier = model.get("identifier");
        const json::Value* name = model.get("name");
        if (identifier == nullptr || !identifier->is_string() || name == nullptr || !name->is_string()) {
            catalog_fault("a model without identifier or name");
        }
        catalog.models.push_back({identifier->as_string(), name->as_string()});
    }
    return catalog;
}

}  // namespace

const DeviceNameCatalog& device_name_catalog() {
    // Initialised once, on the first call, even when several threads arrive together.
    static const DeviceNameCatalog catalog = parse_catalog();
    return catalog;
}

std::optional<std::string_view> device_name_for_identifier(std::string_view identifier) {
    // A linear search for an exact match; if an identifier is listed twice, the earlier entry
    // wins.
    for (const DeviceModelName& model : device_name_catalog().models) {
        if (model.identifier == identifier) return model.name;
    }
    return std::nullopt;
}

}  // namespace vkr::dorer
