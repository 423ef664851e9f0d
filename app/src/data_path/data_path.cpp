#include "data_path/data_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <system_error>

#include "base/unique_fd.h"
#include "data_path/data_dir_environment.h"
#include "data_path/file_layer.h"
#include "data_path/seed_database_copy.h"

namespace vkr {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFallbackBaseRelative = "Velkora/Tessaro";
constexpr std::string_view kFallbackDataName = "data";
constexpr std::string_view kSeedFolder = "seed-unavailable";

std::mutex g_keeper_mutex;
std::function<Status(const fs::path&)> g_keeper;

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// A seed folder is made by the program's own packaging, which names its databases so.
bool is_seed_database_name(std::string_view name) { return ends_with(name, ".sqlite") || ends_with(name, ".db"); }

// Links, FIFOs, sockets and devices are all refused in a seed: a link could pull files from
// anywhere into the data directory, and the special files would block or mean nothing.
bool is_link_or_special(fs::file_type type) {
    switch (type) {
        case fs::file_type::regular:
        case fs::file_type::directory:
            return false;
        default:
            return true;
    }
}

}  // namespace

fs::path partial_file_path(const fs::path& target, long pid, std::chrono::nanoseconds since_epoch) {
    const std::string name = target.filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    return target.parent_path() /
           (stem + "." + std::to_string(pid) + "-" + std::to_string(since_epoch.count()) + ".partial");
}

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // A clock before 1970 cannot name the temporary file; write nothing rather than guess.
    if (since_epoch.count() < 0) return fail("UPDATE_FILE", "clock before 1970");
    const fs::path partial = partial_file_path(target, static_cast<long>(::getpid()), since_epoch);
    if (Status written = files::replace_file_content(target, partial, bytes); !written) {
        return fail("UPDATE_FILE", std::move(written.error().detail));
    }
    return ok();
}

std::optional<fs::path> data_parent_folder(const fs::path& data_dir) {
    std::string text = data_dir.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path trimmed(text);
    if (!trimmed.has_relative_path()) return std::nullopt;  // empty, or a root
    fs::path parent = trimmed.parent_path();
    if (parent.empty()) return std::nullopt;
    return parent;
}

Status copy_seed_tree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail("UPDATE_BACKUP", "create " + destination.string());
    (void)fs::status(source, ec);
    if (ec) return ok();  // no seed: nothing to copy

    fs::directory_iterator entries(source, ec);
    if (ec) return fail("UPDATE_BACKUP", "list " + source.string());
    for (auto it = entries; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return fail("UPDATE_BACKUP", "list " + source.string());
        const fs::directory_entry& entry = *it;
        const fs::file_status own = entry.symlink_status(ec);
        if (ec) return fail("UPDATE_BACKUP", "entry " + entry.path().string());
        if (is_link_or_special(own.type())) {
            return fail("UPDATE_BACKUP_SYMLINK", entry.path().string());
        }
        const fs::path target = destination / entry.path().filename();
        if (own.type() == fs::file_type::directory) {
            VKR_TRY(copy_seed_tree(entry.path(), target));
            continue;
        }
        const std::string name = entry.path().filename().string();
        if (ends_with(name, "-wal") || ends_with(name, "-shm")) continue;
        if (is_seed_database_name(name)) {
            VKR_TRY(copy_seed_database(entry.path(), target));
            continue;
        }
        fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail("UPDATE_BACKUP", "copy " + entry.path().string());
    }
    if (ec) return fail("UPDATE_BACKUP", "list " + source.string());
    return ok();
}

Result<fs::path> resolve_data_dir_from(const std::optional<std::string>& variable,
                                       const std::optional<fs::path>& base,
                                       const fs::path& seed_folder) {
    std::error_code ec;
    if (variable) {
        // An empty value names no folder at all; taking it would scatter stores over the
        // working folder.
        if (variable->empty()) return fail("DATABASE_PATH_UNAVAILABLE", "empty data directory");
        const fs::path dir(*variable);
        // One reach at a time, so that the folder one thread creates is held before another
        // thread finds it.
        std::lock_guard keeping(g_keeper_mutex);
        auto kept = [&dir]() -> Status {
            if (!g_keeper) return ok();
            if (Status held = g_keeper(dir); !held) {
                return fail("DATABASE_PATH_UNAVAILABLE", dir.string() + ": " + held.error().code);
            }
            return ok();
        };
        // Asked before anything is made, so a folder held once and gone now is not made
        // again, empty, in its place.
        VKR_TRY(kept());
        if (fs::is_directory(dir, ec)) return dir;
        fs::create_directories(dir, ec);
        if (ec || !fs::is_directory(dir, ec)) return fail("DATABASE_PATH_UNAVAILABLE", dir.string());
        VKR_TRY(kept());
        return dir;
    }
    if (!base) return fail("DATABASE_PATH_UNAVAILABLE", "no data directory base");

    const fs::path base_folder = join_platform_path(base->string(), kFallbackBaseRelative);
    const fs::path target = base_folder / kFallbackDataName;
    (void)fs::symlink_status(target, ec);
    if (!ec) return target;  // something is already there; whatever it is, it is ours

    fs::create_directories(base_folder, ec);
    if (ec) return fail("DATABASE_PATH_UNAVAILABLE", base_folder.string());
    const fs::path staging = base_folder / ("migration-" + std::to_string(::getpid()));
    VKR_TRY(copy_seed_tree(seed_folder, staging));
    // One rename puts the assembled folder in place, so no process ever sees half a seed.
    // It must not replace: another process may have put its own folder there meanwhile.
    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        return fail("DATABASE_PATH_UNAVAILABLE", "rename " + staging.string());
    }
    return target;
}

void set_data_dir_keeper(std::function<Status(const fs::path&)> keep) {
    std::lock_guard guard(g_keeper_mutex);
    g_keeper = std::move(keep);
}

Result<fs::path> resolve_data_dir() {
    return resolve_data_dir_from(environment_value(kDataDirVariable), data_dir_base_from_environment(),
                                 fs::path(kSeedFolder));
}

}  // namespace vkr
