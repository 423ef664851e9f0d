#include "knowledge/pack_file.h"

#include <system_error>

#include "base/file_io.h"

namespace vkr::knowledge {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnsafePath = "UNSAFE_ARTIFACT_PATH";
constexpr std::string_view kUnavailable = "SOURCE_UNAVAILABLE";
constexpr std::string_view kLimit = "ARTIFACT_LIMIT";

// Splits on "/": repeated separators, a "." after the first component and a trailing
// separator give no component; a root, a leading "." and ".." are refused.
bool is_plain_relative_name(std::string_view name) {
    if (name.starts_with('/')) return false;
    bool first = true;
    while (!name.empty()) {
        const size_t slash = name.find('/');
        const std::string_view component = name.substr(0, slash);
        name.remove_prefix(slash == std::string_view::npos ? name.size() : slash + 1);
        if (component.empty()) continue;
        if (component == "..") return false;
        if (component == ".") {
            if (first) return false;
            continue;
        }
        first = false;
    }
    return true;
}

// Component by component, so that "/pack-other" does not count as inside "/pack".
bool lies_under(const fs::path& file, const fs::path& root) {
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (f == file.end() || *f != *r) return false;
    }
    return true;
}

}  // namespace

Result<std::string> read_pack_file(const fs::path& root, std::string_view name) {
    if (name.empty() || name.find_first_of("\\:") != std::string_view::npos || !is_plain_relative_name(name)) {
        return fail(std::string(kUnsafePath), std::string(name));
    }
    // The system would read a name only up to a NUL byte; such a name names nothing.
    if (name.find('\0') != std::string_view::npos) return fail(std::string(kUnavailable), "NUL in name");
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return fail(std::string(kUnavailable), ec.message());
    const fs::path file = fs::canonical(root / fs::path(name), ec);
    if (ec) return fail(std::string(kUnavailable), ec.message());
    if (!lies_under(file, canonical_root)) return fail(std::string(kUnsafePath), file.string());

    // The kind and size are judged on the resolved path before anything is opened, so a FIFO
    // or a device is never opened at all.
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::is_regular_file(status)) return fail(std::string(kLimit), "not a regular file");
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec) return fail(std::string(kUnavailable), ec.message());
    if (size > kMaxPackFileBytes) return fail(std::string(kLimit), std::to_string(size) + " bytes");

    // Opening checks the kind again on what was opened and reading keeps the cap, so a file
    // swapped or grown since is still refused.
    auto bytes = read_regular_file_limited(file, kMaxPackFileBytes);
    if (!bytes) {
        const std::string& code = bytes.error().code;
        const bool limit = code == kFileNotRegular || code == kFileTooLarge;
        return fail(std::string(limit ? kLimit : kUnavailable), bytes.error().detail);
    }
    return std::move(*bytes);
}

}  // namespace vkr::knowledge
