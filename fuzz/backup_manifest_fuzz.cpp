// Any bytes as the manifest of a backup folder (its digest file made to match, so that the
// reading goes past the digest): the manifest reader and the whole validation either refuse
// with one code or accept a backup whose every entry is a plain relative path that stays
// inside the backup's files folder, names no link, and whose page state is among them.
// A manifest that reads also reads back from its own value form.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "data_backup/places.h"
#include "data_backup/records.h"
#include "data_backup/validation.h"
#include "text/sha256.h"

namespace {

namespace fs = std::filesystem;
namespace backup = vkr::data_backup;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void write(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// One backup folder per process: files/ui-state.json, files/stores/notes.txt, a link
// files/outside that leads out of the folder, and a secret beside the backup that no
// accepted entry may reach.
const fs::path& backup_folder() {
    static const fs::path folder = [] {
        const char* shm = "/dev/shm";
        const fs::path base = fs::is_directory(shm) ? fs::path(shm) : fs::temp_directory_path();
        const fs::path root = base / ("vkr-backup-fuzz-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "backup" / "files" / "stores");
        write(root / "secret.txt", "outside the backup\n");
        write(root / "backup" / "files" / "ui-state.json", R"({"vkr.dorer.language":"vi"})");
        write(root / "backup" / "files" / "stores" / "notes.txt", "notes\n");
        fs::create_symlink(root / "secret.txt", root / "backup" / "files" / "outside");
        static const fs::path to_remove = root;
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(to_remove, ec);
        });
        return root / "backup";
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto manifest = backup::manifest_from_text(text)) {
        const vkr::json::Value value = vkr::backup_manifest_to_value(*manifest);
        auto again = backup::manifest_from_value(value);
        check(again.has_value() && vkr::backup_manifest_to_value(*again) == value);
    } else {
        check(manifest.error().code == "BACKUP_SCHEMA");
    }

    const fs::path& folder = backup_folder();
    write(folder / backup::kManifestFile, text);
    write(folder / backup::kManifestDigestFile, vkr::text::sha256_hex(text));
    (void)backup::read_manifest_limited(folder / backup::kManifestFile);
    auto validated = backup::validate_full_backup(folder);
    if (!validated) {
        check(validated.error().code.starts_with("BACKUP_"));
        return 0;
    }
    const fs::path files = fs::canonical(folder / backup::kFilesFolder);
    bool page_state = false;
    for (const backup::Entry& entry : validated->files) {
        auto relative = backup::validate_manifest_path(entry.path);
        check(relative.has_value() && relative->is_relative());
        const fs::path file = folder / backup::kFilesFolder / *relative;
        check(!fs::is_symlink(file));
        const fs::path real = fs::canonical(file);
        check(real.string().starts_with(files.string() + "/"));
        page_state = page_state || entry.path == backup::kUiStateFile;
    }
    check(page_state);
    return 0;
}
