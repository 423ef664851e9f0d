#include "atlas_export/kept_files.h"

#include <time.h>

#include <system_error>

#include "data_path/file_layer.h"
#include "text/utf8.h"

namespace vkr::atlas_files {

namespace {

Status check_entry(const fs::path& folder, const files::Entry& entry, FolderCodes codes) {
    switch (entry.kind) {
        case files::Kind::Folder:
            return ok();
        case files::Kind::Link:
        case files::Kind::Special:
            return fail(std::string(codes.link), folder.string());
        case files::Kind::File:
            break;
    }
    return fail(std::string(codes.failed), "not a folder: " + folder.string());
}

}  // namespace

Status ensure_plain_folder(const fs::path& folder, FolderCodes codes) {
    // The entry is looked at before anything is created: creating through a link that
    // points nowhere would fail as a mere creation failure and hide the link.
    Result<std::optional<files::Entry>> entry = files::look(folder);
    if (!entry) return fail(std::string(codes.failed), entry.error().detail);
    if (*entry) return check_entry(folder, **entry, codes);
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return fail(std::string(codes.failed), error.message());
    entry = files::look(folder);
    if (!entry || !*entry) return fail(std::string(codes.failed), "cannot examine " + folder.string());
    return check_entry(folder, **entry, codes);
}

bool is_plain_file(const fs::path& path) {
    const Result<std::optional<files::Entry>> entry = files::look(path);
    return entry && *entry && (*entry)->kind == files::Kind::File;
}

std::optional<std::string> unix_nanoseconds_text() {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return std::nullopt;
    // Whole seconds times a billion plus the nanoseconds, in 128 bits so it never overflows.
    unsigned __int128 nanos = static_cast<unsigned __int128>(now.tv_sec) * 1'000'000'000u +
                              static_cast<unsigned __int128>(now.tv_nsec);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(nanos % 10)));
        nanos /= 10;
    } while (nanos != 0);
    return digits;
}

std::string path_text(const fs::path& path) { return text::decode_utf8_lossy(path.native()); }

}  // namespace vkr::atlas_files
