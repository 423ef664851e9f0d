/*
 * Judges a data directory first by its text, then by what the file system holds there, and puts
 * each finding into words. A directory the program cannot work in comes back as a failed Status;
 * loose permissions, odd side files and writes that could not be undone come back as lines of
 * text. The undo step is the one that opens stores, and only those whose journal shows an
 * unfinished write. Refusals met later reach standard error through a listener, which shares one
 * file-level string with the function that registers it.
 */
#include "data_path/startup_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "data_path/data_path.h"
#include "data_path/database_file.h"
#include "platform/bridge_guard.h"
#include "store/connection.h"
#include "store/side_files.h"

namespace vkr {
namespace {

// The quotes make the ends of a path visible in a message, so a trailing blank in the setting can
// be seen.
std::string shown_path(std::string_view path) { return "\"" + platform::printable_for_log(path) + "\""; }

// The setting a data directory came from, as a refusal names it: the data-directory
// variable names the folder itself; a base variable, the folder the default lies under.
std::string came_from(std::string_view variable) {
    if (variable == kDataDirVariable) return "(" + std::string(variable) + ")";
    return "(from " + std::string(variable) + ")";
}

Status unusable(std::string_view data_dir, std::string_view variable, std::string_view cause) {
    return fail("DATA_DIR_UNUSABLE",
                "the data directory " + shown_path(data_dir) + " " + came_from(variable) + " " + std::string(cause));
}

// Whether this process may create entries in `folder`, judged as the kernel would for its
// effective user (and a read-only file system refuses even the superuser).
int writable_folder_error(const std::string& folder) {
    // Adding an entry takes both write and search permission on the folder, hence the two bits.
    // The result is 0 or the errno, so a caller can test it and word the cause from the same
    // value.
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

}  // namespace

Status check_data_dir_setting(std::string_view data_dir, std::string_view variable) {
    const std::string remedy = variable == kDataDirVariable
                                   ? std::string("it must name an absolute folder")
                                   : std::string(variable) + " must name an absolute folder (or " +
                                         std::string(kDataDirVariable) + " the data directory itself)";
    // Emptiness is tested first because front() on an empty view is undefined.
    if (data_dir.empty()) return unusable(data_dir, variable, "is empty; " + remedy);
    if (data_dir.front() != '/') return unusable(data_dir, variable, "is a relative path; " + remedy);
    return ok();
}

Status check_data_dir_usable(std::string_view data_dir, std::string_view variable) {
    const auto refuse = [&](std::string_view cause) { return unusable(data_dir, variable, cause); };
    const std::string path(data_dir);
    struct stat info {};
    // stat follows links, so a link to a folder is judged by the folder it leads to.
    if (::stat(path.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) return refuse("is not a folder");
        if (int error = writable_folder_error(path)) {
            return refuse(std::string("is not writable: ") + std::strerror(error));
        }
        return ok();
    }
    // Kept at once, before another call can overwrite errno. Only ENOENT means that the directory
    // may still be created; a failure such as EACCES leaves unknown what is there and is refused.
    const int error = errno;
    if (error != ENOENT) return refuse(std::string("cannot be examined: ") + std::strerror(error));
    struct stat link {};
    // stat found nothing but lstat finds an entry, so the entry is a link whose target is missing.
    if (::lstat(path.c_str(), &link) == 0) return refuse("is a symbolic link to nothing");
    // parent_path() of "/srv/data/" is "/srv/data", the missing folder itself; without the slash
    // it is "/srv", the folder to be judged. The size test keeps a bare "/" from becoming empty.
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    const std::string parent = std::filesystem::path(trimmed).parent_path().string();
    // Only the last folder may be missing: for "/srv/a/b" without "/srv/a", this answers ENOENT
    // and the setting is refused.
    if (int parent_error = writable_folder_error(parent)) {
        return refuse("cannot be created: its parent folder " + shown_path(parent) + " is not writable: " +
                      std::strerror(parent_error));
    }
    return ok();
}

std::string resolved_data_dir(std::string_view data_dir) {
    std::error_code ec;
    // With the error code passed in, a file system failure is reported through it instead of
    // thrown, and the text as given is the fallback.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::path(data_dir), ec);
    if (ec || resolved.empty()) return std::string(data_dir);
    return resolved.string();
}

std::optional<std::string> data_dir_exposure_warning(std::string_view data_dir) {
    struct stat info {};
    if (::stat(std::string(data_dir).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::nullopt;
    // One bit for the group or for others is enough: 0710 & 0077 leaves 0010 and warns, 0700 &
    // 0077 leaves 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
    char mode[8];
    // The mask drops the file type and keeps the set-id and sticky bits, so at most four octal
    // digits remain (01777 prints "1777") and they fit the buffer with their terminator.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "Velkora Tessaro warning: the data directory " + shown_path(data_dir) + " is open to other users (mode " +
           mode + "); its stores hold customer data. Make it private with: chmod -R go-rwx " + shown_path(data_dir);
}

std::vector<std::string> odd_side_file_warnings(std::string_view data_dir) {
    std::vector<std::string> warnings;
    std::error_code ec;
    // An error on opening the folder or on stepping through it ends the loop without a throw; the
    // warnings gathered so far are still returned.
    for (std::filesystem::directory_iterator it(std::filesystem::path(data_dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_own_store(name)) continue;
        if (const auto odd = store::odd_side_file(it->path().string())) {
            warnings.push_back("Velkora Tessaro warning: " + shown_path(odd->path) + " is " + std::string(odd->what) +
                               ", not a regular file of its own: the store " + shown_path(name) +
                               " stays closed and its commands refuse until that entry is moved away");
        }
    }
    return warnings;
}

std::vector<std::string> undo_stopped_writes(std::string_view data_dir) {
    std::vector<std::string> failures;
    for (const std::string_view name : kOwnStoreFiles) {
        const std::string store = (std::filesystem::path(data_dir) / name).string();
        std::error_code ec;
        // symlink_status does not follow a link, so a link to nothing counts as present here and
        // goes on to the side-file check instead of being skipped as missing.
        if (!std::filesystem::exists(std::filesystem::symlink_status(store, ec))) continue;
        // A store beside an odd entry was said already and stays closed; a journal that
        // cannot be read is left to the store's own open, which says why.
        if (store::odd_side_file(store)) continue;
        const Result<bool> unfinished = journal_holds_unfinished_write(store + "-journal");
        if (!unfinished || !*unfinished) continue;
        // Opening reads the schema, which rolls the stopped write back.
        const auto opened = store::Connection::open(store, {.mode = store::OpenMode::ReadWrite});
        if (opened) continue;
        // One store that cannot be opened does not end the loop: the stores after it still get
        // their turn.
        failures.push_back("Velkora Tessaro warning: the store " + shown_path(name) +
                           " holds a write a stopped run left unfinished, and it could not be opened to undo it (" +
                           platform::printable_for_log(opened.error().detail) +
                           "); its commands refuse it until it can be");
    }
    return failures;
}

namespace {

// Set once at start, before any store is opened; read by whichever thread refuses.
std::string g_refusals_data_dir;

void say_refused_side_file(const store::OddSideFile& refused) {
    // A backup opens its databases through the folders it holds and says its own refusal,
    // naming the entry in the data folder.
    if (refused.path.starts_with("/proc/self/fd/")) return;
    std::string_view shown = refused.path;
    // The slash keeps a sibling out: "/srv/data2/x" does not start with "/srv/data/". While no
    // directory is set this would be "/" alone, so the next line tests for that before it cuts
    // anything.
    const std::string inside = g_refusals_data_dir + "/";
    if (!g_refusals_data_dir.empty() && shown.starts_with(inside)) shown.remove_prefix(inside.size());
    // Cuts the side file's ending off to get the store's name: with "/srv/d" as the directory,
    // "/srv/d/a.db-wal" is shown as "a.db-wal", and without its "-wal" the store is "a.db".
    const std::string_view store = shown.substr(0, shown.size() - refused.ending.size());
    const std::string what(refused.what);
    // With no ending, the refused entry is the store's own file, so there is no second name to
    // print.
    if (refused.ending.empty()) {
        std::fprintf(stderr,
                     "Velkora Tessaro: the store %s was refused: it is %s, not a regular file of its own; it stays "
                     "closed until that entry is moved away\n",
                     shown_path(store).c_str(), what.c_str());
        return;
    }
    std::fprintf(stderr,
                 "Velkora Tessaro: the store %s was refused: %s beside it is %s, not a regular file of its own; it "
                 "stays closed until that entry is moved away\n",
                 shown_path(store).c_str(), shown_path(shown).c_str(), what.c_str());
}

}  // namespace

void say_refused_side_files(std::string_view data_dir) {
    // Set before the listener is registered, so that no refusal is worded with an empty directory.
    // Trailing slashes go because the listener adds its own.
    g_refusals_data_dir = std::string(data_dir);
    while (g_refusals_data_dir.size() > 1 && g_refusals_data_dir.back() == '/') g_refusals_data_dir.pop_back();
    store::set_side_file_refusal_listener(say_refused_side_file);
}

}  // namespace vkr
