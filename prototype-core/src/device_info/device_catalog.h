#pragma once
// The compiled-in device-name catalog: commercial names of iPhone model identifiers. It
// names models; it is not a hardware mapping, and nothing is inferred from it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vkr::dorer {

struct DeviceModelName {
    std::string identifier;
    std::string name;
};

struct DeviceNameCatalog {
    std::string version;
    std::string source;
    std::vector<DeviceModelName> models;  // in the catalog's order
};

// Parsed on first use, once per process, then shared read-only by every thread.
const DeviceNameCatalog& device_name_catalog();

// The name of the first model whose identifier equals `identifier` byte for byte; the view
// stays valid for the life of the process.
std::optional<std::string_view> device_name_for_identifier(std::string_view identifier);

}  // namespace vkr::dorer
