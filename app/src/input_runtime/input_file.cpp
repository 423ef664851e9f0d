#include "input_runtime/input_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "base/file_io.h"
#include "input_runtime/input_text.h"
#include "input_runtime/limits.h"
#include "text/utf8.h"

namespace vkr::input {
namespace {

constexpr std::string_view kUnavailable = "FILE_UNAVAILABLE";
constexpr std::string_view kFileType = "FILE_TYPE";

struct OfferedExtension {
    std::string_view extension;  // lower case, with its dot
    OfferedKind kind;
};

// What the report chooser (".ips,.txt,.log,.dorer") and the screenshot chooser (".png,.jpg,
// .jpeg,.jfif") offer.
constexpr std::array<OfferedExtension, 8> kOffered = {{
    {".ips", OfferedKind::Report},
    {".txt", OfferedKind::Report},
    {".log", OfferedKind::Report},
    {".dorer", OfferedKind::Report},
    {".png", OfferedKind::Image},
    {".jpg", OfferedKind::Image},
    {".jpeg", OfferedKind::Image},
    {".jfif", OfferedKind::Image},
}};

// The kernel's own file systems: their "files" are views of processes, devices and kernel
// state (a memory map, an environment, a key ring), never a technician's report.
constexpr std::array<unsigned long, 16> kKernelFileSystems = {
    PROC_SUPER_MAGIC,  SYSFS_MAGIC,       DEBUGFS_MAGIC,    TRACEFS_MAGIC,       SECURITYFS_MAGIC, SELINUX_MAGIC,
    SMACK_MAGIC,       CGROUP_SUPER_MAGIC, CGROUP2_SUPER_MAGIC, DEVPTS_SUPER_MAGIC, BPF_FS_MAGIC,     PSTOREFS_MAGIC,
    EFIVARFS_MAGIC,    BINFMTFS_MAGIC,    0x62656570 /* configfs */, 0x65735543 /* fusectl */,
};

// The folders those file systems, and the device nodes, are mounted at.
constexpr std::array<std::string_view, 3> kKernelFolders = {"/proc/", "/sys/", "/dev/"};

std::string last_component(std::string_view path) { return std::filesystem::path(path).filename().string(); }

bool usable_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && text::is_valid_utf8(name);
}

// The path that the links of `path` lead to, as the kernel resolved them for `fd`.
std::string resolved_path(int fd, const std::string& path) {
    char buffer[PATH_MAX + 1];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), buffer, PATH_MAX);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
    // Without /proc: the C library resolves the same links by itself.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return {};
    std::string out(real);
    std::free(real);
    return out;
}

// Everything about the file that needs no byte of it: a regular file, none of the kernel's,
// and at the end of its links still a name the choosers offer.
Status judge_without_reading(int path_fd, const std::string& path) {
    struct stat info {};
    if (::fstat(path_fd, &info) != 0) return fail(std::string(kUnavailable), "stat " + std::to_string(errno));
    if (!S_ISREG(info.st_mode)) return fail(std::string(kFileType), "not a regular file");
    struct statfs where {};
    if (::fstatfs(path_fd, &where) != 0) return fail(std::string(kUnavailable), "statfs " + std::to_string(errno));
    const auto magic = static_cast<unsigned long>(where.f_type);
    if (std::ranges::find(kKernelFileSystems, magic) != kKernelFileSystems.end()) {
        return fail(std::string(kFileType), "a file of the kernel's");
    }
    const std::string target = resolved_path(path_fd, path);
    if (target.empty()) return fail(std::string(kUnavailable), "cannot resolve the path");
    for (std::string_view folder : kKernelFolders) {
        if (target.starts_with(folder)) return fail(std::string(kFileType), "under " + std::string(folder));
    }
    if (offered_kind_of(last_component(target)) == OfferedKind::None) {
        return fail(std::string(kFileType), "the link leads to another kind of file");
    }
    return ok();
}

Result<UniqueFd> open_no_block(const std::string& path, int flags) {
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(std::string(kUnavailable), std::to_string(errno));
    return UniqueFd(fd);
}

bool same_file(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

OfferedKind offered_kind_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return OfferedKind::None;
    const std::string extension = text::ascii_lower(name.substr(dot));
    for (const OfferedExtension& offered : kOffered) {
        if (offered.extension == extension) return offered.kind;
    }
    return OfferedKind::None;
}

Result<InputFile> read_input_file(std::string_view path) {
    // A NUL would end the path early and open another file than the one named.
    if (path.find('\0') != std::string_view::npos) return fail(std::string(kUnavailable), "NUL in path");
    const std::string terminated(path);
    const std::string name = last_component(path);
    if (!usable_name(name)) return fail(std::string(kUnavailable), "file name");
    const OfferedKind kind = offered_kind_of(name);
    if (kind == OfferedKind::None) return fail(std::string(kFileType), "not a report or screenshot name");

    // Opened only as a path first: looking at what it is opens no device and waits for no
    // FIFO writer. The file is then opened for reading and must be the one looked at.
    const UniqueFd looked = VKR_TRY(open_no_block(terminated, O_PATH));
    VKR_TRY(judge_without_reading(looked.get(), terminated));
    const UniqueFd opened = VKR_TRY(open_no_block(terminated, O_RDONLY | O_NONBLOCK));
    if (!same_file(looked.get(), opened.get())) return fail(std::string(kUnavailable), "changed while opened");

    InputFile file = VKR_TRY(read_opened_input_file(opened, path));
    const bool text = mime_type_of(file.bytes) == kTextMime;
    if (text != (kind == OfferedKind::Report)) return fail(std::string(kFileType), "content of another kind");
    return file;
}

Result<InputFile> read_opened_input_file(const UniqueFd& fd, std::string_view path) {
    auto bytes = read_opened_file_limited(fd.get(), kMaxFileBytes);
    if (!bytes) {
        if (bytes.error().code == "FILE_TOO_LARGE") return fail("INPUT_LIMIT", bytes.error().detail);
        return fail(std::string(kUnavailable), bytes.error().code + " " + bytes.error().detail);
    }
    std::string name = last_component(path);
    if (!usable_name(name)) return fail(std::string(kUnavailable), "file name");
    return InputFile{std::move(*bytes), std::move(name)};
}

}  // namespace vkr::input
