#include "atlas_export/service.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "atlas/atlas_action.h"
#include "atlas/atlas_db.h"
#include "atlas_export/kept_files.h"
#include "data_path/data_path.h"
#include "data_path/file_layer.h"
#include "json/writer.h"
#include "shell/guards.h"
#include "text/sha256.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExportFolder = "exports";

// Moves the finished file to its name only where no entry has that name: the check and the
// move are one step, so an export never replaces a file that appeared in between.
Status commit_without_replacing(const fs::path& partial, const fs::path& final_path) {
    if (Status counted = files::count(files::Operation::Rename); !counted) return fail("BACKUP_COMMIT");
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0) {
        return fail(errno == EEXIST ? "BACKUP_EXISTS" : "BACKUP_COMMIT");
    }
    if (Status flushed = files::flush_folder(final_path.parent_path()); !flushed) {
        // Named but not durable: no success is claimed for a file that may not survive.
        (void)::unlink(final_path.c_str());
        return fail("BACKUP_COMMIT", flushed.error().detail);
    }
    return ok();
}

// Writes the text to a new temporary file, flushes it, and gives it its final name. Any
// failure after the temporary file exists removes it.
Status write_new_file(const fs::path& partial, const fs::path& final_path, std::string_view text) {
    Result<UniqueFd> file = files::create_file(partial, files::Creation::New);
    if (!file) return fail("BACKUP_CREATE", file.error().detail);
    auto stage = [&]() -> Status {
        if (!files::write_all(file->get(), text)) return fail("BACKUP_WRITE");
        if (!files::flush_file(file->get())) return fail("BACKUP_SYNC");
        if (!files::close_file(*file)) return fail("BACKUP_SYNC");
        return commit_without_replacing(partial, final_path);
    };
    Status staged = stage();
    if (!staged) {
        file->reset();
        (void)::unlink(partial.c_str());  // best effort: the failure is answered either way
    }
    return staged;
}

}  // namespace

Result<json::Value> export_manual_pack_backup(const std::string& pack_id, const PackBackupSettings& settings) {
    return shell::with_data_gate([&]() -> Result<json::Value> {
        const fs::path data_dir = VKR_TRY(resolve_data_dir());
        const fs::path database = data_dir / atlas::kAtlasFileName;
        struct stat info {};
        if (::stat(database.c_str(), &info) != 0) return fail("PACK_NOT_FOUND");
        store::Connection db = VKR_TRY(atlas::open_atlas_db_file(database));

        const json::Value request =
            atlas::atlas_request("manual_pack_export", json::Value(json::Object{{"pack_id", json::Value(pack_id)}}));
        const json::Value document =
            VKR_TRY(settings.atlas_action ? settings.atlas_action(db, request) : atlas::atlas_action(db, request));
        const std::string text = json::pretty_json_text(document);
        if (text.size() > settings.max_text_bytes) return fail("PACK_SIZE_LIMIT");

        const fs::path folder = data_dir / kExportFolder;
        VKR_TRY(atlas_files::ensure_plain_folder(folder, {.failed = "BACKUP_DIRECTORY", .link = "BACKUP_DIRECTORY_SYMLINK"}));
        const std::optional<std::string> nanos =
            settings.nanoseconds_now ? settings.nanoseconds_now() : atlas_files::unix_nanoseconds_text();
        if (!nanos) return fail("BACKUP_CLOCK");
        const std::string stem = "VKR-personal-pack-" + std::to_string(::getpid()) + "-" + *nanos;
        const fs::path final_path = folder / (stem + ".json");
        VKR_TRY(write_new_file(folder / (stem + ".partial"), final_path, text));
        return json::Value(json::Object{{"bytes", static_cast<std::uint64_t>(text.size())},
                                        {"distribution_authorized", false},
                                        {"path", json::Value(atlas_files::path_text(final_path))},
                                        {"scope", "PERSONAL_USE"},
                                        {"sha256", json::Value(text::sha256_hex(text))}});
    });
}

AtlasExportService atlas_export_service(PackBackupSettings settings) {
    return {.export_manual_pack_backup = [settings = std::move(settings)](std::string pack_id) {
        return export_manual_pack_backup(pack_id, settings);
    }};
}

}  // namespace vkr
