/*
 * Defines the shape of a backup's manifest in memory and in JSON. Each struct is paired with a
 * constexpr table that ties JSON keys to its members, and the converters at the end work from
 * those tables. A manifest holds its entries by value, so converting one also converts every entry
 * in its list.
 */
#pragma once
// The full-data backup records: the manifest and its file entries.
// Declared once each, as field tables; read and written as shell/record_read.h says.
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "json/record.h"
#include "json/value.h"

namespace vkr {

namespace data_backup {

struct Entry {
    std::string path;
    std::string sha256;
    // 64 bits wide, so sizes of 4 GiB and above fit.
    std::uint64_t bytes = 0;
    bool sqlite = false;
};
// The type_identity argument carries only the type, letting an unqualified call find this overload
// through Entry's namespace; keep it in data_backup.
constexpr auto json_record(std::type_identity<Entry>) {
    using json::field;
    using R = Entry;
    return json::record<R>("Entry", json::UnknownKeys::Refuse,
                           field("path", &R::path),
                           field("sha256", &R::sha256),
                           field("bytes", &R::bytes),
                           field("sqlite", &R::sqlite));
}

struct Manifest {
    std::string format;
    std::uint32_t schema = 0;
    std::string application_version;
    std::string created_at;
    std::vector<Entry> files;
    std::vector<std::string> excluded;
};
constexpr auto json_record(std::type_identity<Manifest>) {
    using json::field;
    using R = Manifest;
    // A member left out of this table has no JSON key, and with Refuse a new key is unknown to
    // readers built with the older table.
    return json::record<R>("Manifest", json::UnknownKeys::Refuse,
                           field("format", &R::format),
                           field("schema", &R::schema),
                           field("application_version", &R::application_version),
                           field("created_at", &R::created_at),
                           field("files", &R::files),
                           field("excluded", &R::excluded));
}

}  // namespace data_backup

// ---- readers -------------------------------------------------------------------------------
Result<data_backup::Manifest> deserialize_backup_manifest_value(json::Value value);
Result<data_backup::Entry> deserialize_backup_entry_value(json::Value value);

// ---- writers -------------------------------------------------------------------------------
json::Value backup_manifest_to_value(const data_backup::Manifest& manifest);
json::Value backup_entry_to_value(const data_backup::Entry& entry);

}  // namespace vkr
