#include "data_backup/retired_mark.h"

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "data_backup/backup_io.h"
#include "data_backup/places.h"
#include "data_path/file_layer.h"
#include "json/reader.h"
#include "platform/bridge_guard.h"

namespace vkr::data_backup {
namespace {

namespace fs = std::filesystem;

// The mark holds two short texts; anything longer is no mark of ours.
constexpr std::uint64_t kMarkLimit = 8192;

std::string quoted(const fs::path& path) { return "\"" + platform::printable_for_log(path.string()) + "\""; }

// Whether both paths lead to one folder (device and inode, links followed: the data
// directory may be reached through any of them).
bool same_folder(const fs::path& a, const fs::path& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && S_ISDIR(first.st_mode) &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

Status mark_as_retiring(const fs::path& data_dir, std::string_view transaction) {
    return write_json_file_atomic(data_dir / kRetiredMark, json::Value(json::Object{
                                                                {"live_data_dir", data_dir.string()},
                                                                {"transaction", std::string(transaction)},
                                                            }));
}

Status remove_retired_mark(const fs::path& data_dir) {
    const fs::path mark = data_dir / kRetiredMark;
    if (!VKR_TRY(backup_io(files::look(mark)))) return ok();
    return backup_io(files::remove_file(mark));
}

Status refuse_retired_folder(const fs::path& data_dir) {
    const fs::path mark = data_dir / kRetiredMark;
    // No folder, or one that cannot be looked into: start-up's own checks of the data
    // directory say what is wrong with it.
    auto found = files::look(mark);
    if (!found || !*found) return ok();

    // What the user can do about a refused folder: the mark is all that stops it.
    const std::string remove_if_in_use = "; if this folder really is in use again, remove " + quoted(mark) +
                                         " and start again";
    auto unreadable = [&](std::string_view cause) {
        return fail("DATA_DIR_RETIRED", "the data directory " + quoted(data_dir) +
                                            " is marked as data a restore replaced, and its mark " + quoted(mark) +
                                            " cannot be read (" + std::string(cause) + ")" + remove_if_in_use);
    };
    auto text = files::read_limited(mark, kMarkLimit);
    if (!text) return unreadable(text.error().code + ": " + text.error().detail);
    auto value = json::json_value_from_str(*text);
    if (!value) return unreadable("not JSON");
    const json::Value* live = value->get("live_data_dir");
    if (!live || !live->is_string() || live->as_string().str().empty()) return unreadable("no data directory named");
    const fs::path live_dir(live->as_string().str());

    // Still the folder at the path it names: the retiring rename never happened, or the
    // folder was put back. It is the data in use, and the mark goes, so that neither a
    // backup of it nor the folder moved later carries it on.
    if (same_folder(live_dir, data_dir)) {
        (void)remove_retired_mark(data_dir);
        return ok();
    }
    return fail("DATA_DIR_RETIRED", "the data directory " + quoted(data_dir) +
                                        " holds the data a restore replaced and is no longer in use; the data "
                                        "directory in use is " +
                                        quoted(live_dir) + "; to work on that data, start the program on it" +
                                        remove_if_in_use);
}

}  // namespace vkr::data_backup
