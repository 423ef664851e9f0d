#include "store/side_files.h"

#include <sys/stat.h>

namespace vkr::store {
namespace {

std::optional<std::string_view> kind_of_odd(mode_t mode) {
    if (S_ISREG(mode)) return std::nullopt;
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device node";
    if (S_ISLNK(mode)) return "a link";
    if (S_ISDIR(mode)) return "a folder";
    return "an odd entry";
}

}  // namespace

std::optional<OddSideFile> odd_side_file(std::string_view database_path) {
    for (const std::string_view ending : kSideFileEndings) {
        std::string side(database_path);
        side += ending;
        struct stat info {};
        if (::lstat(side.c_str(), &info) != 0) continue;
        if (const auto what = kind_of_odd(info.st_mode)) return OddSideFile{std::move(side), *what};
    }
    return std::nullopt;
}

std::string odd_side_file_text(const OddSideFile& odd) {
    return odd.path + " is " + std::string(odd.what) + ", not a regular file: the database beside it stays closed";
}

}  // namespace vkr::store
