/*
 * Works out where backups and restores keep their folders, names the backups, and does the checked
 * looks, reads and writes they share. A place is built in steps: the parent of the data directory,
 * the program's own folder in it, then the backups folder, each step stopping at the first
 * refusal. Entries are judged by one function, whether reached by path or from a folder held open,
 * so links and special entries get the same codes on both ways. No state is kept between calls;
 * what stays open is held by the returned folder objects.
 */
#include "data_backup/places.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "data_backup/backup_io.h"
#include "data_path/data_path.h"
#include "data_path/file_layer.h"
#include "json/record.h"
#include "json/writer.h"
#include "platform/beside_data_dir.h"
#include "text/sha256.h"

namespace vkr::data_backup {
namespace {

constexpr std::size_t kDigestBlock = 64 * 1024;

// std::to_string takes no 128-bit number, so the digits are taken from the lowest up and put in
// front: 120 grows as "0", "20", "120". Zero is answered apart because the loop would give an
// empty text.
std::string decimal(unsigned __int128 number) {
    if (number == 0) return "0";
    std::string digits;
    while (number > 0) {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(number % 10)));
        number /= 10;
    }
    return digits;
}

// `folder` with any missing folder above it; whatever already has the name is judged by
// the refusal that follows, a link included.
Status make_unless_present(const fs::path& folder) {
    // A look that fails returns here and is not taken for a missing folder, so nothing is created
    // on a doubt.
    if (!VKR_TRY(backup_io(files::look(folder)))) VKR_TRY(backup_io(files::make_folders(folder)));
    return refuse_reparse_point(folder);
}

}  // namespace

Result<fs::path> data_parent(const fs::path& data_dir) {
    auto parent = data_parent_folder(data_dir);
    if (!parent) return fail("BACKUP_PARENT", data_dir.string());
    return *parent;
}

Result<fs::path> own_place(const fs::path& data_dir) {
    const fs::path parent = VKR_TRY(data_parent(data_dir));
    return parent / platform::own_place_name(data_dir.string());
}

Result<bool> is_own_place(const fs::path& place) {
    for (const std::string& name : VKR_TRY(backup_io(files::list_names(place)))) {
        // One foreign name settles it. An empty folder counts as the program's own, which lets a
        // place created a moment ago pass in own_place_made.
        if (!platform::is_own_place_entry(name)) return false;
    }
    return true;
}

Result<fs::path> own_place_made(const fs::path& data_dir) {
    const fs::path place = VKR_TRY(own_place(data_dir));
    // The parent is judged before anything is created, otherwise the new folder could be made
    // through a link.
    VKR_TRY(refuse_reparse_point(place.parent_path()));
    VKR_TRY(make_unless_present(place));
    if (!VKR_TRY(is_own_place(place))) {
        return fail("BACKUP_IO", place.string() + " holds what the program never keeps there: it may be another data directory");
    }
    return place;
}

Result<fs::path> full_backups_root(const fs::path& data_dir) {
    const fs::path root = VKR_TRY(own_place_made(data_dir)) / kBackupsFolder;
    VKR_TRY(make_unless_present(root));
    return root;
}

Result<std::string> new_backup_id() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
    // The cast to seconds cuts towards zero, so half a second before 1970 gives 0 seconds and
    // -500000000 nanoseconds: both parts must be tested.
    if (seconds.count() < 0 || nanos.count() < 0) return fail("BACKUP_IO", "clock before 1970");
    // Widened before multiplying, so a large count of seconds cannot overflow. 12 seconds and 5
    // nanoseconds give 12000000005.
    const unsigned __int128 count =
        static_cast<unsigned __int128>(seconds.count()) * 1'000'000'000u + static_cast<unsigned __int128>(nanos.count());
    return std::to_string(::getpid()) + "-" + decimal(count);
}

// With neither "/" nor "." allowed, an id used as a folder name stays one plain name, and a backup
// being written, such as "12-5.partial", is no id.
bool is_backup_id(std::string_view id) {
    if (id.empty() || id.size() > kMaxIdBytes) return false;
    for (const char c : id) {
        if (!((c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

Result<std::string> validate_backup_id(std::string_view id) {
    if (!is_backup_id(id)) return fail("BACKUP_ID");
    return std::string(id);
}

Result<bool> present(const fs::path& path) { return VKR_TRY(backup_io(files::look(path))).has_value(); }

namespace {

// What an entry looked at (`found`) is, or why a backup refuses it; `shown` names it.
Result<files::Entry> judge_entry(const std::optional<files::Entry>& found, const fs::path& shown) {
    if (!found) return fail("BACKUP_IO", "missing " + shown.string());
    switch (found->kind) {
        case files::Kind::File:
        case files::Kind::Folder:
            return *found;
        case files::Kind::Link:
            return fail("BACKUP_SYMLINK", shown.string() + " is a link");
        case files::Kind::Special:
            // Leaves the switch for the refusal below, so a kind not accepted above is never
            // passed on as an entry.
            break;
    }
    return fail("BACKUP_REPARSE_POINT", shown.string() + " is no file or folder but a FIFO, a socket or a device node");
}

}  // namespace

Result<files::Entry> plain_entry(const fs::path& path) { return judge_entry(VKR_TRY(backup_io(files::look(path))), path); }

Result<files::Entry> plain_entry_in(const files::OwnFolder& folder, std::string_view name) {
    // Used for messages only; the look itself goes through the held folder.
    const fs::path shown = folder.path / name;
    Result<files::Entry> entry = judge_entry(VKR_TRY(backup_io(files::look(folder.here() / name))), shown);
    if (!entry && entry.error().code == "BACKUP_SYMLINK") files::say_link_left_alone(shown);
    return entry;
}

Result<files::OwnFolder> open_folder_in(const files::OwnFolder& folder, std::string_view name) {
    // Three outcomes: an error, no value for a missing entry, or the opened folder. The file
    // layer's own code is kept in the detail when it is mapped.
    Result<std::optional<files::OwnFolder>> opened = files::open_inside(folder, name);
    if (!opened) {
        const Error& error = opened.error();
        return fail(error.code == "FILE_LINK" ? "BACKUP_SYMLINK" : "BACKUP_IO", error.code + ": " + error.detail);
    }
    if (!*opened) return fail("BACKUP_IO", "missing " + (folder.path / name).string());
    return std::move(**opened);
}

Result<files::OwnFolder> open_folders_in(const files::OwnFolder& folder, const fs::path& relative) {
    // A duplicate descriptor, so the result owns its own and the caller's folder stays open, even
    // when `relative` is empty.
    files::OwnFolder reached{UniqueFd(::fcntl(folder.fd.get(), F_DUPFD_CLOEXEC, 0)), folder.path};
    if (!reached.fd.valid()) return fail("BACKUP_IO", "hold " + folder.path.string() + ": " + std::strerror(errno));
    // For "a/b", "a" is opened in `folder`, then "b" in "a"; the parent is replaced only once its
    // child is open.
    for (const fs::path& name : relative) reached = VKR_TRY(open_folder_in(reached, name.string()));
    return reached;
}

Status refuse_reparse_point(const fs::path& path) {
    VKR_TRY(plain_entry(path));
    return ok();
}

Result<std::string> sha256_file_hex(const fs::path& path) {
    VKR_TRY(refuse_reparse_point(path));
    UniqueFd fd = VKR_TRY(backup_io(files::open_for_reading(path)));
    text::Sha256 digest;
    const auto block = std::make_unique_for_overwrite<char[]>(kDigestBlock);
    for (;;) {
        const std::size_t got = VKR_TRY(backup_io(files::read_some(fd.get(), std::span<char>(block.get(), kDigestBlock))));
        if (got == 0) break;
        // Only the bytes just read count: the last block is usually short and the rest of the
        // buffer is not initialised.
        digest.update(std::string_view(block.get(), got));
    }
    return digest.finish_hex();
}

Status write_file_synced(const fs::path& target, std::string_view bytes) {
    UniqueFd fd = VKR_TRY(backup_io(files::create_file(target, files::Creation::Replace)));
    VKR_TRY(backup_io(files::write_all(fd.get(), bytes)));
    VKR_TRY(backup_io(files::flush_file(fd.get())));
    // Closing can still report a failed write, so its result is checked before the folder entry is
    // flushed.
    VKR_TRY(backup_io(files::close_file(fd)));
    return backup_io(files::flush_folder(target.parent_path()));
}

Status write_json_file_atomic(const fs::path& target, const json::Value& value) {
    // Not passed through backup_io, so the atomic write's own code reaches the caller.
    return write_file_atomic(target, json::pretty_json_text(value));
}

Result<fs::path> validate_manifest_path(std::string_view path) {
    if (path.empty() || path.size() > kMaxPathBytes) return fail("BACKUP_PATH");
    // Both are ordinary name characters on Linux but a separator and a drive mark on Windows,
    // where the same path would mean something else.
    if (path.find_first_of("\\:") != std::string_view::npos) return fail("BACKUP_PATH");
    // A NUL would end the name early when the path reaches the system: never a plain name.
    if (path.find('\0') != std::string_view::npos) return fail("BACKUP_PATH");
    fs::path relative;
    std::string_view first;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string_view segment =
            path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // "/a", "a//b" and "a/" each yield an empty segment and are refused. Windows drops a
        // trailing space or dot, so "access." would name the access folder there.
        if (segment.empty() || segment == "." || segment == ".." || segment.back() == ' ' || segment.back() == '.') {
            return fail("BACKUP_PATH");
        }
        if (relative.empty()) first = segment;
        relative /= fs::path(segment);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    // Every component must be a plain name: no root, no current or parent folder.
    if (relative.has_root_path()) return fail("BACKUP_PATH");
    for (const fs::path& component : relative) {
        if (component == "." || component == ".." || component.empty()) return fail("BACKUP_PATH");
    }
    // Only the first name counts: "access/x" is refused, "notes/access" is not. Tested last, so a
    // malformed path such as "access/.." gives "BACKUP_PATH".
    if (first == kAccessFolder) return fail("BACKUP_ACCESS_PATH");
    return relative;
}

Result<Manifest> manifest_from_text(std::string_view text) {
    auto manifest = json::from_json_text<Manifest>(text);
    // The JSON reader's code becomes the detail, so callers have one code to test and the cause is
    // still told.
    if (!manifest) return fail("BACKUP_SCHEMA", std::move(manifest.error().code));
    return manifest;
}

Result<Manifest> manifest_from_value(const json::Value& value) {
    auto manifest = json::from_json_value<Manifest>(value);
    if (!manifest) return fail("BACKUP_SCHEMA", std::move(manifest.error().code));
    return manifest;
}

}  // namespace vkr::data_backup
