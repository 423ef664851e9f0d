#pragma once
// Where full-data backups and restores live, how they are named, and the small file
// services every step of them uses. Everything lies inside the data directory or in a
// folder of its own beside it, "vkr15-of-NAME" in the data directory's parent (the "data
// parent"), NAME being the data directory's name. Sibling data directories share their
// parent, so a journal, a stage or a backups folder lying loose there would be taken by
// whichever program started first: each one's own folder keeps them apart, and a restore
// still moves whole folders by renames within one parent.
//
//   own place/vkr15-full-backups/ID/            one backup: manifest.json, manifest.sha256,
//                                               files/ (the copy, with ui-state.json)
//   own place/vkr15-full-backups/ID.partial/    a backup being written (never listed)
//   own place/vkr15-restore-pending.json        the journal of a staged restore
//   own place/vkr15-restore-stage-X/            the staged data set
//   own place/vkr15-restore-retired-X/          the data a restore replaced, marked with
//                                               retired-by-restore.json: no program runs on it
//   own place/vkr15-last-restore.json           what the last restore did
//   own place/vkr15-failed-restore-X.json       the journal of a restore that failed
//   own place/vkr15-cancelled-restore-X.json    the journal of a cancelled restore
//   own place/vkr-window-profile/               the app window's browser profile
//   data directory/restore-generation.txt       X of the restore that produced the data
//   data directory/ui-state.json                the page state that came with it
//   data directory/access/                      device-bound credentials: never backed
//                                               up, never restored, carried over instead
//
// Codes: "BACKUP_IO" for any failure to look, open, read, create or write; "BACKUP_PARENT",
// "BACKUP_SYMLINK", "BACKUP_REPARSE_POINT", "BACKUP_ID", "BACKUP_PATH", "BACKUP_ACCESS_PATH"
// and "UPDATE_FILE" (an atomic JSON write) as below.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "data_backup/records.h"
#include "data_path/file_layer.h"
#include "data_path/own_tree.h"
#include "json/value.h"

namespace vkr::data_backup {

namespace fs = std::filesystem;

inline constexpr std::string_view kBackupsFolder = "vkr15-full-backups";
inline constexpr std::string_view kPendingJournal = "vkr15-restore-pending.json";
inline constexpr std::string_view kLastRestoreRecord = "vkr15-last-restore.json";
inline constexpr std::string_view kStagePrefix = "vkr15-restore-stage-";
inline constexpr std::string_view kRetiredPrefix = "vkr15-restore-retired-";
inline constexpr std::string_view kFailedPrefix = "vkr15-failed-restore-";
inline constexpr std::string_view kCancelledPrefix = "vkr15-cancelled-restore-";
inline constexpr std::string_view kGenerationFile = "restore-generation.txt";
inline constexpr std::string_view kUiStateFile = "ui-state.json";
inline constexpr std::string_view kAccessFolder = "access";
inline constexpr std::string_view kManifestFile = "manifest.json";
inline constexpr std::string_view kManifestDigestFile = "manifest.sha256";
inline constexpr std::string_view kFilesFolder = "files";
inline constexpr std::string_view kPartialEnding = ".partial";

inline constexpr std::string_view kManifestFormat = "VKR15_FULL_DATA_BACKUP";
inline constexpr std::uint32_t kManifestSchema = 1;

// Limits a backup obeys.
inline constexpr std::uint64_t kJsonFileLimit = 4'194'304;  // manifest, journals, records (the page state: ui_state.h)
inline constexpr std::size_t kMaxEntries = 10'000;
inline constexpr std::uint64_t kMaxTotalBytes = 2'147'483'648;
inline constexpr std::size_t kMaxPathBytes = 512;
inline constexpr std::size_t kMaxIdBytes = 80;
// "manifest.sha256" holds 64 characters; one more read tells a longer file.
inline constexpr std::uint64_t kDigestFileRead = 65;

// The folder beside the data directory; "BACKUP_PARENT" when it has none.
Result<fs::path> data_parent(const fs::path& data_dir);

// The data directory's own folder beside it (not created here); "BACKUP_PARENT" when the
// data directory has no parent.
Result<fs::path> own_place(const fs::path& data_dir);

// Whether a folder at the own place's name holds nothing but what the program keeps there
// (see platform/beside_data_dir.h): anything else may be another data directory's.
Result<bool> is_own_place(const fs::path& place);

// The own place, created when missing; a link in its place or in the parent's is refused,
// and so is a folder that is not the program's own ("BACKUP_IO").
Result<fs::path> own_place_made(const fs::path& data_dir);

// The backups folder in the own place, created with any missing folder above it.
Result<fs::path> full_backups_root(const fs::path& data_dir);

// The process identifier, "-", and the nanoseconds since 1970 from the system clock.
// "BACKUP_IO" for a clock before 1970, which cannot name anything.
Result<std::string> new_backup_id();

// 1 to 80 bytes, each a digit or "-"; else "BACKUP_ID".
Result<std::string> validate_backup_id(std::string_view id);
bool is_backup_id(std::string_view id);

// Whether anything is at the path (the entry itself, a link included). Only a missing
// entry counts as none: one that merely cannot be looked at is "BACKUP_IO", so that no
// journal is staged over or passed by because of it.
Result<bool> present(const fs::path& path);

// The path itself (never what a link points to) must exist and be a file or a folder:
// a link gives "BACKUP_SYMLINK", a FIFO, socket or device "BACKUP_REPARSE_POINT", a missing
// or unreadable entry "BACKUP_IO".
Status refuse_reparse_point(const fs::path& path);
// The same refusal, answering what the path is (a file with its length, or a folder).
Result<files::Entry> plain_entry(const fs::path& path);
// The same for the entry `name` in a folder held open (data_path/own_tree.h), looked at
// there and not through the names that led to the folder; a link is said as well.
Result<files::Entry> plain_entry_in(const files::OwnFolder& folder, std::string_view name);
// The folder `name` in a folder held open, opened there without following a link: a link
// is "BACKUP_SYMLINK" (and said), anything else that cannot be opened as a folder
// "BACKUP_IO".
Result<files::OwnFolder> open_folder_in(const files::OwnFolder& folder, std::string_view name);
// The same one name after another along `relative` (plain names; empty: `folder` again).
Result<files::OwnFolder> open_folders_in(const files::OwnFolder& folder, const fs::path& relative);

// The SHA-256 of a regular file, read in 64 KiB blocks.
Result<std::string> sha256_file_hex(const fs::path& path);

// Creates or empties `target`, writes `bytes`, and flushes the file and its folder: the
// small stamps ("manifest.sha256", "restore-generation.txt") that are written in place.
Status write_file_synced(const fs::path& target, std::string_view bytes);

// The value's indented text (two spaces, keys in byte order) through an atomic replace.
Status write_json_file_atomic(const fs::path& target, const json::Value& value);

// A manifest entry's path as a relative path of plain names under a backup's "files"
// folder; "BACKUP_PATH" for anything else, "BACKUP_ACCESS_PATH" for the access folder.
Result<fs::path> validate_manifest_path(std::string_view path);

// The manifest from its text (exactly one value, only blanks after it) or from a value:
// every key exactly once, nothing defaulted or converted. "BACKUP_SCHEMA" otherwise.
Result<Manifest> manifest_from_text(std::string_view text);
Result<Manifest> manifest_from_value(const json::Value& value);

// The two texts every manifest carries for a human reader.
inline constexpr std::string_view kExcludedAccess =
    "The access folder with its device-bound credentials stays on this computer and is not copied.";
inline constexpr std::string_view kExcludedTemporary =
    "Unfinished .partial files and SQLite -wal and -shm files, and a database's -journal, are not copied: "
    "each database is copied as an online snapshot that already holds what was committed to it, its "
    "write-ahead log included. The cache folder "
    "is not copied either: the program rebuilds it from the photos.";

}  // namespace vkr::data_backup
