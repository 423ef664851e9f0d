#pragma once
// Proving a backup complete and untouched against its manifest, the SQLite check that
// backups and restores share, and the bounded reader of the JSON files beside the data.
//
// Codes: those of places.h, and "BACKUP_MANIFEST_LIMIT", "BACKUP_MANIFEST_CHECKSUM",
// "BACKUP_SCHEMA", "BACKUP_VERSION", "BACKUP_COUNT_LIMIT", "BACKUP_DUPLICATE_PATH",
// "BACKUP_SIZE_LIMIT", "BACKUP_CHECKSUM", "BACKUP_DATABASE_INTEGRITY", "BACKUP_UI_MISSING".
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "data_backup/records.h"
#include "json/value.h"

namespace vkr::data_backup {

// The whole backup folder: the manifest's digest, form and version, its limits, then every
// entry (path rules, duplicates, links on the way, length, digest, database check) in
// manifest order; the first failure answers. Reads only.
//
// `digested`: the entries that the caller itself digested from the very bytes it wrote
// into this folder moments ago, each database copy checked there too (a backup being
// made). Their contents are not read again; the path, link and length checks still run.
Result<Manifest> validate_full_backup(const std::filesystem::path& backup,
                                      const std::vector<Entry>* digested = nullptr);

// "PRAGMA integrity_check" on a database file opened read-only, without trusting its schema
// and without the side files SQLite would otherwise leave beside it: "BACKUP_IO" when it
// cannot be opened or read, "BACKUP_DATABASE_INTEGRITY" when the answer is not "ok" or
// SQLite finds no sound database there to ask (a cut or damaged file, or no database at
// all).
Status check_sqlite_integrity(const std::filesystem::path& database);

// Whether the entry of a backup, whose file is `file`, is proved as a database: a store of
// the program's by its name, any file that holds one (data_path/database_file.h), and what
// the manifest says is one. The manifest's word alone never makes a database a plain file.
Result<bool> proved_as_database(const std::filesystem::path& file, const Entry& entry);

// The proof of an entry's file that is a database (see above), named by the entry's path:
// nothing to prove for a plain file.
Status prove_database_entry(const std::filesystem::path& file, const Entry& entry);

// One JSON value from a file of at most `cap` bytes that is neither a link nor a special
// file; "BACKUP_MANIFEST_LIMIT" for a longer one. The size is judged by what is read,
// never by a size read before.
Result<json::Value> read_json_limited(const std::filesystem::path& file, std::uint64_t cap);
// The same within 4 MiB: the manifest, the journals and the records.
Result<json::Value> read_manifest_limited(const std::filesystem::path& file);

// The transaction a restore journal names; nothing when the journal cannot be read or its
// "id" is no identifier.
std::optional<std::string> transaction_in_journal(const std::filesystem::path& journal);

}  // namespace vkr::data_backup
