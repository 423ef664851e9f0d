#include "data_backup/validation.h"

#include <sqlite3.h>

#include <set>
#include <string_view>
#include <unordered_map>
#include <string>

#include "base/versions.h"
#include "data_backup/backup_io.h"
#include "data_backup/places.h"
#include "data_path/database_file.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "store/connection.h"
#include "store/failure.h"
#include "text/sha256.h"
#include "text/utf8.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// Large enough for any store this program keeps; SQLite reads beyond it as usual.
constexpr std::int64_t kMappedBytes = std::int64_t{1} << 30;

// A file read whole up to `cap` bytes, after the link and special-file refusal; a longer
// file answers `too_large`.
Result<std::string> read_capped(const fs::path& path, std::uint64_t cap, std::string_view too_large) {
    VKR_TRY(refuse_reparse_point(path));
    auto bytes = files::read_limited(path, cap);
    if (!bytes && bytes.error().code == "FILE_TOO_LARGE") return fail(std::string(too_large), path.string());
    return backup_io(std::move(bytes));
}

// A file URI that SQLite reads as it stands: every byte outside the plain set escaped, so
// no "?" or "#" in a folder name can start parameters of its own.
std::string immutable_uri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string text = path.string();
    // An absolute path gets the empty authority ("file:///..."), so a path that starts
    // with two slashes is never read as naming a host.
    std::string uri = text.starts_with('/') ? "file://" : "file:";
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '.' || c == '_' || c == '-' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 0x0F];
        }
    }
    return uri + "?immutable=1";
}

// The parts of an entry's path under "files", from the entry's folder up to "files"
// itself, each refused when it is a link or special file; folders already seen in this
// validation are not looked at again.
Status refuse_links_on_the_way(const fs::path& files_folder, const fs::path& relative, std::set<fs::path>& seen) {
    fs::path folder = files_folder;
    for (const fs::path& part : relative.parent_path()) {
        folder /= part;
        if (seen.insert(folder).second) VKR_TRY(refuse_reparse_point(folder));
    }
    return ok();
}

// A database that SQLite finds damaged, or no database at all, is no sound database, whether
// the check could run on it or not; anything else (the file cannot be opened or read) is a
// failure to look.
std::string unsound_or_io(const Error& failure) {
    const auto sqlite = store::sqlite_failure(failure);
    if (sqlite && ((sqlite->extended_code & 0xff) == SQLITE_CORRUPT || (sqlite->extended_code & 0xff) == SQLITE_NOTADB)) {
        return "BACKUP_DATABASE_INTEGRITY";
    }
    return "BACKUP_IO";
}

}  // namespace

Result<bool> proved_as_database(const fs::path& file, const Entry& entry) {
    if (entry.sqlite || is_own_store(entry.path)) return true;
    return backup_io(holds_database(file, entry.bytes));
}

Status prove_database_entry(const fs::path& file, const Entry& entry) {
    if (!VKR_TRY(named(entry.path, proved_as_database(file, entry)))) return ok();
    return named(entry.path, check_sqlite_integrity(file));
}

Status check_sqlite_integrity(const fs::path& database) {
    VKR_TRY(backup_io(files::count(files::Operation::Database)));
    // Immutable: the copies being checked are never written while checked, and a normal
    // read-only open of a database in write-ahead mode would create "-wal" and "-shm"
    // files beside the copy, changing the folder that a check must leave as it found it.
    auto opened = store::Connection::open(immutable_uri(database), {
                                                                       .mode = store::OpenMode::ReadOnly,
                                                                       .allow_uri = true,
                                                                       .trusted_schema = false,
                                                                   });
    if (!opened) return fail(unsound_or_io(opened.error()), "open " + database.string() + ": " + opened.error().detail);
    // Read through a memory map: the check reads every page, and one system call per page
    // would cost more than the check itself.
    VKR_TRY(backup_io(opened->set_pragma_int("mmap_size", kMappedBytes)));
    VKR_TRY(backup_io(files::count(files::Operation::Database)));
    auto rows = opened->integrity_check();
    if (!rows) return fail(unsound_or_io(rows.error()), "integrity check of " + database.string() + ": " + rows.error().detail);
    if (rows->empty()) return fail("BACKUP_IO", "integrity check of " + database.string());
    if (rows->front() != "ok") return fail("BACKUP_DATABASE_INTEGRITY", database.string() + ": " + rows->front());
    return ok();
}

Result<json::Value> read_json_limited(const fs::path& file, std::uint64_t cap) {
    const std::string bytes = VKR_TRY(read_capped(file, cap, "BACKUP_MANIFEST_LIMIT"));
    auto value = json::json_value_from_str(bytes);
    if (!value) return fail("BACKUP_SCHEMA", std::move(value.error().code));
    return std::move(*value);
}

Result<json::Value> read_manifest_limited(const fs::path& file) { return read_json_limited(file, kJsonFileLimit); }

std::optional<std::string> transaction_in_journal(const fs::path& journal) {
    auto read = read_manifest_limited(journal);
    if (!read) return std::nullopt;
    const json::Value* id = read->get("id");
    if (!id || !id->is_string() || !is_backup_id(id->as_string())) return std::nullopt;
    return id->as_string();
}

Result<Manifest> validate_full_backup(const fs::path& backup, const std::vector<Entry>* digested) {
    VKR_TRY(refuse_reparse_point(backup));
    const fs::path files_folder = backup / kFilesFolder;
    VKR_TRY(refuse_reparse_point(files_folder));

    // The manifest is read once: the bytes that are digested are the bytes that are
    // parsed, so a manifest swapped between two reads can never pass unchecked.
    const std::string manifest_bytes =
        VKR_TRY(read_capped(backup / kManifestFile, kJsonFileLimit, "BACKUP_MANIFEST_LIMIT"));
    const std::string stated_digest =
        VKR_TRY(read_capped(backup / kManifestDigestFile, kDigestFileRead - 1, "BACKUP_MANIFEST_CHECKSUM"));
    if (stated_digest != text::sha256_hex(manifest_bytes)) return fail("BACKUP_MANIFEST_CHECKSUM");
    Manifest manifest = VKR_TRY(manifest_from_text(manifest_bytes));

    if (manifest.schema != kManifestSchema || manifest.format != kManifestFormat ||
        manifest.application_version != kAppVersion) {
        return fail("BACKUP_VERSION");
    }
    if (manifest.files.empty() || manifest.files.size() > kMaxEntries) return fail("BACKUP_COUNT_LIMIT");

    std::unordered_map<std::string_view, const Entry*> known_digests;
    if (digested != nullptr) {
        for (const Entry& made : *digested) known_digests.emplace(made.path, &made);
    }
    std::set<std::string> keys;
    std::set<fs::path> seen_folders;
    std::uint64_t total = 0;
    for (const Entry& entry : manifest.files) {
        const fs::path relative = VKR_TRY(validate_manifest_path(entry.path));
        // Only the ASCII capitals lowered, so two paths that one case-insensitive file
        // system would take for one file collide.
        if (!keys.insert(text::ascii_lower(entry.path)).second) return fail("BACKUP_DUPLICATE_PATH", entry.path);
        const fs::path file = files_folder / relative;
        VKR_TRY(refuse_links_on_the_way(files_folder, relative, seen_folders));
        VKR_TRY(refuse_reparse_point(file));
        if (entry.bytes > kMaxTotalBytes - total) return fail("BACKUP_SIZE_LIMIT", entry.path);
        total += entry.bytes;
        auto found = VKR_TRY(backup_io(files::look(file)));
        if (!found) return fail("BACKUP_IO", "missing " + entry.path);
        // A file of another length cannot hold the stated bytes: no digest needed.
        if (found->bytes != entry.bytes) return fail("BACKUP_CHECKSUM", entry.path);
        const auto made = known_digests.find(entry.path);
        const bool known = made != known_digests.end() && made->second->bytes == entry.bytes && made->second->sha256 == entry.sha256;
        if (!known && VKR_TRY(sha256_file_hex(file)) != entry.sha256) return fail("BACKUP_CHECKSUM", entry.path);
        if (!known) VKR_TRY(prove_database_entry(file, entry));
    }
    if (!keys.contains(std::string(kUiStateFile))) return fail("BACKUP_UI_MISSING");
    return manifest;
}

}  // namespace vkr::data_backup
