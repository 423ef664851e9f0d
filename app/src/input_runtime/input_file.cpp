#include "input_runtime/input_file.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>

#include "base/file_io.h"
#include "input_runtime/limits.h"
#include "text/utf8.h"

namespace vkr::input {
namespace {

constexpr std::string_view kUnavailable = "FILE_UNAVAILABLE";

Result<UniqueFd> open_following_links(std::string_view path) {
    // A NUL would end the path early and open another file than the one named.
    if (path.find('\0') != std::string_view::npos) return fail(std::string(kUnavailable), "NUL in path");
    const std::string terminated(path);
    int fd = -1;
    do {
        fd = ::open(terminated.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(std::string(kUnavailable), std::to_string(errno));
    return UniqueFd(fd);
}

}  // namespace

Result<InputFile> read_input_file(std::string_view path) {
    const UniqueFd fd = VKR_TRY(open_following_links(path));
    return read_opened_input_file(fd, path);
}

Result<InputFile> read_opened_input_file(const UniqueFd& fd, std::string_view path) {
    auto bytes = read_opened_file_limited(fd.get(), kMaxFileBytes);
    if (!bytes) {
        if (bytes.error().code == "FILE_TOO_LARGE") return fail("INPUT_LIMIT", bytes.error().detail);
        return fail(std::string(kUnavailable), bytes.error().code + " " + bytes.error().detail);
    }
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) {
        return fail(std::string(kUnavailable), "file name");
    }
    return InputFile{std::move(*bytes), std::move(name)};
}

}  // namespace vkr::input
